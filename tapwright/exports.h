// The library's three entry points, exported under their C++ names (_Z13JtagLoadMacroPc,
// _Z12JtagRunMacroPcjPj, _Z16JtagGetLastErrorPcj). Call them from one thread at a time.
#pragma once

#define TAPWRIGHT_EXPORT __attribute__((visibility("default")))

// Compiles the macro file at path and makes its macros the loaded ones: 1, or 0 with the reason
// in the last error. A syntax error is reported on standard error and still counts as success.
TAPWRIGHT_EXPORT int JtagLoadMacro(char* const path);

// Runs a loaded macro: bit i of input drives its i-th input bit, its i-th captured bit becomes
// bit i of *output (not written for a macro without outputs, nor when output is null). 1, or 0
// with the last error set.
TAPWRIGHT_EXPORT int JtagRunMacro(char* const name, unsigned int input, unsigned int* output);

// Copies the last error text into buffer, cut to length - 1 characters and a NUL; a null buffer
// gets nothing.
TAPWRIGHT_EXPORT void JtagGetLastError(char* buffer, unsigned int length);

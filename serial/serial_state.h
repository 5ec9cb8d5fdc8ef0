// Helpers the library's files share for reporting.
#pragma once

#include <cstdint>

// Formats into ComMsg, truncating at 511 characters.
void SetComMsg(const char* format, ...) __attribute__((format(printf, 1, 2)));
// ComMsg = format with GetLastError() in place of its %d, ComStatus = status; returns 0.
int ReportFailure(int32_t status, const char* format);

// The macro-language scanner: splits a macro file into keywords, words, numbers and based
// literals. One scanner per process, serving one load at a time.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// Value of the most recent WORD, BASED or NUMBER token. A WORD or BASED text is a fresh malloc'ed
// copy that belongs to whoever took the token; a NUMBER carries its value.
union P_TokenValue {
    char* text;
    std::int32_t number;
};

extern P_TokenValue tokenValue;
// Text of the most recent NUMBER as written; emptied by a WORD or BASED token.
extern std::string lastNumberText;
// Text of the most recent WORD or BASED token, owned by the scanner (the parser frees its own
// copies as soon as it has used them, so a late error report cannot rely on those); emptied by
// a NUMBER.
extern std::string lastSymbolText;
// Line being read, from 1; every newline counts, inside comments too.
extern int lineNumber;

// Next token kind (the parser's token numbers), 0 at the end of input.
int P_nextToken();
// Prepares the scanner to read stream from its start, discarding anything of an earlier load.
void P_restartScanner(std::FILE* stream);
// Writes text and a newline to standard error and ends the process with status 2.
[[noreturn]] void fatalScannerError(const char* text);

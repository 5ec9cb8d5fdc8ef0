// What the library's files share: the port's time-outs and the helpers for reporting.
#pragma once

#include <cstdint>

#include "platform/comm_api.h"

// The time-outs every opening gives the port: a byte may take 100 ms, plus 150 ms per call.
constexpr DWORD kByteTimeoutMs = 100;
constexpr DWORD kCallTimeoutMs = 150;
constexpr COMMTIMEOUTS kPortTimeouts{kByteTimeoutMs, kByteTimeoutMs, kCallTimeoutMs, kByteTimeoutMs,
                                     kCallTimeoutMs};

// Formats into ComMsg, truncating at 511 characters.
void SetComMsg(const char* format, ...) __attribute__((format(printf, 1, 2)));
// ComMsg = format with GetLastError() in place of its %d, ComStatus = status; returns 0.
int ReportFailure(int32_t status, const char* format);

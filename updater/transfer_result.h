// Result of one protocol run; every non-zero value names a failure class with its own message.
#pragma once

#include <cstdint>

using TransferResult = std::int32_t;

enum : TransferResult {
    kTransferSuccess = 0,
    kTransferTimeout = 1,
    kTransferError = 2,
    kTransferFileNotFound = 3,
    kTransferComPortFailed = 4,
    kTransferRetriesExhausted = 5,
    kTransferNotSynchronised = 6,
    kTransferBadStart = 7,
    kTransferShortData = 8,
    kTransferBadFinish = 9,
};

// Telling whether the bytes of an open file may have changed since it was opened: a file copied
// over in place (opened, truncated, written) is still the same open file, but not the same bytes.
#pragma once

#include <cstdint>
#include <cstdio>

namespace platform {

// What the system stamps on a file whenever its bytes change: its size, and its modification
// time to the nanosecond (every write sets it). Nothing else is kept: access time, mode, owner,
// links, extended attributes and names change none of the bytes of the open file, though each
// stamps its status-change time. (A program that writes and then sets the modification time
// back to the very nanosecond, keeping the size, is not seen; copying and writing tools do not.)
struct FileSnapshot {
    std::uint64_t size = 0;
    std::int64_t modifiedSeconds = 0;
    std::int64_t modifiedNanoseconds = 0;
};

// The snapshot of the file open as `stream`; false when the system cannot tell.
bool TakeSnapshot(std::FILE* stream, FileSnapshot& snapshot);

// True while the file open as `stream` still holds the bytes it held when `opened` was taken:
// neither its size nor its modification time changed. False too when the system cannot tell.
bool StillAsOpened(std::FILE* stream, const FileSnapshot& opened);

}  // namespace platform

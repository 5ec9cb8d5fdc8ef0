// Telling whether the bytes of an open file may have changed since it was opened: a file copied
// over in place (opened, truncated, written) is still the same open file, but not the same bytes.
#pragma once

#include <cstdint>
#include <cstdio>

namespace platform {

// What the system stamps on a file whenever its bytes change: its size, and its modification
// and status-change times to the nanosecond. (A program may set the modification time back,
// never the status-change time.) Its link count tells a change of its names from one of its
// bytes: removing or replacing the file's name stamps the status-change time too, yet leaves
// the open file's bytes as they were.
struct FileSnapshot {
    std::uint64_t size = 0;
    std::int64_t modifiedSeconds = 0;
    std::int64_t modifiedNanoseconds = 0;
    std::int64_t changedSeconds = 0;
    std::int64_t changedNanoseconds = 0;
    std::uint64_t links = 0;
};

// The snapshot of the file open as `stream`; false when the system cannot tell.
bool TakeSnapshot(std::FILE* stream, FileSnapshot& snapshot);

// True while the file open as `stream` still holds the bytes it held when `opened` was taken:
// neither its size nor its modification time changed, nor its status-change time unless its
// names changed. False too when the system cannot tell.
bool StillAsOpened(std::FILE* stream, const FileSnapshot& opened);

}  // namespace platform

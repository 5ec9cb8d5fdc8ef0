/*
 * Reads size and modification time with fstat on the open stream itself, so renaming or replacing
 * the path does not matter, and compares two such readings.
 */
#include "platform/file_snapshot.h"

#include <sys/stat.h>

namespace platform {

bool TakeSnapshot(std::FILE* stream, FileSnapshot& snapshot) {
    struct stat status;
    if (stream == nullptr || fstat(fileno(stream), &status) != 0) {
        return false;
    }
    snapshot.size = static_cast<std::uint64_t>(status.st_size);
    snapshot.modifiedSeconds = status.st_mtim.tv_sec;
    snapshot.modifiedNanoseconds = status.st_mtim.tv_nsec;
    return true;
}

bool StillAsOpened(std::FILE* stream, const FileSnapshot& opened) {
    FileSnapshot now;
    // A failed reading ends the chain before the zeros in now are compared. Times are tested for
    // equality, so one set backwards also counts as a change.
    return TakeSnapshot(stream, now) && now.size == opened.size &&
           now.modifiedSeconds == opened.modifiedSeconds &&
           now.modifiedNanoseconds == opened.modifiedNanoseconds;
}

}  // namespace platform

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
    snapshot.changedSeconds = status.st_ctim.tv_sec;
    snapshot.changedNanoseconds = status.st_ctim.tv_nsec;
    snapshot.links = status.st_nlink;
    return true;
}

bool StillAsOpened(std::FILE* stream, const FileSnapshot& opened) {
    FileSnapshot now;
    if (!TakeSnapshot(stream, now)) {
        return false;
    }
    const bool sameBytes = now.size == opened.size &&
                           now.modifiedSeconds == opened.modifiedSeconds &&
                           now.modifiedNanoseconds == opened.modifiedNanoseconds;
    const bool sameStatus = now.changedSeconds == opened.changedSeconds &&
                            now.changedNanoseconds == opened.changedNanoseconds;
    // A change of the status alone counts unless the file's names changed with it: a rename
    // over the file, or its removal, stamps that time and leaves the open file whole.
    return sameBytes && (sameStatus || now.links != opened.links);
}

}  // namespace platform

#include "platform/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

namespace {
// EISDIR for a folder, ENXIO for anything else that holds no file's bytes.
bool IsRegular(const struct stat& status) {
    if (S_ISREG(status.st_mode)) {
        return true;
    }
    errno = S_ISDIR(status.st_mode) ? EISDIR : ENXIO;
    return false;
}
}  // namespace

std::FILE* OpenRegularFileForReading(const char* name) {
    // Asked first, so that a device of that name is not even opened (opening some has effects:
    // a serial port raises its modem lines).
    struct stat status;
    if (stat(name, &status) != 0 || !IsRegular(status)) {
        return nullptr;
    }
    // Asked again of what was opened, which the open did not wait for: the name may have been
    // given to something else in between.
    const int fd = open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    std::FILE* stream = nullptr;
    if (fstat(fd, &status) == 0 && IsRegular(status) &&
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) == 0) {
        stream = fdopen(fd, "rb");
    }
    if (stream == nullptr) {
        const int error = errno;
        close(fd);
        errno = error;
    }
    return stream;
}

}  // namespace platform

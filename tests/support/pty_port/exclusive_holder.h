// Another program holding a port in the terminal's exclusive mode (TIOCEXCL), as GNU screen
// does: a child process opens the device, sets the mode and keeps the device open until the
// object goes; it then clears the mode and ends, as such a program does when it closes.
#pragma once

#include <sys/types.h>

#include <string>

namespace kit_test {

class ExclusiveHolder {
public:
    explicit ExclusiveHolder(const std::string& device_path);
    ~ExclusiveHolder();
    ExclusiveHolder(const ExclusiveHolder&) = delete;
    ExclusiveHolder& operator=(const ExclusiveHolder&) = delete;

private:
    void Release();

    pid_t child_ = -1;
    int release_ = -1;  // the write end of a pipe the child waits on
};

// The terminal's exclusive mode as the kernel holds it (TIOCGEXCL) for the device open on `fd`.
bool IsExclusive(int fd);

}  // namespace kit_test

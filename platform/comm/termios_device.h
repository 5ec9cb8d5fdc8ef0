// The real port: a Linux terminal device driven through termios and poll().
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/comm_device.h"

namespace platform {

// Opens `path` exclusively (flock and TIOCEXCL): a port that another open holds, or that another
// program holds in the terminal's exclusive mode, gives EBUSY, to root too. On failure returns
// nullptr and the errno code in `error`.
std::shared_ptr<CommDevice> open_termios_device(const std::string& path, uint32_t& error);

}  // namespace platform

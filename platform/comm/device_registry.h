// In-process devices by COM name, consulted before any Linux device.
#pragma once

#include <memory>
#include <string>

#include "platform/comm_device.h"

namespace platform {

// The device registered under `com_name` ("COM3", any case), or nullptr.
std::shared_ptr<CommDevice> find_comm_device(const std::string& com_name);

}  // namespace platform

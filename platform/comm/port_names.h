// Where a Windows port name leads on Linux.
#pragma once

#include <string>

namespace platform {

// "\\.\COM3" or "COM3" -> "COM3" (upper case); any other name comes back unchanged.
std::string com_name_of(const std::string& file_name);

// The Linux device for a COM name: the link `comport_dir`/COMn when a directory is given
// (and nothing else, so a test never reaches a real port), else /dev/ttyS(n-1). Empty when
// the name is no COMn with n >= 1.
std::string com_device_path(const std::string& com_name, const char* comport_dir);

}  // namespace platform

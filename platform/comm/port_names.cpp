/*
 * Recognises Windows port names and turns them into Linux device paths. com_device_path needs the
 * upper-case, prefix-free form that com_name_of returns, because com_number compares "COM"
 * exactly.
 */
#include "port_names.h"

#include <cctype>

namespace platform {

namespace {

// n of "COMn" with n >= 1, else 0.
unsigned long com_number(const std::string& name) {
    // At most ten characters leave seven digits, so n cannot overflow.
    if (name.size() < 4 || name.size() > 10 || name.compare(0, 3, "COM") != 0) {
        return 0;
    }
    unsigned long n = 0;
    for (size_t i = 3; i < name.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(name[i]))) {
            return 0;
        }
        n = n * 10 + static_cast<unsigned long>(name[i] - '0');
    }
    return n;
}

}  // namespace

std::string com_name_of(const std::string& file_name) {
    static const std::string device_prefix = "\\\\.\\";
    std::string name = file_name;
    if (name.compare(0, device_prefix.size(), device_prefix) == 0) {
        name.erase(0, device_prefix.size());
    }
    std::string up = name;
    for (char& c : up) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    // "COM0" counts as no port and comes back as given.
    return com_number(up) != 0 ? up : file_name;
}

std::string com_device_path(const std::string& com_name, const char* comport_dir) {
    const unsigned long n = com_number(com_name);
    if (n == 0) {
        return {};
    }
    if (comport_dir != nullptr && comport_dir[0] != '\0') {
        // The name is used as written, so "COM03" looks for COM03 here, while the numeric path
        // below gives /dev/ttyS2.
        return std::string(comport_dir) + "/" + com_name;
    }
    return "/dev/ttyS" + std::to_string(n - 1);
}

}  // namespace platform

/*
 * Checks the two steps from a Windows file name to a device path: com_name_of takes out the port
 * name, and com_device_path turns it into a link in the given directory or, without one, a
 * numbered tty.
 */
#include "port_names.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct NameCase {
    const char* file_name;
    const char* comport_dir;
    const char* expected_path;
};

class PortNames : public testing::TestWithParam<NameCase> {};

TEST_P(PortNames, ResolveToTheLinkOrTheNumberedTty) {
    const NameCase& c = GetParam();
    const std::string name = platform::com_name_of(c.file_name);
    EXPECT_EQ(platform::com_device_path(name, c.comport_dir), c.expected_path) << c.file_name;
}

// COM counts from 1 and ttyS from 0, so COM12 becomes ttyS11. A null and an empty directory mean
// the same. An empty result marks a refused name.
INSTANTIATE_TEST_SUITE_P(
    Cases, PortNames,
    testing::Values(NameCase{"\\\\.\\COM1", nullptr, "/dev/ttyS0"},
                    NameCase{"\\\\.\\COM12", "", "/dev/ttyS11"},
                    NameCase{"com3", nullptr, "/dev/ttyS2"},
                    NameCase{"\\\\.\\COM3", "/tmp/ports", "/tmp/ports/COM3"},
                    NameCase{"\\\\.\\com255", "/tmp/ports", "/tmp/ports/COM255"},
                    NameCase{"\\\\.\\COM0", nullptr, ""}, NameCase{"\\\\.\\COM0", "/tmp/ports", ""},
                    NameCase{"\\\\.\\LPT1", nullptr, ""}, NameCase{"\\\\.\\COM1x", nullptr, ""},
                    NameCase{"/dev/ttyUSB0", nullptr, ""}),
    [](const auto& info) { return "name" + std::to_string(info.index); });

}  // namespace

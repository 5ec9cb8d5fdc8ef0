// The whole LINEPEEK run: argument check, start-up, one session loop, shutdown.
#pragma once

#include <string>
#include <vector>

#include "platform/console.h"

namespace linepeek {

// Runs the program on the arguments after its name and returns the process exit code.
int RunWatcher(const std::vector<std::string>& args, platform::Console& console);

}  // namespace linepeek

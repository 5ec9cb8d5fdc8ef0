// LINEPEEK: watches a COM port's data and control lines.
#include <string>
#include <vector>

#include "linepeek/watcher.h"
#include "platform/console.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    const auto console = platform::OpenTerminalConsole();
    return linepeek::RunWatcher(args, *console);
}

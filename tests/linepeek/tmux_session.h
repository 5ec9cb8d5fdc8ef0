// LINEPEEK run in a tmux pane, as a user runs it: keys go in through tmux, the screen comes back
// from the pane, and a small wrapper records the exit code and the terminal settings before and
// after the run.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace kit_test {

class TmuxSession {
public:
    // Starts `program args...` in a fresh tmux server (a UTF-8 terminal) with COMPORT_DIR, the
    // program under the locale `locale`.
    TmuxSession(const std::string& program, const std::vector<std::string>& args,
                const std::string& comport_dir, const std::string& locale = "C.UTF-8");
    ~TmuxSession();
    TmuxSession(const TmuxSession&) = delete;
    TmuxSession& operator=(const TmuxSession&) = delete;

    // The pane's text, wrapped lines joined, trailing blanks dropped.
    std::string Screen() const;
    // Waits until the pane shows `text`; false after `timeout_ms`.
    bool WaitForScreen(const std::string& text, int timeout_ms = 10000) const;
    // Named tmux keys ("Escape", "Enter") one after another.
    void Keys(const std::vector<std::string>& keys) const;
    // Text typed as it is (UTF-8).
    void Type(const std::string& text) const;

    // The program's exit code once it has ended; nothing after `timeout_ms`.
    std::optional<int> WaitForExit(int timeout_ms = 10000) const;
    // The pane terminal's settings (stty -g) before the program started and after it ended.
    std::string SettingsBefore() const;
    std::string SettingsAfter() const;
    // The process id of the program while it runs, 0 when it cannot be found.
    pid_t ProgramPid() const;

private:
    std::string Tmux(const std::string& arguments) const;

    std::string socket_;
    std::string dir_;
};

}  // namespace kit_test

// LINEPEEK run in a tmux pane, as a user runs it: keys go in through tmux, the screen comes back
// from the pane, and a small wrapper records the exit code and the terminal settings before and
// after the run.
#pragma once

#include <sys/types.h>

#include <memory>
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
    // Starts an interactive bash (with job control, no start-up files) with COMPORT_DIR and the
    // locale set, waiting for commands; its prompt is kShellPrompt.
    static std::unique_ptr<TmuxSession> Shell(const std::string& comport_dir,
                                              const std::string& locale = "C.UTF-8");
    static constexpr const char* kShellPrompt = "shell$";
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
    // Bytes pasted into the pane, all in one burst.
    void Paste(const std::string& bytes) const;
    // A command line typed into the shell, then Enter.
    void Command(const std::string& line) const;
    // The text of a file that a command wrote into the pane's working folder, once it exists;
    // empty after `timeout_ms`.
    std::string File(const std::string& name, int timeout_ms = 10000) const;
    // The pane terminal's settings now, as "stty -a" shows them.
    std::string TerminalSettings() const;

    // The program's exit code once it has ended; nothing after `timeout_ms`.
    std::optional<int> WaitForExit(int timeout_ms = 10000) const;
    // The pane terminal's settings (stty -g) before the program started and after it ended.
    std::string SettingsBefore() const;
    std::string SettingsAfter() const;
    // The process id of the program while it runs, 0 when it cannot be found.
    pid_t ProgramPid() const;

private:
    TmuxSession(const std::string& pane_command, const std::string& comport_dir);
    // A fresh tmux server name and working folder.
    void MakeFolder();
    std::string Tmux(const std::string& arguments) const;

    std::string socket_;
    std::string dir_;
};

}  // namespace kit_test

/*
 * Runs a program or a shell in a private tmux server and drives it with tmux command lines. Those
 * lines go through one function that runs shell text with popen and returns its output, so
 * arguments must be quoted before they reach it. A program's exit code and terminal settings come
 * back through files in a temporary folder, which a generated script writes and the waiting
 * methods poll for. The destructor ends the server and then removes the folder.
 */
#include "tmux_session.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "temp_folder.h"

namespace kit_test {
namespace {

// A quote inside the text closes the string, adds an escaped quote and opens it again: it's
// becomes 'it'\''s'.
std::string Quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return out + "'";
}

// A file that cannot be opened gives an empty string; ProgramPid relies on this to return 0.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// What a shell command writes on its standard output.
std::string Output(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buf[4096];
        std::size_t n;
        while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) {
            out.append(buf, n);
        }
        pclose(pipe);
    }
    return out;
}

// The condition is tested before the clock, so even a zero timeout gets one try.
template <typename Ready>
bool WaitUntil(int timeout_ms, Ready ready) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!ready()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

}  // namespace

TmuxSession::TmuxSession(const std::string& program, const std::vector<std::string>& args,
                         const std::string& comport_dir, const std::string& locale) {
    // The script renames exit last, so once it exists the settings files are complete; the closing
    // sleep keeps the pane open for Screen.
    MakeFolder();
    std::string command = Quoted(program);
    for (const std::string& arg : args) {
        command += " " + Quoted(arg);
    }
    // Files are written under another name first, so that a reader never sees half of one.
    std::ofstream(dir_ + "/run.sh")
        << "stty -g > before.tmp && mv before.tmp before\n"
        // Signal tests end the program by faults too: no core files, and a sanitizer leaves
        // the fault signals to the program as a plain build does.
        << "ulimit -c 0\n"
        << "export ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}"
           "handle_segv=0:handle_sigbus=0:handle_sigfpe=0\"\n"
        << "LC_ALL=" << Quoted(locale) << " LANG=" << Quoted(locale)
        << " COMPORT_DIR=" << Quoted(comport_dir) << " " << command << "\n"
        << "echo $? > exit.tmp\n"
        << "stty -g > after.tmp && mv after.tmp after && mv exit.tmp exit\n"
        << "exec sleep 600\n";
    // The stream above was a temporary, so run.sh is already closed here. The -c folder is where
    // the script's relative names land.
    Tmux("new-session -d -x 150 -y 50 -c " + Quoted(dir_) + " " +
         Quoted("LC_ALL=C.UTF-8 LANG=C.UTF-8 exec sh run.sh"));
}

void TmuxSession::MakeFolder() {
    // The process id separates test processes, the count separates sessions within one.
    static int count = 0;
    socket_ = "linepeek-test-" + std::to_string(getpid()) + "-" + std::to_string(++count);
    dir_ = kit_test::MakeTempFolder("linepeek-tmux");
    if (dir_.empty()) {
        throw std::runtime_error("no temporary directory for the tmux session");
    }
}

// pane_command is shell text and goes in unquoted, so the caller quotes its parts.
TmuxSession::TmuxSession(const std::string& pane_command, const std::string& comport_dir) {
    MakeFolder();
    Tmux("new-session -d -x 150 -y 50 -c " + Quoted(dir_) + " " +
         Quoted("COMPORT_DIR=" + Quoted(comport_dir) + " " + pane_command));
}

std::unique_ptr<TmuxSession> TmuxSession::Shell(const std::string& comport_dir,
                                                const std::string& locale) {
    std::unique_ptr<TmuxSession> session(new TmuxSession(
        "LC_ALL=" + Quoted(locale) + " LANG=" + Quoted(locale) +
            " PS1=" + Quoted(std::string(kShellPrompt) + " ") + " exec bash --norc --noprofile -i",
        comport_dir));
    session->WaitForScreen(kShellPrompt);
    return session;
}

void TmuxSession::Command(const std::string& line) const {
    Type(line);
    Keys({"Enter"});
}

// Only existence is tested, so a command should write under another name and rename, or half a
// file may be read.
std::string TmuxSession::File(const std::string& name, int timeout_ms) const {
    const std::string path = dir_ + "/" + name;
    if (!WaitUntil(timeout_ms, [&] { return std::filesystem::exists(path); })) {
        return "";
    }
    return ReadFile(path);
}

std::string TmuxSession::TerminalSettings() const {
    std::string tty = Tmux("display-message -p '#{pane_tty}'");
    // With no output find_last_not_of gives npos, and npos + 1 is 0: the whole string is erased,
    // without an exception.
    tty.erase(tty.find_last_not_of("\n") + 1);
    return Output("stty -a -F " + Quoted(tty) + " 2>/dev/null");
}

TmuxSession::~TmuxSession() {
    Tmux("kill-server");
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

// An empty configuration and an own socket keep the user's tmux out of the tests.
std::string TmuxSession::Tmux(const std::string& arguments) const {
    return Output("LC_ALL=C.UTF-8 tmux -u -f /dev/null -L " + socket_ + " " + arguments +
                  " 2>/dev/null");
}

std::string TmuxSession::Screen() const {
    return Tmux("capture-pane -p -J -S - -E -");
}

// The capture includes the scrollback, so text shown earlier matches at once.
bool TmuxSession::WaitForScreen(const std::string& text, int timeout_ms) const {
    return WaitUntil(timeout_ms, [&] { return Screen().find(text) != std::string::npos; });
}

void TmuxSession::Keys(const std::vector<std::string>& keys) const {
    for (const std::string& key : keys) {
        Tmux("send-keys " + Quoted(key));
    }
}

// With -l a word such as Enter is typed as letters, not pressed as a key.
void TmuxSession::Type(const std::string& text) const {
    Tmux("send-keys -l " + Quoted(text));
}

void TmuxSession::Paste(const std::string& bytes) const {
    Tmux("set-buffer -- " + Quoted(bytes));
    Tmux("paste-buffer -d -r");  // -r: line ends as they are
}

std::optional<int> TmuxSession::WaitForExit(int timeout_ms) const {
    if (!WaitUntil(timeout_ms, [&] { return std::filesystem::exists(dir_ + "/exit"); })) {
        return std::nullopt;
    }
    // A program ended by a signal shows as the shell's code, 139 for SIGSEGV.
    return std::atoi(ReadFile(dir_ + "/exit").c_str());
}

std::string TmuxSession::SettingsBefore() const {
    return ReadFile(dir_ + "/before");
}
std::string TmuxSession::SettingsAfter() const {
    return ReadFile(dir_ + "/after");
}

// The pane's process is the shell, so the program is its first child; atoi stops at the blank
// after the first number.
pid_t TmuxSession::ProgramPid() const {
    const std::string shell = Tmux("display-message -p '#{pane_pid}'");
    const std::string children =
        ReadFile("/proc/" + std::to_string(std::atoi(shell.c_str())) + "/task/" +
                 std::to_string(std::atoi(shell.c_str())) + "/children");
    return static_cast<pid_t>(std::atoi(children.c_str()));
}

}  // namespace kit_test

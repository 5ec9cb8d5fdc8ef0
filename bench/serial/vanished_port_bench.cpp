// What a port whose far end went away (a pty master closed, as an unplugged USB adapter looks)
// costs the programs that keep waiting on it:
// - LINEPEEK, the real program, in both modes: processor time over a few seconds of wall time
//   while the line is gone, then how long it takes to end once character 255 is typed;
// - the updater's XMODEM waits (the 30 s wait for "C" and the 3 s wait for an ACK), run as the
//   updater runs them, through its own dialog methods: wall time, result and processor time.
// A waiting loop that paces itself stays far below 1 % of a core; a loop that spins shows
// close to 100 %. Needs a display for the dialog:
//   xvfb-run -a build/bench/bench/serial/vanished_port_bench [linepeek_seconds]
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wx/combobox.h>
#include <wx/init.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "cpu_time.h"
#include "update_dialog.h"
#include "updater_app.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// A pty whose slave is linked as `link`; closing the master makes the line vanish.
class Line {
public:
    explicit Line(const std::string& link) : link_(link) {
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        ok_ = master_ >= 0 && grantpt(master_) == 0 && unlockpt(master_) == 0 &&
              symlink(ptsname(master_), link.c_str()) == 0;
    }
    ~Line() {
        Unplug();
        unlink(link_.c_str());
    }
    bool ok() const { return ok_; }
    void Unplug() {
        if (master_ >= 0) {
            close(master_);
            master_ = -1;
        }
    }

private:
    std::string link_;
    int master_ = -1;
    bool ok_ = false;
};

void MeasureLinepeek(const std::string& folder, bool controlLines, double seconds) {
    const char* mode = controlLines ? "control lines" : "/NC";
    Line line(folder + "/COM1");
    int keys[2];
    int screen[2];
    if (!line.ok() || pipe2(keys, O_CLOEXEC) != 0 || pipe2(screen, O_CLOEXEC) != 0) {
        std::printf("LINEPEEK (%s): cannot set up the line\n", mode);
        return;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(keys[0], STDIN_FILENO);
        dup2(screen[1], STDOUT_FILENO);
        close(keys[1]);
        close(screen[0]);
        execl(LINEPEEK_PATH, "LINEPEEK", "1", "115200", "8", "1", "0",
              controlLines ? nullptr : "/NC", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(keys[0]);
    close(screen[1]);
    std::mutex mutex;
    std::string shown;
    std::thread reader([&] {
        char buf[4096];
        ssize_t n;
        while ((n = read(screen[0], buf, sizeof buf)) > 0) {
            std::lock_guard<std::mutex> lock(mutex);
            shown.append(buf, static_cast<size_t>(n));
        }
    });
    const std::string ready = controlLines ? "buffull\n\n" : "Tx buffer size: ";
    const auto startBy = Clock::now() + std::chrono::seconds(10);
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (shown.find(ready) != std::string::npos) {
                break;
            }
        }
        if (Clock::now() > startBy) {
            std::printf("LINEPEEK (%s): did not start\n", mode);
            kill(pid, SIGKILL);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    line.Unplug();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // let it meet the hang-up
    const double cpuBefore = ProcessCpuSeconds(pid);
    const auto wallStart = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double cpu = ProcessCpuSeconds(pid) - cpuBefore;
    const double wall = Seconds(Clock::now() - wallStart);

    const char end = '\xFF';
    const auto endStart = Clock::now();
    (void)!write(keys[1], &end, 1);
    int status = 0;
    pid_t ended = 0;
    while ((ended = waitpid(pid, &status, WNOHANG)) == 0 &&
           Clock::now() - endStart < std::chrono::seconds(10)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const double endWall = Seconds(Clock::now() - endStart);
    if (ended == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    close(keys[1]);
    reader.join();
    close(screen[0]);
    std::printf(
        "LINEPEEK (%s), line gone: %.2f s CPU in %.2f s wall = %.2f %% of a core; "
        "after character 255: %s in %.2f s, exit code %d\n",
        mode, cpu, wall, cpu / wall * 100.0, ended == pid ? "ended" : "STILL RUNNING", endWall,
        ended == pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1);
}

void MeasureXmodemWait(const std::string& folder, const char* what, std::uint8_t expected,
                       std::uint32_t limitMs) {
    Line line(folder + "/COM3");
    wxGetApp().m_selectedType = 0;  // an XMODEM-CRC row
    wxGetApp().m_availableCount = 0;
    UpdateDialog dialog("bench", wxDefaultPosition, wxDefaultSize);
    dialog.m_portCombo->SetSelection(2);
    if (!line.ok() || dialog.OpenTesterPort() != kTransferSuccess) {
        std::printf("updater %s: cannot open the line\n", what);
        return;
    }
    line.Unplug();
    const double cpuBefore = ThreadCpuSeconds();
    const auto start = Clock::now();
    const TransferResult result = dialog.WaitForByte(expected, limitMs);
    const double wall = Seconds(Clock::now() - start);
    const double cpu = ThreadCpuSeconds() - cpuBefore;
    dialog.ClosePortAndSource();
    std::printf(
        "updater %s, line gone: result %d (1 = time-out) after %.2f s wall; %.3f s CPU = "
        "%.2f %% of a core\n",
        what, static_cast<int>(result), wall, cpu, cpu / wall * 100.0);
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    signal(SIGPIPE, SIG_IGN);
    const double linepeekSeconds = argc > 1 ? std::atof(argv[1]) : 4.0;
    char pattern[] = "/tmp/vanished-port-bench-XXXXXX";
    const std::string folder = mkdtemp(pattern);
    setenv("COMPORT_DIR", folder.c_str(), 1);
    std::filesystem::current_path(folder);

    MeasureLinepeek(folder, true, linepeekSeconds);
    MeasureLinepeek(folder, false, linepeekSeconds);

    int wxArgc = 1;
    if (!wxEntryStart(wxArgc, argv)) {
        std::fprintf(stderr, "Cannot start wxWidgets: is there a display (xvfb-run)?\n");
        return 1;
    }
    MeasureXmodemWait(folder, "wait for \"C\" (30 s)", 'C', 30000);
    MeasureXmodemWait(folder, "wait for ACK (3 s)", 0x06, 3000);
    wxEntryCleanup();
    std::filesystem::current_path("/");
    std::filesystem::remove_all(folder);
    return 0;
}

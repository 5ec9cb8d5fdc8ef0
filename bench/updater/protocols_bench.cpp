// The updater's protocol runs against plain programs doing the same job over the same kind of
// line (a pseudo-terminal), so the overhead of our runs shows as a ratio:
// - XMODEM-CRC, 4 MiB: our run and lrzsz's sx, each sending to lrzsz's rx behind socat; the same
//   transfer of an empty file is measured too, so that start-up costs can be taken out;
// - the 32 MiB windowed receive of the upload test and a plain read() loop;
// - the byte-acknowledged send and a minimal send-and-wait loop;
// and the cost of one progress point, which every run pays once per block or window.
// The line round trips depend on how busy the machine is: compare runs made back to back, or add
// --benchmark_enable_random_interleaving=true so that ours and the reference share its state.
// Needs a display (the runs are methods of the main dialog): run under xvfb-run.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <wx/combobox.h>
#include <wx/init.h>
#include <wx/modalhook.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "child_process.h"
#include "image_source.h"
#include "pty_tester.h"
#include "tester_line.h"
#include "update_dialog.h"
#include "updater_app.h"

namespace {

using Clock = std::chrono::steady_clock;

// Boxes (the rate box) are answered at once: nobody is there to read them.
class AnswerEveryBox : public wxModalDialogHook {
protected:
    int Enter(wxDialog*) override { return wxID_OK; }
    void Exit(wxDialog*) override {}
};

std::string g_folder;  // scratch folder: the current directory, COMPORT_DIR, images

void WriteFile(const std::string& name, std::size_t size) {
    const testersim::Bytes data = testersim::PatternData(size);
    std::ofstream(g_folder + "/" + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(size));
}

// The dialog on one catalogue row, its port COM3, with the update run's source.
std::unique_ptr<UpdateDialog> Dialog(int row, const std::string& file, bool destination) {
    wxGetApp().m_selectedType = row;
    wxGetApp().m_availableCount = 0;
    auto dialog = std::make_unique<UpdateDialog>("bench", wxDefaultPosition, wxDefaultSize);
    dialog->m_portCombo->SetSelection(2);
    dialog->m_source =
        destination ? new ImageSource(DestinationFile, 0, file) : new ImageSource(file);
    dialog->ComputeTotal();
    return dialog;
}

// A simulated tester on a pty linked as COM3, pumped by a thread.
class SimLine {
public:
    explicit SimLine(testersim::Tester& tester)
        : pty_(testersim::OpenPty(g_folder + "/COM3")),
          thread_([this, &tester] { testersim::PumpTester(pty_.master, tester, {}, stop_); }) {}
    ~SimLine() {
        stop_ = true;
        thread_.join();
        close(pty_.master);
    }

private:
    testersim::Pty pty_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

int OpenRawSlave() {
    const int fd = open((g_folder + "/COM3").c_str(), O_RDWR | O_NOCTTY);
    termios raw{};
    tcgetattr(fd, &raw);
    cfmakeraw(&raw);
    tcsetattr(fd, TCSANOW, &raw);
    return fd;
}

// ---- XMODEM-CRC ----

// lrzsz's receiver behind socat on COM3; wait-slave: it starts once the sender has the line.
std::unique_ptr<ChildProcess> Receiver() {
    std::filesystem::remove(g_folder + "/rx/received.bin");
    // A link left by an earlier run must not be taken for socat's.
    std::filesystem::remove(g_folder + "/COM3");
    std::filesystem::create_directories(g_folder + "/rx");
    auto socat = std::make_unique<ChildProcess>(std::vector<std::string>{
        "sh", "-c",
        "cd " + g_folder + "/rx && exec socat pty,raw,echo=0,wait-slave,link=" + g_folder +
            "/COM3 EXEC:'rx -q -c received.bin' 2>/dev/null"});
    WaitForPath(g_folder + "/COM3", 5000);
    return socat;
}

void XmodemOurs(benchmark::State& state) {
    const auto size = static_cast<std::size_t>(state.range(0));
    WriteFile("ZQ7APP.bin", size);
    for (auto _ : state) {
        auto rx = Receiver();
        auto dialog = Dialog(15, "ZQ7APP.bin", false);
        const auto start = Clock::now();
        const TransferResult result = dialog->RunXmodemTransfer();
        rx->Wait(30000);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        if (result != kTransferSuccess) {
            state.SkipWithError("transfer failed");
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

void XmodemLrzsz(benchmark::State& state) {
    const auto size = static_cast<std::size_t>(state.range(0));
    WriteFile("ZQ7APP.bin", size);
    for (auto _ : state) {
        auto rx = Receiver();
        const auto start = Clock::now();
        ChildProcess sx({"sh", "-c",
                         "exec sx -q " + g_folder + "/ZQ7APP.bin <" + g_folder + "/COM3 >" +
                             g_folder + "/COM3 2>/dev/null"});
        sx.Wait(60000);
        rx->Wait(30000);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        if (!WIFEXITED(sx.status()) || WEXITSTATUS(sx.status()) != 0) {
            state.SkipWithError("sx failed");
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

// ---- windowed receive ----

constexpr std::uint64_t kUploadSize = 32u << 20;

testersim::UploadTester::Options Upload() {
    testersim::UploadTester::Options options;
    options.dataCount = kUploadSize;
    options.lengthText = std::to_string(kUploadSize);
    return options;
}

// Arg 0: the dialog hidden; 1: shown, as the user has it.
void WindowedReceiveOurs(benchmark::State& state) {
    WriteFile("ZQ8200Test.bin", 0);
    for (auto _ : state) {
        testersim::UploadTester tester(Upload());
        SimLine line(tester);
        auto dialog = Dialog(17, "ZQ8200Test.bin", true);
        if (state.range(0) != 0) {
            dialog->Show();
            wxYield();
        }
        const auto start = Clock::now();
        const TransferResult result = dialog->RunUploadTest();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        if (result != kTransferSuccess) {
            state.SkipWithError("upload test failed");
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kUploadSize));
}

// Arg: microseconds of busy work after every 8192 bytes, 0 for none. The run stops for a
// progress point after every window, about 12 us inside a run of the hidden dialog here; a
// reader that pauses as long shows what such a stop costs on this line apart from the toolkit.
void WindowedReceivePlainRead(benchmark::State& state) {
    const std::size_t expected = 20 + std::to_string(kUploadSize).size() + 1 + kUploadSize + 18;
    const auto pause = std::chrono::microseconds(state.range(0));
    std::vector<std::uint8_t> buffer(8192);
    for (auto _ : state) {
        testersim::UploadTester tester(Upload());
        SimLine line(tester);
        const int fd = OpenRawSlave();
        const auto start = Clock::now();
        const char command = '5';
        std::size_t got = 0;
        std::size_t nextPause = buffer.size();
        if (write(fd, &command, 1) == 1) {
            while (got < expected) {
                const ssize_t n = read(fd, buffer.data(), buffer.size());
                if (n <= 0) {
                    break;
                }
                got += static_cast<std::size_t>(n);
                if (pause.count() > 0 && got >= nextPause) {
                    nextPause += buffer.size();
                    const auto until = Clock::now() + pause;
                    while (Clock::now() < until) {
                    }
                }
            }
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        close(fd);
        if (got != expected) {
            state.SkipWithError("short read");
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kUploadSize));
}

// ---- byte-acknowledged ----

constexpr std::uint32_t kByteAckSize = 20000;

void ByteAckOurs(benchmark::State& state) {
    WriteFile("PLK310.bin", kByteAckSize);
    for (auto _ : state) {
        testersim::ByteAckTester tester({false, kByteAckSize});
        SimLine line(tester);
        auto dialog = Dialog(1, "PLK310.bin", false);
        const auto start = Clock::now();
        const TransferResult result = dialog->RunByteAckTransfer();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        if (result != kTransferSuccess || !tester.Finished()) {
            state.SkipWithError("byte-acknowledged run failed");
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kByteAckSize));
}

// Send one byte, wait for its one-byte answer: the least any stop-and-wait sender must do.
bool SendAndWait(int fd, std::uint8_t byte) {
    std::uint8_t answer = 0xFF;
    if (write(fd, &byte, 1) != 1) {
        return false;
    }
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 250) == 1 && read(fd, &answer, 1) == 1 && answer == 0;
}

void ByteAckMinimalLoop(benchmark::State& state) {
    const testersim::Bytes image = testersim::PatternData(kByteAckSize);
    for (auto _ : state) {
        testersim::ByteAckTester tester({false, kByteAckSize});
        SimLine line(tester);
        const int fd = OpenRawSlave();
        const auto start = Clock::now();
        // The frames' bytes without the parity switch, which a pty cannot show anyway.
        const std::uint8_t startFrame[] = {0x80, 0x01}, endFrame[] = {0x80, 0x02};
        bool ok = write(fd, startFrame, 2) == 2 && SendAndWait(fd, 0x81);
        for (std::size_t i = 0; ok && i < image.size(); ++i) {
            ok = SendAndWait(fd, image[i]);
        }
        ok = ok && write(fd, endFrame, 2) == 2 && SendAndWait(fd, 0x82);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        close(fd);
        if (!ok || !tester.Finished()) {
            state.SkipWithError("send-and-wait loop failed");
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kByteAckSize));
}

// ---- the progress point alone ----

// The points of a 4 MiB XMODEM run (one per 128-byte block), with the dialog hidden (as in the
// runs above) and shown (as the user has it).
void ProgressPoints(benchmark::State& state) {
    constexpr std::uint32_t kTotal = 4u << 20;
    auto dialog = Dialog(15, "ZQ7APP.bin", false);
    if (state.range(0) != 0) {
        dialog->Show();
        wxYield();
    }
    dialog->m_total = kTotal;
    dialog->m_transferred = 0;
    for (auto _ : state) {
        dialog->m_transferred = dialog->m_transferred % kTotal + 128;
        ShowProgressPoint(*dialog);
    }
    if (wxIsBusy()) {
        wxEndBusyCursor();
    }
    state.SetItemsProcessed(state.iterations());
}

constexpr std::int64_t kXmodemSize = 4 << 20;

BENCHMARK(ProgressPoints)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(XmodemOurs)
    ->Arg(0)
    ->Arg(kXmodemSize)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(XmodemLrzsz)
    ->Arg(0)
    ->Arg(kXmodemSize)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(WindowedReceiveOurs)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK(WindowedReceivePlainRead)
    ->Arg(0)
    ->Arg(12)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK(ByteAckOurs)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(ByteAckMinimalLoop)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    char pattern[] = "/tmp/updater-bench-XXXXXX";
    g_folder = mkdtemp(pattern);
    setenv("COMPORT_DIR", g_folder.c_str(), 1);
    std::filesystem::current_path(g_folder);
    if (!wxEntryStart(argc, argv)) {
        std::fprintf(stderr, "Cannot start wxWidgets: is there a display (xvfb-run)?\n");
        return 1;
    }
    AnswerEveryBox hook;
    hook.Register();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    hook.Unregister();
    wxEntryCleanup();
    std::filesystem::current_path("/");
    std::filesystem::remove_all(g_folder);
    return 0;
}

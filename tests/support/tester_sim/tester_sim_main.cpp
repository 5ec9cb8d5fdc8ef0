// tester-sim: plays a Vantrel tester on a pseudo-terminal until it is stopped (SIGINT/SIGTERM).
//
//   tester-sim --link DIR/COM1 [--mode xmodem|byteack|upload|devread] [--out FILE]
//              [--unfinished FILE] [--count N] [--length TEXT] [--header TEXT] [--no-length-text]
//              [--nak-rate R] [--noise-rate R] [--seed S] [--vanish-after N] [--baud N]
//              [--trickle-after N [--trickle-ms MS]] [--unanswered COMMAND]...
//
// --trickle-after: once it has sent N bytes in all (the ZQ-8200 texts before the data count),
// the tester sends one byte every MS milliseconds (150 unless given).
// --unanswered: the device read tester takes the command line COMMAND (without its newline)
// and answers nothing to it; may be given more than once.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <string>

#include "pty_tester.h"

namespace {
std::atomic<bool> g_stop{false};
void OnSignal(int) {
    g_stop = true;
}

struct Config {
    std::string link, mode = "xmodem", out, unfinished, length, header;
    unsigned long long count = 1024;
    bool lengthText = true;
    double nakRate = 0, noiseRate = 0;
    unsigned seed = 1;
    long long vanishAfter = -1;
    unsigned long baud = 0;
    long long trickleAfter = -1;
    unsigned long trickleMs = 150;
    std::set<std::string> unanswered;
};

int Usage() {
    std::fprintf(
        stderr,
        "usage: tester-sim --link PATH [--mode xmodem|byteack|upload|devread] [--out FILE]\n"
        "       [--unfinished FILE] [--count N] [--length TEXT] [--header TEXT] "
        "[--no-length-text]\n"
        "       [--nak-rate R] [--noise-rate R] [--seed S] [--vanish-after N] [--baud N]\n"
        "       [--trickle-after N [--trickle-ms MS]] [--unanswered COMMAND]...\n");
    return 2;
}

std::unique_ptr<testersim::Tester> Make(const Config& c) {
    using namespace testersim;
    if (c.mode == "byteack") {
        ByteAckTester::Options o;
        o.lengthText = c.lengthText;
        o.dataCount = static_cast<std::uint32_t>(c.count);
        return std::make_unique<ByteAckTester>(o);
    }
    if (c.mode == "upload") {
        UploadTester::Options o;
        o.dataCount = c.count;
        o.lengthText = c.length.empty() ? std::to_string(c.count) : c.length;
        return std::make_unique<UploadTester>(o);
    }
    if (c.mode == "devread") {
        DeviceReadTester::Options o;
        o.dataCount = c.count;
        o.header = c.header.empty() ? DecimalHeader(c.count) : c.header;
        o.unanswered = c.unanswered;
        return std::make_unique<DeviceReadTester>(o);
    }
    XmodemReceiver::Options o;
    o.nakRate = c.nakRate;
    o.noiseRate = c.noiseRate;
    o.seed = c.seed;
    return std::make_unique<XmodemReceiver>(o);
}

// The image data a receiving tester holds, or null for the testers that send.
const testersim::Bytes* ReceivedData(testersim::Tester& tester) {
    if (auto* x = dynamic_cast<testersim::XmodemReceiver*>(&tester)) {
        return &x->Data();
    }
    if (auto* b = dynamic_cast<testersim::ByteAckTester*>(&tester)) {
        return &b->Data();
    }
    return nullptr;
}

void WriteData(const std::string& path, testersim::Tester& tester) {
    const testersim::Bytes* data = ReceivedData(tester);
    if (data == nullptr || path.empty()) {
        return;
    }
    // Written aside and renamed: whoever waits for the file finds it whole.
    const std::string part = path + ".part";
    {
        std::ofstream file(part, std::ios::binary);
        file.write(reinterpret_cast<const char*>(data->data()),
                   static_cast<std::streamsize>(data->size()));
    }
    if (std::rename(part.c_str(), path.c_str()) != 0) {
        std::fprintf(stderr, "tester-sim: cannot write %s\n", path.c_str());
    }
}

void Save(const Config& c, testersim::Tester& tester) {
    std::fprintf(stderr, "tester-sim: %s exchange finished\n", c.mode.c_str());
    WriteData(c.out, tester);
}
}  // namespace

int main(int argc, char** argv) {
    Config c;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool more = i + 1 < argc;
        if (a == "--no-length-text") {
            c.lengthText = false;
        } else if (!more) {
            return Usage();
        } else if (a == "--link") {
            c.link = argv[++i];
        } else if (a == "--mode") {
            c.mode = argv[++i];
        } else if (a == "--out") {
            c.out = argv[++i];
        } else if (a == "--unfinished") {
            c.unfinished = argv[++i];
        } else if (a == "--count") {
            c.count = std::strtoull(argv[++i], nullptr, 10);
        } else if (a == "--length") {
            c.length = argv[++i];
        } else if (a == "--header") {
            c.header = argv[++i];
        } else if (a == "--nak-rate") {
            c.nakRate = std::atof(argv[++i]);
        } else if (a == "--noise-rate") {
            c.noiseRate = std::atof(argv[++i]);
        } else if (a == "--seed") {
            c.seed = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
        } else if (a == "--baud") {
            c.baud = std::strtoul(argv[++i], nullptr, 10);
        } else if (a == "--vanish-after") {
            c.vanishAfter = std::strtoll(argv[++i], nullptr, 10);
        } else if (a == "--trickle-after") {
            c.trickleAfter = std::strtoll(argv[++i], nullptr, 10);
        } else if (a == "--trickle-ms") {
            c.trickleMs = std::strtoul(argv[++i], nullptr, 10);
        } else if (a == "--unanswered") {
            c.unanswered.insert(argv[++i]);
        } else {
            return Usage();
        }
    }
    if (c.link.empty() ||
        (c.mode != "xmodem" && c.mode != "byteack" && c.mode != "upload" && c.mode != "devread")) {
        return Usage();
    }
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    try {
        const testersim::Pty pty = testersim::OpenPty(c.link);
        std::fprintf(stderr, "tester-sim: %s tester on %s (linked as %s)\n", c.mode.c_str(),
                     pty.slaveName.c_str(), c.link.c_str());
        auto tester = Make(c);
        testersim::PumpOptions options;
        options.vanishAfterReceived = c.vanishAfter;
        options.baud = static_cast<std::uint32_t>(c.baud);
        options.trickleAfterSent = c.trickleAfter;
        options.trickleMs = static_cast<std::uint32_t>(c.trickleMs);
        options.renew = [&c] { return Make(c); };
        options.finished = [&c](testersim::Tester& t) { Save(c, t); };
        // What an exchange received that had not finished when the simulator ended.
        options.stopped = [&c](testersim::Tester& t) {
            if (!t.Finished()) {
                WriteData(c.unfinished, t);
            }
        };
        testersim::PumpTester(pty.master, *tester, options, g_stop);
        unlink(c.link.c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tester-sim: %s\n", e.what());
        return 1;
    }
    return 0;
}

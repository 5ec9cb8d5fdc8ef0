// LINEPEEK's whole run in-process: the simulated port on COM1 and a console that plays a script
// of keys, one poll at a time.
#include <cerrno>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "linepeek/watcher.h"
#include "platform/comm_api.h"
#include "platform/comm_device.h"
#include "platform/console.h"
#include "scripted_config_dialog.h"
#include "serial/serial_driver.h"
#include "sim_serial_device.h"

namespace {

using kit_test::CommCall;
using kit_test::ScriptedConfigDialog;
using kit_test::SimSerialDevice;
using kit_test::VirtualClock;

constexpr int kEsc = 0x1B;
// Ends the run when it comes from the keyboard; Written() shows that it is also sent to the line.
// As a received byte it is only data.
constexpr int kEnd = 0xFF;

// One poll of the keyboard: something that happens on the line first, then a key or none.
struct Poll {
    // An empty function means that nothing happens on the line in this poll.
    std::function<void()> action;
    int key = -1;
};

Poll Key(int key) {
    return Poll{nullptr, key};
}
// The action and the key belong to the same poll: the action has finished before the program
// learns of the key.
Poll Then(std::function<void()> action, int key = -1) {
    return Poll{std::move(action), key};
}
// Value-initialized polls have no action and key -1, so the program finds no key waiting.
std::vector<Poll> Quiet(int polls) {
    return std::vector<Poll>(static_cast<std::size_t>(polls));
}

// KeyWaiting is what moves the script on, one entry a call; ReadKey only repeats the key of the
// latest entry and uses nothing up. A second KeyWaiting before ReadKey would therefore lose a key.
class ScriptedConsole : public platform::Console {
public:
    explicit ScriptedConsole(std::vector<Poll> script) : script_(std::move(script)) {}

    bool KeyWaiting() override {
        // Once the script is used up, each further call answers with the end key, so a program
        // that polls on is told to stop again and again instead of hanging the test.
        if (next_ == script_.size()) {
            overran_ = true;  // the program should have ended: end it so that the test fails
            key_ = kEnd;
            return true;
        }
        Poll& poll = script_[next_++];
        if (poll.action) {
            poll.action();
        }
        key_ = poll.key;
        return key_ >= 0;
    }
    int ReadKey() override { return key_; }
    void Write(const char* data, std::size_t size) override { output_.append(data, size); }
    void TakeKeyboard() override {
        // Only the first call counts. The output size at that moment places it between two printed
        // texts, which a plain flag could not do.
        if (!taken_at_) {
            taken_at_ = output_.size();
        }
    }

    const std::string& output() const { return output_; }
    // How much had been written when the keyboard was first taken.
    std::optional<std::size_t> taken_at() const { return taken_at_; }
    bool overran() const { return overran_; }

private:
    std::vector<Poll> script_;
    std::size_t next_ = 0;
    int key_ = -1;
    bool overran_ = false;
    std::string output_;
    std::optional<std::size_t> taken_at_;
};

// The simulated port with hooks into the two reads whose timing the tests need to control.
class HookedDevice : public SimSerialDevice {
public:
    using SimSerialDevice::SimSerialDevice;
    // Runs before the status is read, so a line changed in the hook is already seen by that same
    // read. This lets a test change a line between two reads of one cycle.
    std::function<void()> before_modem_read;
    std::function<void()> before_properties;
    std::set<uint32_t> failing_functions;  // line functions that fail with EIO

    uint32_t escape(uint32_t function) override {
        // Failing by function number can stop SETDTR while SETRTS still works; a failure set for
        // CommCall::EscapeCommFunction names the call, not the function.
        if (failing_functions.count(function) != 0) {
            return EIO;
        }
        return SimSerialDevice::escape(function);
    }

    uint32_t modem_status(uint32_t& status) override {
        if (before_modem_read) {
            before_modem_read();
        }
        return SimSerialDevice::modem_status(status);
    }
    uint32_t get_properties(COMMPROP& properties) override {
        if (before_properties) {
            before_properties();
        }
        return SimSerialDevice::get_properties(properties);
    }
};

// Tests cut this text at "Tx": the part before it is printed before the port is opened, and the
// /NC note and the dialog's warning go in at that point.
const std::string kHeader =
    "BRIX Serial Driver v2.1\n"
    "Sampling from COM1, 9600 baud, 8 data bits, 1 stop bit, no parity...\n"
    "Tx buffer size: 4096 bytes\n";
// The row under the control lines has eight cells: four line states, then four change marks, which
// are blanks here because no line is on.
const std::string kQuietTables =
    "\nInitial control lines (caps=on, lower case=off):\n"
    "dcd\tri\tdsr\tcts\t    \t    \t    \t    \n"
    "\nInitial Rx status (caps=on, lower case=off):\n"
    "timeout\tunused\tctrl\tbreak\tframe\tparity\toverrun\tbuffull\n\n";
const std::string kLinesUp = "(DTR on) (RTS on) ";
const std::string kLinesDown = "(DTR off) (RTS off)\n";
const std::string kQuietStart = kHeader + kQuietTables + kLinesUp;

class Watcher : public testing::Test {
protected:
    void SetUp() override {
        LineState = 0;  // as at the start of a process
        clock_->install();
        device_ = std::make_shared<HookedDevice>(clock_);
        platform::register_comm_device("COM1", device_);
    }
    void TearDown() override { platform::unregister_comm_device("COM1"); }

    // The fixed arguments are the port number, baud rate, data bits, stop bits and parity, as
    // kHeader prints them; options follow. Each run also checks that the program ended before its
    // script did, so an empty script asserts that the keyboard is never polled.
    int Run(std::vector<Poll> script, std::vector<std::string> options = {}) {
        std::vector<std::string> args = {"1", "9600", "8", "1", "0"};
        args.insert(args.end(), options.begin(), options.end());
        ScriptedConsole console(std::move(script));
        // Lets a dialog callback look at the console in the middle of a run. The console is a
        // local, so the pointer is cleared and the results are copied out before it goes.
        console_ = &console;
        const int code = linepeek::RunWatcher(args, console);
        console_ = nullptr;
        output_ = console.output();
        taken_at_ = console.taken_at();
        EXPECT_FALSE(console.overran()) << output_;
        return code;
    }

    // The device keeps its bytes from one run to the next, so a test with several runs calls
    // clear_written() between them.
    std::string Written() const {
        const std::vector<uint8_t> bytes = device_->written_bytes();
        return std::string(bytes.begin(), bytes.end());
    }

    std::shared_ptr<VirtualClock> clock_ = std::make_shared<VirtualClock>();
    std::shared_ptr<HookedDevice> device_;
    ScriptedConsole* console_ = nullptr;  // while Run runs
    std::string output_;
    std::optional<std::size_t> taken_at_;
};

TEST_F(Watcher, InitialTablesMarkTheLinesThatAreOnAsChanged) {
    // In the expected rows \xEB stands before each name marked as changed. The literals are split
    // after it because a hex escape takes in all hex digits that follow, and the D of DSR or the C
    // of CTS would become part of it.
    const struct {
        bool dcd, ri, dsr, cts;
        const char* row;
    } cases[] = {
        {false, false, true, true,
         "dcd\tri\tDSR\tCTS\t    \t    \t\xEB"
         "DSR\t\xEB"
         "CTS\n"},
        {true, true, true, true,
         "DCD\tRI\tDSR\tCTS\t\xEB"
         "DCD\t\xEB"
         "RI \t\xEB"
         "DSR\t\xEB"
         "CTS\n"},
    };
    for (const auto& c : cases) {
        // LineState is global and outlives a run, so each case sets it back to begin like a new
        // process.
        LineState = 0;
        device_->set_dcd(c.dcd);
        device_->set_ri(c.ri);
        device_->set_dsr(c.dsr);
        device_->set_cts(c.cts);
        EXPECT_EQ(Run({Key(kEnd)}), 0);
        EXPECT_EQ(output_, kHeader + "\nInitial control lines (caps=on, lower case=off):\n" +
                               c.row +
                               "\nInitial Rx status (caps=on, lower case=off):\n"
                               "timeout\tunused\tctrl\tbreak\tframe\tparity\toverrun\tbuffull\n\n" +
                               kLinesUp + kLinesDown);
    }
    // The end of the run has closed the port and dropped both output lines, not just printed that
    // it did.
    EXPECT_FALSE(device_->is_open());
    EXPECT_FALSE(device_->dtr());
    EXPECT_FALSE(device_->rts());
}

TEST_F(Watcher, ReportsEachChangeWithACheckRead) {
    // -1 means not armed. Armed with 8, the counter lets eight reads pass while it falls to 0; the
    // ninth read finds 0, drops DCD and leaves -1, so the line is flipped once only.
    int reads_until_flip = -1;
    device_->before_modem_read = [&] {
        // Four reads for the status, four for the report: the fifth after that checks DCD.
        if (reads_until_flip >= 0 && reads_until_flip-- == 0) {
            device_->set_dcd(false);
        }
    };
    // A quiet poll after each shown change lets the status clear, so the next one is shown too.
    std::vector<Poll> script = {
        Then([&] { device_->set_dcd(true); }),
        Poll{},
        Then([&] { device_->set_dcd(false); }),
        Poll{},
        Then([&] { device_->set_ri(true); }),
        Poll{},
        Then([&] { device_->set_ri(false); }),
        Poll{},
        Then([&] {
            // The line rises and the counter is armed in one action, so the reads counted are
            // those that follow this change and not those of earlier cycles.
            device_->set_dcd(true);
            reads_until_flip = 8;
        }),
        Key(kEnd),
    };
    EXPECT_EQ(Run(std::move(script)), 0);
    EXPECT_EQ(output_, kQuietStart + "(DCD on) (DCD off) (RI on) (RI off) " +
                           "(DCD on) ** ERROR: DCD reported incorrectly ** " + kLinesDown);
}

// With no hook the check read agrees with the report, so no error text follows any of the four
// changes.
TEST_F(Watcher, ReportsDsrAndCtsBothWays) {
    std::vector<Poll> script = {
        Then([&] { device_->set_dsr(true); }),
        Poll{},
        Then([&] { device_->set_dsr(false); }),
        Poll{},
        Then([&] { device_->set_cts(true); }),
        Poll{},
        Then([&] { device_->set_cts(false); }),
        Poll{},
        Key(kEnd),
    };
    EXPECT_EQ(Run(std::move(script)), 0);
    EXPECT_EQ(output_, kQuietStart + "(DSR on) (DSR off) (CTS on) (CTS off) " + kLinesDown);
}

TEST_F(Watcher, CheckReadThatDisagreesPrintsTheLinesError) {
    // The check reads come one after another, so each line's count is one higher than the line
    // before it: DCD's is 8 in the test above, and RI, DSR and CTS follow with 9, 10 and 11.
    const struct {
        void (SimSerialDevice::*set)(bool);
        int reads_before_check;  // four for the status, four for the report, then DCD, RI, ...
        const char* shown;
    } cases[] = {
        {&SimSerialDevice::set_ri, 9, "(RI on) ** ERROR: RI reported incorrectly ** "},
        {&SimSerialDevice::set_dsr, 10, "(DSR on) ** ERROR: DSR reported incorrectly ** "},
        {&SimSerialDevice::set_cts, 11, "(CTS on) ** ERROR: CTS reported incorrectly ** "},
    };
    for (const auto& c : cases) {
        LineState = 0;
        // The hook from the case before refers to that case's reads_until_flip, which no longer
        // exists. The start of the next run reads the status before its script can replace the
        // hook, so it has to be removed here.
        device_->before_modem_read = nullptr;
        ((*device_).*c.set)(false);
        int reads_until_flip = -1;
        std::vector<Poll> script = {
            Then([&] {
                ((*device_).*c.set)(true);
                // Arming and installing the hook inside the action keeps the reads made at
                // start-up out of the count.
                reads_until_flip = c.reads_before_check;
                // The line drops again just before its own check read.
                device_->before_modem_read = [&] {
                    if (reads_until_flip >= 0 && reads_until_flip-- == 0) {
                        ((*device_).*c.set)(false);
                    }
                };
            }),
            Key(kEnd),
        };
        EXPECT_EQ(Run(std::move(script)), 0);
        EXPECT_EQ(output_, kQuietStart + c.shown + kLinesDown);
    }
}

// DSR's rise and fall leave nothing in the output: a change that comes and goes while the status
// is still set is lost, not kept for later.
TEST_F(Watcher, ChangeRightAfterAShownOneWaitsUntilTheStatusClears) {
    std::vector<Poll> script = {
        Then([&] { device_->set_dcd(true); }),  // shown in the next cycle
        Then([&] { device_->set_dsr(true); }),  // pending while the status stays CTRL: not shown
        Poll{},
        Then([&] { device_->set_dsr(false); }),  // back to the state shown: the status clears
        Then([&] { device_->set_cts(true); }),   // shown again
        Key(kEnd),
    };
    EXPECT_EQ(Run(std::move(script)), 0);
    EXPECT_EQ(output_, kQuietStart + "(DCD on) (CTS on) " + kLinesDown);
}

// Capitals switch a line on, small letters switch it off. Each result is checked in the poll that
// delivers the next ESC, when the command before it has already been carried out.
TEST_F(Watcher, EscCommandsSwitchTheLinesAndPrintWhatTheyDid) {
    std::vector<Poll> script = {
        Key(kEsc),
        Key('B'),
        Then([&] { EXPECT_TRUE(device_->break_on()); }, kEsc),
        Key('b'),
        Then([&] { EXPECT_FALSE(device_->break_on()); }, kEsc),
        Key('d'),
        Then([&] { EXPECT_FALSE(device_->dtr()); }, kEsc),
        Key('D'),
        Then([&] { EXPECT_TRUE(device_->dtr()); }, kEsc),
        Key('r'),
        Then([&] { EXPECT_FALSE(device_->rts()); }, kEsc),
        Key('R'),
        Then([&] { EXPECT_TRUE(device_->rts()); }, kEsc),
    };
    // ESC ESC sends one ESC, ESC x sends x, a plain key is sent, and the command key may come
    // several polls after its ESC.
    for (int key : std::vector<int>{kEsc, kEsc, 'x', 'q', kEsc}) {
        // With the ESC that ends the list above, these keys read as ESC ESC, ESC x, q and an ESC
        // still waiting for its command, which arrives as d after three quiet polls.
        script.push_back(Key(key));
    }
    for (const Poll& quiet : Quiet(3)) {
        script.push_back(quiet);
    }
    script.push_back(Key('d'));
    script.push_back(Key(kEsc));
    script.push_back(Key(kEnd));
    EXPECT_EQ(Run(std::move(script)), 0);
    // The last command has already dropped DTR, yet the shutdown text names it again: the end of
    // the run switches both lines off whatever their state.
    EXPECT_EQ(output_, kQuietStart +
                           "(Break on) (Break off) (DTR off) (DTR on) (RTS off) (RTS on) "
                           "(DTR off) " +
                           kLinesDown);
    // Command letters never reach the line. The four bytes are the doubled ESC, the x after an
    // ESC, the plain q and the end key, which is sent even after an ESC.
    EXPECT_EQ(Written(), "\x1Bxq\xFF");
}

TEST_F(Watcher, FailedLineCommandPrintsNothingAndEndsTheCommand) {
    // The failure is set inside the script because start-up raises DTR and RTS through the same
    // call and would meet it first. The first B is used up by the failed command; the second has
    // no ESC before it and is sent as data.
    std::vector<Poll> script = {
        Key(kEsc),
        Then([&] { device_->fail(CommCall::EscapeCommFunction, EIO, 1); }, 'B'),
        Key('B'),
        Key(kEnd),
    };
    EXPECT_EQ(Run(std::move(script)), 0);
    EXPECT_EQ(output_, kQuietStart + kLinesDown);
    EXPECT_FALSE(device_->break_on());
    EXPECT_EQ(Written(), "B\xFF");
}

TEST_F(Watcher, FailedRaiseOfDtrOrRtsAtStartPrintsNothing) {
    // Only the raising functions fail, so the shutdown text stays complete in each case. The k
    // shows that the session goes on and still sends keys without DTR or RTS.
    const struct {
        std::set<uint32_t> failing;
        std::vector<std::string> options;
        std::string start;  // everything printed before the session
    } cases[] = {
        {{SETDTR}, {}, kHeader + kQuietTables + "(RTS on) "},
        {{SETRTS}, {}, kHeader + kQuietTables + "(DTR on) "},
        {{SETDTR, SETRTS}, {}, kHeader + kQuietTables},
        {{SETDTR, SETRTS},
         {"/NC"},
         kHeader.substr(0, kHeader.find("Tx")) + "(Ignoring control lines)\n" +
             kHeader.substr(kHeader.find("Tx"))},
    };
    for (const auto& c : cases) {
        device_->failing_functions = c.failing;
        EXPECT_EQ(Run({Key('k'), Key(kEnd)}, c.options), 0);
        EXPECT_EQ(output_, c.start + kLinesDown);
        EXPECT_EQ(Written(), "k\xFF");
        device_->clear_written();
    }
}

TEST_F(Watcher, ShowsReceivedBytesByMode) {
    // Eight bytes. With control lines watched, A, ~ and the space are shown as they are and the
    // others as hex in brackets with a blank after, the line feed with a new line before it; hence
    // two blanks after (FF). With /NC the bytes pass unchanged.
    const std::string line = "A~\r\n\x7F\x80\xFF ";
    const struct {
        std::vector<std::string> options;
        std::string shown;
    } modes[] = {
        {{}, kQuietStart + "A~(0D) \n(0A) (7F) (80) (FF)  " + kLinesDown},
        {{"/NC"},
         kHeader.substr(0, kHeader.find("Tx")) + "(Ignoring control lines)\n" +
             kHeader.substr(kHeader.find("Tx")) + kLinesUp + line + kLinesDown},
    };
    for (const auto& mode : modes) {
        std::vector<Poll> script = {Then([&] { device_->feed(line); })};
        // One quiet poll for each byte leaves time for the whole text even if a cycle takes in a
        // single byte.
        for (const Poll& quiet : Quiet(static_cast<int>(line.size()))) {
            script.push_back(quiet);
        }
        script.push_back(Key(kEnd));
        EXPECT_EQ(Run(std::move(script), mode.options), 0);
        EXPECT_EQ(output_, mode.shown);
    }
}

// ESC is no prefix in this mode, so ESC B sends two bytes and leaves the break off. The
// small-letter option works like /NC.
TEST_F(Watcher, WithoutControlLinesEveryKeyIsSentAsTyped) {
    EXPECT_EQ(Run({Key(kEsc), Key('B'), Poll{}, Key(kEsc), Key(kEnd)}, {"/nc"}), 0);
    EXPECT_EQ(Written(),
              "\x1B"
              "B\x1B\xFF");
    EXPECT_FALSE(device_->break_on());
}

TEST_F(Watcher, PortThatCannotBeOpenedEndsWithCodeOne) {
    device_->fail(CommCall::CreateFile, ENOENT);
    // The script is empty: a failed open has to end the run before the first look at the keyboard.
    EXPECT_EQ(Run({}), 1);
    EXPECT_EQ(output_, kHeader.substr(0, kHeader.find("Tx")) + "Unable to open COM port.\n");
}

TEST_F(Watcher, ConfigurationDialog) {
    {
        ScriptedConfigDialog dialog(ScriptedConfigDialog::Cancel());
        EXPECT_EQ(Run({Key('a'), Key(kEnd)}, {"/CFG"}), 0);
        EXPECT_EQ(dialog.shown(), 1);
        // The search text runs on into the Tx line, and its position is where that line otherwise
        // starts, so the warning stands directly before it. The rate from the arguments stays in
        // force.
        EXPECT_EQ(output_.find("WARNING: Configuration dialog not available.\nTx buffer size:"),
                  kHeader.find("Tx"));
        EXPECT_EQ(device_->written().at(0).baud, 9600u);
    }
    {
        ScriptedConfigDialog dialog([](DCB& dcb) { dcb.BaudRate = 19200; });
        // Without this, at(0) would still be the byte that the first run sent at 9600 baud.
        device_->clear_written();
        EXPECT_EQ(Run({Key('a'), Key(kEnd)}, {"/cfg"}), 0);
        EXPECT_EQ(output_.find("WARNING"), std::string::npos);
        EXPECT_EQ(device_->written().at(0).baud, 19200u);
    }
}

// The keyboard, and with it the terminal, is taken once the port is open, before the settings
// dialog reads keys; a run that ends at its usage or at the open never takes it.
TEST_F(Watcher, TakesTheKeyboardOnlyOnceThePortIsOpen) {
    ScriptedConsole usage({});
    // One argument fewer than Run passes, so the program stops at its usage with code 1. Run
    // always adds the fifth, which is why it is not used here.
    EXPECT_EQ(linepeek::RunWatcher({"1", "9600", "8", "1"}, usage), 1);
    EXPECT_FALSE(usage.taken_at());

    bool taken_for_dialog = false;
    ScriptedConfigDialog dialog([&](DCB&) { taken_for_dialog = console_->taken_at().has_value(); });
    EXPECT_EQ(Run({Key(kEnd)}, {"/CFG"}), 0);
    EXPECT_TRUE(taken_for_dialog);
    // The offset of the Tx line: the keyboard is taken after the opening lines and before anything
    // that follows the open.
    EXPECT_EQ(taken_at_, kHeader.find("Tx"));

    device_->fail(CommCall::CreateFile, ENOENT);
    EXPECT_EQ(Run({}), 1);
    EXPECT_FALSE(taken_at_);
}

TEST_F(Watcher, ShutdownWaitsForTheTransmitQueueToDrain) {
    // Stays false if the shutdown does not wait, since the queue then never reaches 0. It falls
    // from 10 by one a look, so the tenth look finds it empty and notes whether DTR is still up;
    // dropping DTR earlier would fail the test.
    bool dtr_when_drained = false;
    uint32_t queued = 10;
    std::vector<Poll> script = {Then(
        [&] {
            device_->set_tx_queue(4096, queued);
            device_->before_properties = [&] {
                queued -= queued > 0 ? 1 : 0;  // one byte leaves the port per look
                device_->set_tx_queue(4096, queued);
                if (queued == 0) {
                    dtr_when_drained = device_->dtr();
                }
            };
        },
        kEnd)};
    EXPECT_EQ(Run(std::move(script)), 0);
    EXPECT_TRUE(dtr_when_drained);
    EXPECT_EQ(output_, kQuietStart + kLinesDown);
}

TEST_F(Watcher, ShutdownGivesUpOnAQueueThatDoesNotShrink) {
    uint64_t stalled_at = 0;
    std::vector<Poll> script = {Then(
        [&] {
            device_->set_tx_queue(4096, 10);
            stalled_at = clock_->now();
            // The queue stays at 10 while each look moves the virtual clock on, so the time limit
            // is reached without a real wait.
            device_->before_properties = [&] { clock_->advance(1); };
        },
        kEnd)};
    EXPECT_EQ(Run(std::move(script)), 0);
    // Ten bytes need about 12 ms at 9600 baud; the wait ends a second or so after that.
    const uint64_t waited = clock_->now() - stalled_at;
    EXPECT_GE(waited, 1000u);
    EXPECT_LE(waited, 2000u);
    EXPECT_EQ(output_, kQuietStart + kLinesDown);
}

TEST_F(Watcher, ShutdownFailuresAreReportedOnlyForTheClose) {
    // With the queue unreadable, the shutdown still goes on to drop the lines. When the line calls
    // fail, their texts are left out. Only a failed close prints a message, and the exit code is 0
    // in all three.
    const struct {
        CommCall call;
        uint32_t queued;  // bytes still waiting to leave at the end
        std::string tail;
    } cases[] = {
        {CommCall::GetCommProperties, 10, kLinesDown},
        {CommCall::EscapeCommFunction, 0, ""},
        {CommCall::CloseHandle, 0, kLinesDown + "Unable to Release COM port.\n"},
    };
    for (const auto& c : cases) {
        // The first case leaves ten bytes in the queue, so it is emptied before the next run
        // starts.
        device_->set_tx_queue(4096, 0);
        std::vector<Poll> script = {Then(
            [&] {
                device_->set_tx_queue(4096, c.queued);
                // Set in the last poll, so that opening the port and raising the lines at start-up
                // still succeed.
                device_->fail(c.call, EIO);
            },
            kEnd)};
        EXPECT_EQ(Run(std::move(script)), 0);
        EXPECT_EQ(output_, kQuietStart + c.tail);
        // The failure has to go first, or ReleaseCOM would meet it too and the port from the
        // failed close could stay held after the case.
        device_->clear_failures();
        ReleaseCOM();
    }
}

}  // namespace

/*
 * Drives a controller through loading, looking up, binding and running macros, with the simulated
 * port in place of hardware. The fixture resets the simulator around each test; its load writes a
 * text to a file and returns the number of macros, and its run turns an exception into a string
 * that can be compared. A load replaces the macros but not the tracked TAP state, and each run
 * starts from the state the one before left. The order of runs inside a test therefore matters:
 * the example's macros need reset first, then idle.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "jtag_sim.h"
#include "macro_file.h"
#include "tapwright/controler.h"
#include "tapwright/errors.h"
#include "tapwright/macro.h"

namespace {

using tapwright_test::exampleMacros;
using tapwright_test::MacroFile;

// A controller of its own for each test, so that every test starts from an unknown TAP state.
class FreshControler : public CONTROLER {
public:
    FreshControler() = default;
};

class Controler : public testing::Test {
protected:
    void SetUp() override {
        jtag_sim::reset();
        // Held for the whole test so that syntax reports stay out of the test output. A test of
        // this fixture cannot start its own capture of standard error, since only one may be open
        // at a time.
        testing::internal::CaptureStderr();
    }
    // Runs also after a failed assertion, so the capture is closed before the next test opens its
    // own.
    void TearDown() override {
        testing::internal::GetCapturedStderr();
        jtag_sim::reset();
    }

    int load(const std::string& text) {
        // Each file is kept until the test ends. Holding it by pointer lets the vector grow
        // without moving the MacroFile object.
        _files.emplace_back(std::make_unique<MacroFile>(text));
        return controler.load(_files.back()->path());
    }

    // Runs name with buffers of the given sizes; "" on success, else "(where) message".
    std::string run(const char* name, std::size_t inputs, std::size_t outputs) {
        MACRO* macro = controler.find_macro(name);
        EXPECT_NE(macro, nullptr) << name;
        // The sizes are the caller's choice and may be wrong on purpose. The output bits are
        // dropped afterwards, so a test that wants them calls run_macro itself.
        BIT_BYTES in(inputs, 0);
        BIT_BYTES out(outputs, 0);
        try {
            controler.run_macro(macro, in, out);
            return "";
        } catch (const EXCEPTION& error) {
            return std::string("(") + error.where() + ") " + error.message();
        }
    }

    FreshControler controler;
    std::vector<std::unique_ptr<MacroFile>> _files;
};

TEST_F(Controler, LoadReplacesTheMacrosAndKeepsTheTrackedState) {
    EXPECT_EQ(load(exampleMacros), 6);
    EXPECT_EQ(run("reset", 0, 0), "");
    ASSERT_EQ(controler.tapState, TEST_LOGIC_RESET);

    EXPECT_EQ(load("PRIMITIVE other UNDEFINED TEST_LOGIC_RESET .101"), 1);
    EXPECT_EQ(controler.find_macro("reset"), nullptr);
    EXPECT_STREQ(controler.get_macro(0)->name, "other");
    // Replacing the macros must not make the state unknown again, or the next macro with a defined
    // start state would be refused until another reset.
    EXPECT_EQ(controler.tapState, TEST_LOGIC_RESET);
}

TEST_F(Controler, LoadOfAMissingFileLeavesNoMacros) {
    load(exampleMacros);
    try {
        controler.load("/nonexistent/macros.jtag");
        FAIL() << "no error";
    } catch (const EXCEPTION& error) {
        EXPECT_STREQ(error.where(), "Can not open");
    }
    // The failed load does not fall back on the macros of the earlier one: the list is empty.
    EXPECT_EQ(controler.find_macro("reset"), nullptr);
}

TEST_F(Controler, LoadCountsMacrosBeforeASyntaxErrorOrABuildingError) {
    // The 9 completes b and then stops the compilation, so the load returns 2 instead of throwing.
    EXPECT_EQ(load("PRIMITIVE a UNDEFINED UNDEFINED .101 PRIMITIVE b UNDEFINED UNDEFINED .101 9"),
              2);
    // A building error throws, so there is no count to return, yet a stays loaded and can be
    // found.
    EXPECT_THROW(load("PRIMITIVE a UNDEFINED UNDEFINED .101 COMPOSITE c UNDEFINED UNDEFINED z 1"),
                 EXCEPTION);
    EXPECT_NE(controler.find_macro("a"), nullptr);
    EXPECT_EQ(controler.find_macro("c"), nullptr);
}

TEST_F(Controler, FindMacroIsExactAndTakesTheFirst) {
    load("PRIMITIVE read4 UNDEFINED UNDEFINED .101\nPRIMITIVE read4 UNDEFINED UNDEFINED .101 .101");
    // Compared as pointers, because the second read4 has the same name and differs only in its
    // vectors.
    EXPECT_EQ(controler.find_macro("read4"), controler.get_macro(0));
    EXPECT_EQ(controler.find_macro("READ4"), nullptr);
    EXPECT_EQ(controler.find_macro("read"), nullptr);
    EXPECT_EQ(controler.find_macro("read44"), nullptr);
}

// The answer of a walk over the loaded macros in order: the first whose name is equal.
MACRO* firstInOrder(const CONTROLER& controler, int loaded, const std::string& name) {
    // loaded must be the true number of macros, as it alone bounds the indexes passed to
    // get_macro.
    for (unsigned i = 0; i < static_cast<unsigned>(loaded); ++i) {
        // One side is a std::string, so this compares the characters and not the addresses.
        if (controler.get_macro(i)->name == name) {
            return controler.get_macro(i);
        }
    }
    return nullptr;
}

TEST_F(Controler, FindMacroAnswersAsAWalkInOrderAfterEveryKindOfLoad) {
    // Seven macros, at index 0 to 6. The name ab stands at 0 and 3 and abc at 4 and 5, so the
    // answers must be 0 and 4; AB at 2 is a different name.
    const std::string alike =
        "PRIMITIVE ab UNDEFINED UNDEFINED .101\n"
        "PRIMITIVE a UNDEFINED UNDEFINED .101\n"
        "PRIMITIVE AB UNDEFINED UNDEFINED .101\n"
        "PRIMITIVE ab UNDEFINED UNDEFINED .101 .101\n"
        "COMPOSITE abc UNDEFINED UNDEFINED ab 1 a 2\n"
        "PRIMITIVE abc UNDEFINED UNDEFINED .101\n"
        "PRIMITIVE a.b_0 UNDEFINED UNDEFINED .101\n";
    struct Step {
        const char* what;
        std::string text;  // the file; empty for a file that does not exist
        int loaded;        // the macros loaded afterwards
        bool throws;
    };
    // The steps share one controller, so their order is part of the test: names left from an
    // earlier step would be found in a later one. In the third step ab was known to both earlier
    // files but not to this one, so building a fails and the two macros named A remain. In the
    // last, abcd is broken off before its first vector, which leaves the seven of alike.
    const Step steps[] = {
        {"equal names, case and prefixes", alike, 7, false},
        {"a second file replaces the first",
         "PRIMITIVE abc UNDEFINED UNDEFINED .101\n"
         "PRIMITIVE ab UNDEFINED UNDEFINED .101\n",
         2, false},
        {"the macros before a building error",
         "PRIMITIVE A UNDEFINED UNDEFINED .101 PRIMITIVE A UNDEFINED UNDEFINED .101\n"
         "COMPOSITE a UNDEFINED UNDEFINED A 1 ab 1\n",
         2, true},
        {"a file that cannot be opened", "", 0, true},
        {"the macros before a syntax error", alike + "PRIMITIVE abcd UNDEFINED 7", 7, false},
    };
    // Asked after each step, whether or not the name was ever defined. Near misses are included:
    // other case, shorter and longer forms, the empty name and names with a blank.
    const std::vector<std::string> names = {"a", "ab",    "abc", "A",      "AB", "Ab", "abcd",
                                            "b", "a.b_0", "a.b", "a.b_00", "",   " a", "ab "};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        int loaded = -1;
        try {
            if (step.text.empty()) {
                loaded = controler.load("/nonexistent/macros.jtag");
            } else {
                loaded = load(step.text);
            }
        } catch (const EXCEPTION&) {
            loaded = -1;
        }
        EXPECT_EQ(loaded, step.throws ? -1 : step.loaded);
        for (const std::string& name : names) {
            EXPECT_EQ(controler.find_macro(name.c_str()),
                      firstInOrder(controler, step.loaded, name))
                << '"' << name << '"';
        }
    }
    // The bindings of load_macros come from the same look-up: the first of equal names, not
    // merely one of them.
    const MacroFile file(alike);
    // The entry with a null name ends the table.
    MACRO_BINDING table[] = {
        {0, "ab", nullptr}, {0, "abc", nullptr}, {0, "a", nullptr}, {0, nullptr, nullptr}};
    ASSERT_EQ(controler.load_macros(file.path(), table), 7);
    EXPECT_EQ(table[0].boundMacro, controler.get_macro(0));
    EXPECT_EQ(table[1].boundMacro, controler.get_macro(4));
    EXPECT_EQ(table[2].boundMacro, controler.get_macro(1));
}

TEST_F(Controler, LoadMacrosBindsUntilTheFirstUnknownName) {
    MacroFile file(exampleMacros);
    // A made-up address that is only compared, never followed; it shows whether an entry was
    // written.
    MACRO* const untouched = reinterpret_cast<MACRO*>(0x1234);
    MACRO_BINDING table[] = {{7, "scan4", nullptr},
                             {8, "nothere", untouched},
                             {9, "reset", untouched},
                             {0, nullptr, nullptr}};
    try {
        controler.load_macros(file.path(), table);
        FAIL() << "no error";
    } catch (const EXCEPTION& error) {
        EXPECT_STREQ(error.where(), "CONTROLER::load_macros");
        EXPECT_EQ(std::string(error.message()),
                  std::string("nothere is not defined in ") + file.path());
    }
    EXPECT_EQ(table[0].boundMacro, controler.find_macro("scan4"));
    // The entry that fails is set to null, while the one after it is never reached and keeps its
    // old pointer, even though reset exists.
    EXPECT_EQ(table[1].boundMacro, nullptr);
    EXPECT_EQ(table[2].boundMacro, untouched);
    EXPECT_EQ(table[0].tag, 7u);
    // Only the binding failed; the macros of the file stay loaded.
    EXPECT_NE(controler.find_macro("finish"), nullptr);

    MACRO_BINDING complete[] = {{0, "reset", nullptr}, {0, "idle", nullptr}, {0, nullptr, nullptr}};
    // The result counts the macros of the file, 6, not the 2 bindings.
    EXPECT_EQ(controler.load_macros(file.path(), complete), 6);
    EXPECT_EQ(complete[1].boundMacro, controler.find_macro("idle"));
}

TEST_F(Controler, RunChecksInOrder) {
    // In liar the TMS level is low, which takes the TAP from TEST_LOGIC_RESET to RUN_TEST_IDLE and
    // not to the SHIFT_DR it claims. In wander TMS is high, which keeps a reset TAP in
    // TEST_LOGIC_RESET.
    load(std::string(exampleMacros) +
         "PRIMITIVE liar TEST_LOGIC_RESET SHIFT_DR .101\n"
         "PRIMITIVE wander UNDEFINED UNDEFINED .011\n");
    const std::string place = "(CONTROLER::run_macro) ";
    EXPECT_EQ(run("idle", 0, 0),
              place + "Can not run macro idle now (tap controler must be reset)");
    // A macro starting in UNDEFINED runs from any state, and ending in UNDEFINED passes only
    // while nothing is known.
    EXPECT_EQ(run("wander", 0, 0), "");
    EXPECT_EQ(run("reset", 0, 0), "");
    EXPECT_EQ(controler.tapState, TEST_LOGIC_RESET);

    EXPECT_EQ(run("wander", 0, 0),
              place +
                  "Macro wander did not read the expected state (expected tapstate: UNDEFINED, "
                  "real tapstate: TEST_LOGIC_RESET)");
    EXPECT_EQ(run("liar", 0, 0),
              place +
                  "Macro liar did not read the expected state (expected tapstate: SHIFT_DR, real "
                  "tapstate: RUN_TEST_IDLE)");
    // The clocks of the failed run count: the next macro starts where they left the TAP.
    EXPECT_EQ(controler.tapState, RUN_TEST_IDLE);
    // Now the start state fits, so the buffer sizes are what stops the run, inputs before outputs.
    EXPECT_EQ(run("scan4", 3, 4),
              place + "Can not run macro scan4 now (expected inputs: 4, buffer inputs: 3)");
    EXPECT_EQ(run("scan4", 4, 5),
              place + "Can not run macro scan4 now (expected outputs: 4, buffer outputs: 5)");
    // A refused run leaves the state alone, so the same macro succeeds next with the right sizes.
    EXPECT_EQ(controler.tapState, RUN_TEST_IDLE);
    EXPECT_EQ(run("scan4", 4, 4), "");
}

TEST_F(Controler, Scan4ReadsTheLowBitsOfTheIdcode) {
    jtag_sim::Chain chain({jtag_sim::TapDevice(4, 0x1, 0x1234567B)});
    jtag_sim::attach(&chain);
    load(exampleMacros);
    // scan4 starts in RUN_TEST_IDLE, which takes both macros to reach. By the JTAG standard a
    // reset also selects the IDCODE register of a device that has one, so the scan reads it
    // without loading an instruction.
    ASSERT_EQ(run("reset", 0, 0), "");
    ASSERT_EQ(run("idle", 0, 0), "");
    BIT_BYTES in{1, 0, 1, 0};
    // Filled with 7, which no captured bit can be, so an element left unwritten would show.
    BIT_BYTES out(4, 7);
    controler.run_macro(controler.find_macro("scan4"), in, out);
    EXPECT_EQ(out, (BIT_BYTES{1, 1, 0, 1}));  // 0xB, least significant bit first
    EXPECT_EQ(chain.device(0).state(), jtag_sim::TapState::RunTestIdle);
    // The chain is a local object of this test, so the simulator must let go of it before it is
    // destroyed.
    jtag_sim::attach(nullptr);
}

}  // namespace

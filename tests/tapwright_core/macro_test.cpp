/*
 * Runs macros against a simulated port and checks both directions: the bytes written for each
 * clock and the output bits stored from the status reads. Tests build PRIMITIVE macros from single
 * clock steps, nest them in COMPOSITE macros with repeat counts, queue status bytes, run the
 * result and compare the recorded writes. Others check the state chain and the count limits as
 * calls are added. The last ones attach a chain of three simulated devices, which then supply the
 * data themselves. The simulator's state is shared, so the fixtures reset it before a test.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "tapwright/errors.h"

namespace {

using namespace step;

class Macro : public ::testing::Test {
protected:
    void SetUp() override { jtag_sim::reset(); }

    // Runs a macro with exactly-sized buffers and returns the stored output bits.
    BIT_BYTES run(MACRO& macro, const BIT_BYTES& inputBits) {
        // EXPECT rather than ASSERT, because a fatal assertion returns without a value and this
        // method has to return one.
        EXPECT_EQ(inputBits.size(), static_cast<std::size_t>(macro.inputs));
        // The filler 7 is neither 0 nor 1, so an output position that the run leaves unwritten
        // shows up in the comparison.
        BIT_BYTES outputBits(static_cast<std::size_t>(macro.outputs), 7);
        // Drops earlier accesses so that data_writes() covers this run only. Tests queue their
        // status bytes before calling run, so those have to survive this call.
        jtag_sim::clear_accesses();
        macro.run(controler, inputBits, outputBits);
        return outputBits;
    }

    TEST_CONTROLER controler;
};

// Each clock makes two writes, first with 0x02 clear, then with it set. 0x01 is TDI, 0x04 TMS and
// 0x20 the auxiliary line, while 0x10 is set in all the values. The first input bit, 1, gives 0x31
// and 0x33; the last, with TMS high, gives 0x35 and 0x37.
TEST_F(Macro, PrimitiveDrivesInputsAndStoresOutputsInOrder) {
    PRIMITIVE read4("read4", SHIFT_DR, EXIT1_DR);
    add_vectors(read4, repeated(3, input(AUX | CAPTURE)));
    read4.add_vector(input(TMS | AUX | CAPTURE));
    EXPECT_EQ(read4.inputs, 4);
    EXPECT_EQ(read4.outputs, 4);
    EXPECT_EQ(read4.startState, SHIFT_DR);
    EXPECT_EQ(read4.endState, EXIT1_DR);

    // Only 0x10 of a status byte counts as TDO: 0xEF has all the other bits set and is still
    // stored as 0.
    jtag_sim::queue_status({0x10, 0x00, 0xEF, 0x10});
    EXPECT_EQ(run(read4, bits("1101")), bits("1001"));
    // TDI follows the inputs, the auxiliary line is high throughout, TMS only on the last clock.
    EXPECT_EQ(data_writes(), (std::vector<int>{0x31, 0x33, 0x31, 0x33, 0x30, 0x32, 0x35, 0x37}));
}

TEST_F(Macro, OnlyAByteOfOneIsASetInputBit) {
    PRIMITIVE shift("shift", UNDEFINED, UNDEFINED);
    add_vectors(shift, {input(0), input(0), input(0)});
    // 2 is nonzero and 0xFF also has its low bit set, yet both clock out as TDI low, so neither a
    // truth test nor a mask with 1 would do in the engine.
    run(shift, BIT_BYTES{1, 2, 0xFF});
    EXPECT_EQ(data_writes(), (std::vector<int>{0x11, 0x13, 0x10, 0x12, 0x10, 0x12}));
}

TEST_F(Macro, ConstantVectorsDriveTheirLevels) {
    PRIMITIVE reset("reset", UNDEFINED, TEST_LOGIC_RESET);
    add_vectors(reset, repeated(5, constant(TDI | TMS | AUX)));
    EXPECT_EQ(reset.inputs, 0);
    EXPECT_EQ(reset.outputs, 0);
    run(reset, {});
    EXPECT_EQ(jtag_sim::accesses().size(), 10u) << "a clock without capture reads nothing";
    EXPECT_EQ(data_writes(),
              (std::vector<int>{0x35, 0x37, 0x35, 0x37, 0x35, 0x37, 0x35, 0x37, 0x35, 0x37}));
    EXPECT_EQ(controler.tapState, TEST_LOGIC_RESET);
}

TEST_F(Macro, LoopBackVectorsCountNoInputAndCaptureWhatTheyLoop) {
    PRIMITIVE loop("loop", UNDEFINED, UNDEFINED);
    add_vectors(loop, {loopback(AUX | CAPTURE), loopback(AUX | CAPTURE)});
    EXPECT_EQ(loop.inputs, 0);
    EXPECT_EQ(loop.outputs, 2);
    jtag_sim::queue_status({0x10, 0xEF});
    EXPECT_EQ(run(loop, {}), bits("10"));
    // A looped clock takes four writes instead of two. The first has TDI low and the other three
    // carry the sampled level, so status 0x10 gives 0x30, 0x31, 0x31, 0x33, while 0xEF keeps TDI
    // low throughout.
    EXPECT_EQ(data_writes(), (std::vector<int>{0x30, 0x31, 0x31, 0x33, 0x30, 0x30, 0x30, 0x32}));
}

TEST_F(Macro, CompositeKeepsBitOrderAcrossRepeats) {
    PRIMITIVE pair("pair", UNDEFINED, UNDEFINED);
    add_vectors(pair, {input(CAPTURE), input(0)});  // two inputs, one output
    PRIMITIVE sample("sample", UNDEFINED, UNDEFINED);
    add_vectors(sample, {constant(TDI | CAPTURE)});  // one output
    COMPOSITE scan("scan");
    scan.add_macro(&pair, 3);
    scan.add_macro(&sample, 1);
    scan.add_macro(&pair, 1);
    EXPECT_EQ(scan.inputs, 8);
    EXPECT_EQ(scan.outputs, 5);

    jtag_sim::queue_status({0x10, 0x00, 0x00, 0x10, 0x10});
    EXPECT_EQ(run(scan, bits("10011101")), bits("10011"));
    std::string tdi;
    const std::vector<int> writes = data_writes();
    // Takes the first write of each clock. The step of 2 is right only without loopback steps,
    // since those make four writes.
    for (std::size_t i = 0; i < writes.size(); i += 2) {
        tdi += (writes[i] & 1) != 0 ? '1' : '0';
    }
    EXPECT_EQ(tdi,
              "100111"
              "1"
              "01");  // pair x3, sample's constant TDI, pair
}

// Each clock of a run as a letter: the TDI level of a step that takes an input, B for a step
// with TMS high, C for one with the auxiliary line high.
std::string clockLetters() {
    std::string letters;
    const std::vector<int> writes = data_writes();
    for (std::size_t i = 0; i < writes.size(); i += 2) {
        const int value = writes[i];
        // TMS is tested first and the auxiliary line second. A step that takes an input must keep
        // both low, or a letter would hide its TDI level.
        letters += (value & 0x04) != 0 ? 'B' : (value & 0x20) != 0 ? 'C' : (value & 1) ? '1' : '0';
    }
    return letters;
}

TEST_F(Macro, NestedCompositesRunDepthFirstInCallOrder) {
    PRIMITIVE a("a", UNDEFINED, UNDEFINED);
    a.add_vector(input(CAPTURE));
    PRIMITIVE b("b", UNDEFINED, UNDEFINED);
    b.add_vector(constant(TMS));
    PRIMITIVE c("c", UNDEFINED, UNDEFINED);
    c.add_vector(constant(AUX));
    // An empty composite and repeat counts of zero are placed before, between and after real
    // calls, since neither may add a clock or end the walk early.
    COMPOSITE empty("empty");
    COMPOSITE inner("inner");
    inner.add_macro(&empty, 1);
    inner.add_macro(&a, 2);
    inner.add_macro(&empty, 3);
    inner.add_macro(&c, 0);
    inner.add_macro(&b, 1);
    COMPOSITE middle("middle");
    middle.add_macro(&inner, 2);
    middle.add_macro(&c, 1);
    middle.add_macro(&inner, 0);
    COMPOSITE outer("outer");
    outer.add_macro(&middle, 2);
    outer.add_macro(&b, 1);
    // inner takes 2 inputs, middle 2 x 2 = 4 and outer 2 x 4 = 8. Outputs come to the same, as
    // only a captures.
    ASSERT_EQ(outer.inputs, 8);
    ASSERT_EQ(outer.outputs, 8);

    jtag_sim::queue_status({0x10, 0x00, 0x00, 0x10, 0x10, 0x10, 0x00, 0x10});
    EXPECT_EQ(run(outer, bits("10110100")), bits("10011101"));
    // inner is a a b, middle is inner inner c, outer is middle middle b.
    EXPECT_EQ(clockLetters(),
              "10B11BC"
              "01B00BC"
              "B");
}

TEST_F(Macro, ZeroRepeatRunsNothingYetMovesTheEndState) {
    PRIMITIVE toShift("to_shift_dr", RUN_TEST_IDLE, SHIFT_DR);
    add_vectors(toShift, {input(TMS | AUX | CAPTURE), input(AUX), input(AUX)});
    PRIMITIVE idle("idle", TEST_LOGIC_RESET, RUN_TEST_IDLE);
    add_vectors(idle, {constant(TDI | AUX)});
    COMPOSITE composite("skip");
    // The call adds no clocks and no counts, but the chain check goes by the end state of the last
    // call added, whatever its repeat. Hence idle, which starts in TEST_LOGIC_RESET, is refused
    // below after SHIFT_DR.
    composite.add_macro(&toShift, 0);
    EXPECT_EQ(composite.endState, SHIFT_DR);
    EXPECT_EQ(composite.inputs, 0);
    EXPECT_EQ(composite.outputs, 0);
    run(composite, {});
    EXPECT_TRUE(jtag_sim::accesses().empty());
    EXPECT_THROW(composite.add_macro(&idle, 1), ERROR);
}

TEST_F(Macro, BrokenStateChainNamesBothAndChangesNothing) {
    PRIMITIVE idle("idle", TEST_LOGIC_RESET, RUN_TEST_IDLE);
    add_vectors(idle, {input(AUX)});
    PRIMITIVE read4("read4", SHIFT_DR, EXIT1_DR);
    add_vectors(read4, repeated(3, input(AUX | CAPTURE)));
    read4.add_vector(input(TMS | AUX | CAPTURE));
    COMPOSITE scan4("scan4");
    scan4.add_macro(&idle, 2);
    try {
        scan4.add_macro(&read4, 1);
        FAIL() << "the chain RUN_TEST_IDLE -> SHIFT_DR was accepted";
    } catch (const EXCEPTION& error) {
        EXPECT_STREQ(error.where(), "COMPOSITE::add_macro");
        EXPECT_STREQ(error.message(), "Can not add read4 to COMPOSITE: scan4");
    }
    // The check has to come before any member changes; read4 would otherwise leave 6 inputs, 4
    // outputs or the end state EXIT1_DR behind.
    EXPECT_EQ(scan4.calls.size(), 1u);
    EXPECT_EQ(scan4.inputs, 2);
    EXPECT_EQ(scan4.outputs, 0);
    EXPECT_EQ(scan4.endState, RUN_TEST_IDLE);
}

TEST_F(Macro, ChainChecksApplyOnlyBetweenKnownStates) {
    PRIMITIVE anywhere("anywhere", UNDEFINED, UNDEFINED);
    PRIMITIVE fromReset("from_reset", TEST_LOGIC_RESET, RUN_TEST_IDLE);
    PRIMITIVE fromShift("from_shift", SHIFT_DR, EXIT1_DR);
    COMPOSITE composite("c");
    EXPECT_NO_THROW(composite.add_macro(&fromShift, 1)) << "the first call is never checked";
    EXPECT_NO_THROW(composite.add_macro(&anywhere, 1)) << "an UNDEFINED start fits anywhere";
    EXPECT_EQ(composite.endState, UNDEFINED);
    EXPECT_NO_THROW(composite.add_macro(&fromReset, 1)) << "nothing to check after UNDEFINED";
    EXPECT_EQ(composite.endState, RUN_TEST_IDLE);
    // The start state is not taken over from the first call, although fromShift starts in
    // SHIFT_DR. define sets it, along with the name and the end state.
    EXPECT_EQ(composite.startState, UNDEFINED);

    composite.define("renamed", RUN_TEST_IDLE, PAUSE_DR);
    EXPECT_STREQ(composite.name, "renamed");
    EXPECT_EQ(composite.startState, RUN_TEST_IDLE);
    EXPECT_EQ(composite.endState, PAUSE_DR);
}

TEST_F(Macro, CallsWhoseCountsLeave32BitsAreRejected) {
    PRIMITIVE twoIn("two_in", UNDEFINED, UNDEFINED);
    add_vectors(twoIn, {input(0), input(0)});
    PRIMITIVE oneOut("one_out", UNDEFINED, UNDEFINED);
    add_vectors(oneOut, {constant(CAPTURE)});

    // Counts are signed 32-bit, so 0x7FFFFFFF is the largest. The macros are only added, never
    // run, which keeps such repeats cheap. In the last case 2 x 0x80000000 is 0x100000000, whose
    // low 32 bits are 0: a 32-bit sum would stay at 2 and look valid.
    const struct {
        MACRO* first;
        uint32_t firstRepeat;
        MACRO* added;
        uint32_t addedRepeat;
        bool accepted;
    } cases[] = {
        {&twoIn, 0x3FFFFFFF, &oneOut, 0xFFFFFFFF, false},  // outputs alone overflow
        {&twoIn, 0x40000000, &oneOut, 1, false},           // inputs overflow on the first call
        {&oneOut, 0x7FFFFFFE, &oneOut, 1, true},           // exactly the largest count
        {&oneOut, 0x7FFFFFFF, &oneOut, 1, false},          // the sum overflows
        {&twoIn, 1, &twoIn, 0x80000000, false},            // a product that wraps to 2
    };
    for (const auto& c : cases) {
        COMPOSITE composite("big");
        bool firstAccepted = true;
        try {
            composite.add_macro(c.first, c.firstRepeat);
        } catch (const EXCEPTION&) {
            firstAccepted = false;
        }
        // Taken after the first call, so that a refused second call can be shown to leave all
        // three as they were.
        const int32_t inputs = composite.inputs;
        const int32_t outputs = composite.outputs;
        const std::size_t calls = composite.calls.size();
        bool accepted = firstAccepted;
        if (firstAccepted) {
            try {
                composite.add_macro(c.added, c.addedRepeat);
            } catch (const EXCEPTION& error) {
                accepted = false;
                EXPECT_STREQ(error.where(), "COMPOSITE::add_macro");
                EXPECT_EQ(composite.inputs, inputs);
                EXPECT_EQ(composite.outputs, outputs);
                EXPECT_EQ(composite.calls.size(), calls);
            }
        }
        EXPECT_EQ(accepted, c.accepted) << c.first->name << " x" << c.firstRepeat << ", "
                                        << c.added->name << " x" << c.addedRepeat;
        EXPECT_GE(composite.inputs, 0);
        EXPECT_GE(composite.outputs, 0);
    }
}

// The instruction of each device of the simulated chain: TDI reaches device 0 first.
struct ChainCase {
    const char* what;
    std::size_t target;
};

void PrintTo(const ChainCase& c, std::ostream* out) {
    *out << c.what;
}

class ChainRun : public ::testing::TestWithParam<ChainCase> {
protected:
    void SetUp() override { jtag_sim::reset(); }
};

// The macro carries bits for the target alone; the controler has to supply those for the other two
// devices from the lengths it is told. With the middle target, 6 instruction bits belong to the
// device before and 4 to the one after, around the macro's own 5.
TEST_P(ChainRun, PrimitiveReadsTheTargetsIdcode) {
    const uint32_t idcodes[] = {0x0BA00477, 0x1598D093, 0x2A5C0F71};
    const unsigned irLengths[] = {4, 5, 6};
    const uint32_t idcodeInstructions[] = {0xE, 0x06, 0x09};
    jtag_sim::Chain chain({{irLengths[0], idcodeInstructions[0], idcodes[0]},
                           {irLengths[1], idcodeInstructions[1], idcodes[1]},
                           {irLengths[2], idcodeInstructions[2], idcodes[2]}});
    jtag_sim::attach(&chain);

    const std::size_t target = GetParam().target;
    TEST_CONTROLER controler;
    // Bits shifted before the target's travel past it, to the devices nearer TDO.
    for (std::size_t d = target + 1; d < 3; ++d) {
        controler.add_device_before(static_cast<int32_t>(irLengths[d]));
    }
    for (std::size_t d = 0; d < target; ++d) {
        controler.add_device_after(static_cast<int32_t>(irLengths[d]));
    }

    PRIMITIVE readId("read_id", UNDEFINED, RUN_TEST_IDLE);
    // Five high clocks reach reset from whatever state, so the macro can start UNDEFINED. The
    // second group then passes RUN_TEST_IDLE, SELECT_DR_SCAN, SELECT_IR_SCAN and CAPTURE_IR.
    add_vectors(readId, clocks("11111"
                               "01100"));  // reset, to SHIFT_IR
    // One bit fewer than the register length, because the last bit is shifted by the same clock
    // that leaves SHIFT_IR.
    add_vectors(readId, repeated(irLengths[target] - 1, input(AUX)));
    readId.add_vector(input(TMS | AUX));  // last instruction bit, to EXIT1_IR
    add_vectors(readId, clocks("1100"));  // UPDATE_IR, to SHIFT_DR
    add_vectors(readId, repeated(31, constant(TDI | AUX | CAPTURE)));
    readId.add_vector(constant(TDI | TMS | AUX | CAPTURE));  // last IDCODE bit
    add_vectors(readId, clocks("10"));                       // UPDATE_DR, RUN_TEST_IDLE
    ASSERT_EQ(readId.inputs, static_cast<int32_t>(irLengths[target]));
    ASSERT_EQ(readId.outputs, 32);

    BIT_BYTES instruction;
    for (unsigned i = 0; i < irLengths[target]; ++i) {
        // Lowest bit first, the order in which the register shifts: 0x06 in 5 bits becomes 0, 1,
        // 1, 0, 0.
        instruction.push_back((idcodeInstructions[target] >> i) & 1);
    }
    BIT_BYTES idcode(32, 7);
    readId.run(controler, instruction, idcode);

    uint32_t value = 0;
    for (std::size_t i = 0; i < idcode.size(); ++i) {
        ASSERT_LE(idcode[i], 1) << "bit " << i;
        value |= uint32_t{idcode[i]} << i;
    }
    EXPECT_EQ(value, idcodes[target]);
    EXPECT_EQ(controler.tapState, RUN_TEST_IDLE);
    for (std::size_t d = 0; d < 3; ++d) {
        EXPECT_EQ(chain.device(d).state(), jtag_sim::TapState::RunTestIdle);
        EXPECT_EQ(chain.device(d).instruction(),
                  d == target ? idcodeInstructions[d] : chain.device(d).bypass_instruction())
            << "device " << d;
    }
}

// The controler is told of no other devices here, so the macro itself carries all 4 + 5 + 6 = 15
// instruction bits of the chain.
TEST_F(Macro, BypassedDevicesDelayTheDataByOneBitEach) {
    jtag_sim::Chain chain({{4, 0x1, 0x11111111}, {5, 0x1, 0x22222223}, {6, 0x1, 0x33333335}});
    jtag_sim::attach(&chain);
    PRIMITIVE scan("scan", UNDEFINED, RUN_TEST_IDLE);
    add_vectors(scan, clocks("11111"
                             "01100"));  // reset, to SHIFT_IR
    // BYPASS (all ones) into every device, the last bit with TMS high; then to SHIFT_DR.
    add_vectors(scan, clocks(std::string(4 + 5 + 6 - 1, '0') + "11100"));
    // Eleven data bits in all, the last with TMS high. Each bypass register loads 0 in CAPTURE_DR,
    // hence the three leading zeros; the final three inputs, 111, are still inside the chain when
    // shifting ends.
    add_vectors(scan, repeated(10, input(AUX | CAPTURE)));
    scan.add_vector(input(TMS | AUX | CAPTURE));
    add_vectors(scan, clocks("10"));

    // Three captured bypass bits come first, then the data that went in three clocks earlier.
    EXPECT_EQ(run(scan, bits("10110010111")), bits("000"
                                                   "10110010"));
    for (std::size_t d = 0; d < 3; ++d) {
        EXPECT_EQ(chain.device(d).instruction(), chain.device(d).bypass_instruction());
    }
    EXPECT_EQ(controler.tapState, RUN_TEST_IDLE);
}

INSTANTIATE_TEST_SUITE_P(ThreeDevices, ChainRun,
                         ::testing::Values(ChainCase{"nearest_tdi", 0}, ChainCase{"middle", 1},
                                           ChainCase{"nearest_tdo", 2}),
                         case_name<ChainCase>);

}  // namespace

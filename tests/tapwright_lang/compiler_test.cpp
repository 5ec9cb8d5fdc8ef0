/*
 * Compiles short macro texts with P_compile and checks three results: the macros left in the
 * caller's list, the text on standard error, and the exception thrown. compile turns a text into a
 * file, runs P_compile on it and stores the outcome in a Compiled, which owns the macros;
 * compileError does the same where an EXCEPTION is expected. Two kinds of failure are kept apart:
 * a syntax error returns normally and leaves a report, while a building error throws and reports
 * nothing. In both, the macros completed before the error stay in the list. Tables of cases drive
 * the vector, syntax and building tests.
 */
#include <dirent.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "macro_file.h"
#include "tapwright/building_actions.h"
#include "tapwright/errors.h"
#include "tapwright/macro.h"

namespace {

using tapwright_test::MacroFile;

// Keeps the list's order, so one comparison with the expected names checks count, order and
// spelling together.
std::vector<std::string> names(const std::vector<MACRO*>& macros) {
    std::vector<std::string> result;
    for (const MACRO* macro : macros) {
        result.push_back(macro->name);
    }
    return result;
}

// Owns the macros that P_compile put in the list. Because the list is filled through a reference,
// it also holds the macros finished before an exception, and the destructor frees those too.
struct Compiled {
    std::vector<MACRO*> macros;
    std::string report;  // standard error

    // Has to be spelled out: declaring the copy constructor, even as deleted, stops the language
    // from supplying a default constructor.
    Compiled() = default;
    // A copy would hold the same pointers, and both destructors would delete them.
    Compiled(const Compiled&) = delete;
    ~Compiled() {
        for (MACRO* macro : macros) {
            delete macro;
        }
    }
};

// Fills a result of the caller's instead of returning one, because after an exception the caller
// still needs the macros and the report gathered so far.
void compile(const std::string& text, Compiled& result) {
    const MacroFile file(text);
    // Both streams are captured, but only standard error is kept. Standard output receives stray
    // characters, such as the comma and semicolon of one syntax case, which would otherwise mix
    // with the test's own output.
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    try {
        P_compile(file.path(), result.macros);
    } catch (...) {
        // Both captures must end before the exception leaves: googletest allows one capture per
        // stream at a time, so the next call of compile would abort the program.
        testing::internal::GetCapturedStdout();
        result.report = testing::internal::GetCapturedStderr();
        // Passes on the same exception object, so callers can still catch it as an EXCEPTION and
        // read where() and message().
        throw;
    }
    testing::internal::GetCapturedStdout();
    result.report = testing::internal::GetCapturedStderr();
}

// Runs compile expecting an ERROR; returns "(where) message".
std::string compileError(const std::string& text, Compiled& result) {
    try {
        compile(text, result);
    } catch (const EXCEPTION& error) {
        return std::string("(") + error.where() + ") " + error.message();
    }
    // Reached only when compile returned normally. ADD_FAILURE records the failure and goes on,
    // whereas FAIL would return without a value, which a function returning a string cannot do.
    ADD_FAILURE() << "no error for: " << text;
    return "";
}

// The count includes the entries "." and ".." and the descriptor that opendir itself holds. These
// extras are the same at each call, so the number is useful only when compared with that of
// another call.
int openDescriptors() {
    int count = 0;
    DIR* directory = opendir("/proc/self/fd");
    while (readdir(directory) != nullptr) {
        ++count;
    }
    closedir(directory);
    return count;
}

TEST(Compiler, ExampleFileCompilesToItsSixMacros) {
    Compiled result;
    compile(tapwright_test::exampleMacros, result);
    EXPECT_EQ(result.report, "");

    struct Expected {
        const char* name;
        int inputs, outputs;
        TAP_STATE start, end;
    };
    const Expected expected[] = {
        {"reset", 0, 0, UNDEFINED, TEST_LOGIC_RESET},
        {"idle", 0, 0, TEST_LOGIC_RESET, RUN_TEST_IDLE},
        {"to_shift_dr", 0, 0, RUN_TEST_IDLE, SHIFT_DR},
        {"read4", 4, 4, SHIFT_DR, EXIT1_DR},
        {"finish", 0, 0, EXIT1_DR, RUN_TEST_IDLE},
        {"scan4", 4, 4, RUN_TEST_IDLE, RUN_TEST_IDLE},
    };
    // An assertion that ends the test, since the loop and the fixed index 5 below would otherwise
    // read past a shorter list.
    ASSERT_EQ(result.macros.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(expected[i].name);
        const MACRO& macro = *result.macros[i];
        EXPECT_STREQ(macro.name, expected[i].name);
        EXPECT_EQ(macro.inputs, expected[i].inputs);
        EXPECT_EQ(macro.outputs, expected[i].outputs);
        EXPECT_EQ(macro.startState, expected[i].start);
        EXPECT_EQ(macro.endState, expected[i].end);
    }
    // A null result means that scan4 was built as some other kind of macro than a COMPOSITE.
    const auto* scan4 = dynamic_cast<const COMPOSITE*>(result.macros[5]);
    ASSERT_NE(scan4, nullptr);
    ASSERT_EQ(scan4->calls.size(), 3u);
    // Compared as pointers: a call must refer to the loaded macro itself, not to an equal one. The
    // three calls form a chain, to_shift_dr ending in SHIFT_DR where read4 starts, and read4
    // ending in EXIT1_DR where finish starts. The 4 inputs and 4 outputs of scan4 are those of
    // read4, as its neighbours have none.
    EXPECT_EQ(scan4->calls[0].macro, result.macros[2]);
    EXPECT_EQ(scan4->calls[1].macro, result.macros[3]);
    EXPECT_EQ(scan4->calls[2].macro, result.macros[4]);
}

// A word and the vector it must give. The characters set, by position, capture, TDI, TMS and aux.
// A capital X captures in the first place and takes TDI from the input in the second; a small x
// does neither.
struct VectorCase {
    const char* word;
    bool capture;
    TDI_SOURCE source;
    bool tdi, tms, aux;
};

class VectorWords : public testing::TestWithParam<VectorCase> {};

TEST_P(VectorWords, BecomeTheirVector) {
    const VectorCase& c = GetParam();
    Compiled result;
    // The word is the last of the text, so the end of the file completes the definition.
    compile(std::string("PRIMITIVE p UNDEFINED UNDEFINED ") + c.word, result);
    ASSERT_EQ(result.macros.size(), 1u);
    // The cast to a reference throws std::bad_cast when the macro is no PRIMITIVE, which fails the
    // test without a separate null check.
    const auto& vectors = dynamic_cast<const PRIMITIVE&>(*result.macros[0]).vectors;
    ASSERT_EQ(vectors.size(), 1u);
    EXPECT_EQ(vectors[0].capture, c.capture);
    EXPECT_EQ(vectors[0].tdiSource, c.source);
    EXPECT_EQ(vectors[0].tdi, c.tdi);
    EXPECT_EQ(vectors[0].tms, c.tms);
    EXPECT_EQ(vectors[0].aux, c.aux);
}

// In "X.11" the dot after a capturing X gives TDI_LOOPBACK, while in "0a.b" the characters a, dot
// and b count as high levels for TDI, TMS and aux. "X0001111" shows that characters after the
// fourth have no effect: its aux stays low.
INSTANTIATE_TEST_SUITE_P(
    Compiler, VectorWords,
    testing::Values(VectorCase{"XX01", true, TDI_INPUT, true, false, true},
                    VectorCase{"X.11", true, TDI_LOOPBACK, true, true, true},
                    VectorCase{"x101", false, TDI_CONSTANT, true, false, true},
                    VectorCase{".101", false, TDI_CONSTANT, true, false, true},
                    VectorCase{"0a.b", false, TDI_CONSTANT, true, true, true},
                    VectorCase{"xx00", false, TDI_CONSTANT, true, false, false},
                    VectorCase{"X0001111", true, TDI_CONSTANT, false, false, false},
                    // Missing characters of a short word are low levels.
                    VectorCase{"X", true, TDI_CONSTANT, false, false, false},
                    VectorCase{"_X", false, TDI_INPUT, true, false, false},
                    VectorCase{"X.1", true, TDI_LOOPBACK, true, true, false}),
    [](const testing::TestParamInfo<VectorCase>& info) {
        // A test name may hold only letters, digits and underscores, so words such as "X.11"
        // cannot serve and the index is used.
        return "word" + std::to_string(info.index);
    });

TEST(Compiler, PrimitiveCountsItsInputsAndOutputs) {
    Compiled result;
    // One word can count on both sides. Inputs come from XX01, .X00 and 0X11, outputs from XX01,
    // X.11 and X011, which makes 3 of each.
    compile("PRIMITIVE p UNDEFINED UNDEFINED XX01 X.11 .X00 X011 0X11", result);
    ASSERT_EQ(result.macros.size(), 1u);
    EXPECT_EQ(result.macros[0]->inputs, 3);
    EXPECT_EQ(result.macros[0]->outputs, 3);
}

// loaded lists the macros that must survive the error, and report is the whole text expected on
// standard error, empty when there is no error.
struct SyntaxCase {
    const char* name;
    const char* text;
    std::vector<std::string> loaded;
    std::string report;
};

// Found by googletest through the namespace of SyntaxCase, so it must stay in the same one; a
// failing case is then printed by its name instead of as raw bytes.
void PrintTo(const SyntaxCase& c, std::ostream* out) {
    *out << c.name;
}

// The complete output for a single error: compilation ends at the first one, so a case never
// expects two of these.
std::string report(const std::string& line) {
    return "\n\nparse error: " + line + "\n\nEnd compilation...\n\n";
}

class SyntaxErrors : public testing::TestWithParam<SyntaxCase> {};

TEST_P(SyntaxErrors, ReportOnStandardErrorAndKeepCompletedMacros) {
    const SyntaxCase& c = GetParam();
    Compiled result;
    // Must return normally even for faulty text; an exception here would escape and fail the test.
    compile(c.text, result);
    EXPECT_EQ(names(result.macros), c.loaded);
    EXPECT_EQ(result.report, c.report);
}

const SyntaxCase syntaxCases[] = {
    {"NumberCompletesThePrimitive",
     "PRIMITIVE p UNDEFINED RUN_TEST_IDLE .101 5",
     {"p"},
     report("line 1 -- unexpected keyword \"5\".")},
    {"EndAfterTheStates",
     "PRIMITIVE p UNDEFINED RUN_TEST_IDLE",
     {},
     report("line 1 -- unexpected symbol \"RUN_TEST_IDLE\".")},
    {"KeywordAloneIsEof", "PRIMITIVE", {}, report("line 1 -- unexpected eof.")},
    {"TwoKeywordsIsEof", "\nPRIMITIVE COMPOSITE", {}, report("line 2 -- unexpected eof.")},
    {"DigitsOnlyVectorAfterAVector",
     "PRIMITIVE p UNDEFINED UNDEFINED .101\n0011",
     {"p"},
     report("line 2 -- unexpected keyword \"0011\".")},
    {"DigitsOnlyFirstVector",
     "PRIMITIVE p UNDEFINED UNDEFINED 0011 .101",
     {},
     report("line 1 -- unexpected keyword \"0011\".")},
    {"KeywordAfterCompletedDefinitionNamesTheLastWord",
     "PRIMITIVE p A B .101 COMPOSITE COMPOSITE",
     {"p"},
     report("line 1 -- unexpected symbol \".101\".")},
    {"BasedLiteralEndsThePrimitive",
     "PRIMITIVE p A B .101 4'b1",
     {"p"},
     report("line 1 -- unexpected symbol \"4'b1\".")},
    {"NumberCompletesTheComposite",
     "PRIMITIVE p UNDEFINED UNDEFINED .101\nCOMPOSITE c UNDEFINED UNDEFINED p 2 7",
     {"p", "c"},
     report("line 2 -- unexpected keyword \"7\".")},
    {"PairWithoutCount",
     "PRIMITIVE p UNDEFINED UNDEFINED .101\nCOMPOSITE c UNDEFINED UNDEFINED p 1 p\nPRIMITIVE",
     {"p"},
     report("line 3 -- unexpected symbol \"p\".")},
    {"WordBetweenDefinitionsAfterComments",
     "// one\n/* two\n*/\nstray",
     {},
     report("line 4 -- unexpected symbol \"stray\".")},
    {"EmptyFile", "", {}, ""},
    {"OnlyBlanksCommentsAndStrays", "  \n// c\n/* d */ , ; N L\n", {}, ""},
};

INSTANTIATE_TEST_SUITE_P(Compiler, SyntaxErrors, testing::ValuesIn(syntaxCases),
                         [](const testing::TestParamInfo<SyntaxCase>& info) {
                             // The case name becomes part of the test's name, so it must be unique
                             // in the table and made of letters, digits or underscores.
                             return std::string(info.param.name);
                         });

// The first load ends with words and a number already read. The second reads only a keyword, so a
// last word kept between loads would appear in its report in place of eof.
TEST(Compiler, EofReportForgetsWordsOfAnEarlierLoad) {
    Compiled first;
    compile("some words 12", first);
    Compiled second;
    compile("PRIMITIVE", second);
    EXPECT_EQ(second.report, report("line 1 -- unexpected eof."));
}

// error is in the form that compileError returns, with the place in brackets before the message.
struct BuildErrorCase {
    const char* name;
    const char* text;
    std::vector<std::string> loaded;
    const char* error;
};

void PrintTo(const BuildErrorCase& c, std::ostream* out) {
    *out << c.name;
}

class BuildErrors : public testing::TestWithParam<BuildErrorCase> {};

TEST_P(BuildErrors, ThrowAndKeepEarlierMacros) {
    const BuildErrorCase& c = GetParam();
    Compiled result;
    EXPECT_EQ(compileError(c.text, result), c.error);
    EXPECT_EQ(names(result.macros), c.loaded);
    EXPECT_EQ(result.report, "");
}

// A call is looked up while its composite is being built, among the macros completed so far. So b
// on the third line is too late for c on the second, and a composite cannot find itself. In
// BrokenStateChain both names are found, but x ends in SHIFT_DR and y starts in RUN_TEST_IDLE, so
// y cannot follow.
const BuildErrorCase buildErrorCases[] = {
    {"CallOfALaterMacro",
     "PRIMITIVE a UNDEFINED UNDEFINED .101\n"
     "COMPOSITE c UNDEFINED UNDEFINED a 1 b 1\n"
     "PRIMITIVE b UNDEFINED UNDEFINED .101\n",
     {"a"},
     "(P_buildComposite) Can not find macro: b to build composite"},
    {"FirstCallOfAnUnknownMacro",
     "PRIMITIVE a UNDEFINED UNDEFINED .101 COMPOSITE c UNDEFINED UNDEFINED zz 1",
     {"a"},
     "(P_buildComposite) Can not find macro: zz to build composite"},
    {"CallIsCaseSensitive",
     "PRIMITIVE read4 UNDEFINED UNDEFINED .101\nCOMPOSITE c UNDEFINED UNDEFINED READ4 1",
     {"read4"},
     "(P_buildComposite) Can not find macro: READ4 to build composite"},
    {"CompositeCallingItself",
     "COMPOSITE c UNDEFINED UNDEFINED c 1",
     {},
     "(P_buildComposite) Can not find macro: c to build composite"},
    {"BrokenStateChain",
     "PRIMITIVE x RUN_TEST_IDLE SHIFT_DR .101\n"
     "PRIMITIVE y RUN_TEST_IDLE RUN_TEST_IDLE .101\n"
     "COMPOSITE c RUN_TEST_IDLE RUN_TEST_IDLE x 1 y 1\n",
     {"x", "y"},
     "(COMPOSITE::add_macro) Can not add y to COMPOSITE: c"},
};

INSTANTIATE_TEST_SUITE_P(Compiler, BuildErrors, testing::ValuesIn(buildErrorCases),
                         [](const testing::TestParamInfo<BuildErrorCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(Compiler, CallsFindTheFirstEarlierMacroOfTheirName) {
    Compiled result;
    compile(
        "PRIMITIVE p UNDEFINED UNDEFINED XX00\n"
        "PRIMITIVE p UNDEFINED UNDEFINED .101\n"
        "COMPOSITE p UNDEFINED UNDEFINED p 3 p 0\n"
        "COMPOSITE q UNDEFINED UNDEFINED p 2\n",
        result);
    // Three macros may share the name p; a repeated name is no error and replaces nothing.
    ASSERT_EQ(names(result.macros), (std::vector<std::string>{"p", "p", "p", "q"}));
    const auto& composite = dynamic_cast<const COMPOSITE&>(*result.macros[2]);
    ASSERT_EQ(composite.calls.size(), 2u);
    EXPECT_EQ(composite.calls[0].macro, result.macros[0]);
    EXPECT_EQ(composite.calls[0].repeat, 3u);
    EXPECT_EQ(composite.calls[1].repeat, 0u);
    // The first p has one input (XX00), so 3 repeats and 0 repeats give 3 + 0 = 3. The second p
    // has none and would have given 0.
    EXPECT_EQ(composite.inputs, 3);
    const auto& q = dynamic_cast<const COMPOSITE&>(*result.macros[3]);
    EXPECT_EQ(q.calls[0].macro, result.macros[0]);
}

TEST(Compiler, CallsNeverFindAMacroOfAnEarlierLoad) {
    // The same list filled again, as the controller's next load does: first emptied, then given
    // more macros than the earlier load left in it before the call.
    const char* earlier[] = {
        "PRIMITIVE a UNDEFINED UNDEFINED .101",
        "PRIMITIVE a UNDEFINED UNDEFINED .101 COMPOSITE c UNDEFINED UNDEFINED zz 1",
    };
    // The first text ends normally and the second by an exception, so both ways out of a load are
    // checked for leftovers.
    for (const char* text : earlier) {
        SCOPED_TRACE(text);
        Compiled result;
        try {
            compile(text, result);
        } catch (const EXCEPTION&) {
        }
        ASSERT_EQ(names(result.macros), std::vector<std::string>{"a"});
        for (MACRO* macro : result.macros) {
            delete macro;
        }
        // The macros have just been deleted; pointers left in the list would be deleted again by
        // the destructor of result.
        result.macros.clear();
        // x is found and a is not, although a was loaded before. A look-up that remembered the
        // earlier load would yield a deleted macro.
        EXPECT_EQ(compileError("PRIMITIVE x UNDEFINED UNDEFINED .101\n"
                               "PRIMITIVE y UNDEFINED UNDEFINED .101\n"
                               "COMPOSITE d UNDEFINED UNDEFINED x 1 a 1",
                               result),
                  "(P_buildComposite) Can not find macro: a to build composite");
        EXPECT_EQ(names(result.macros), (std::vector<std::string>{"x", "y"}));
    }
}

TEST(Compiler, NamesOfAnyLengthStayIntact) {
    // The two long names differ only in a final "2", so cutting them at any shorter length would
    // make them equal. Short names before, between and after them show whether a long one damages
    // its neighbours.
    const std::string longName(100000, 'n');
    std::string text;
    for (const std::string& name :
         {std::string("a"), longName, std::string("b"), longName + "2", std::string(200, 'c')}) {
        text += "PRIMITIVE " + name + " UNDEFINED UNDEFINED .101\n";
    }
    Compiled result;
    compile(text, result);
    EXPECT_EQ(names(result.macros), (std::vector<std::string>{"a", longName, "b", longName + "2",
                                                              std::string(200, 'c')}));
}

TEST(Compiler, UnknownStateNamesAreUndefined) {
    Compiled result;
    // State names are matched with their case, so run_test_idle is unknown, and a tab separates
    // words as a space does. The composite is accepted although its first call starts in
    // UNDEFINED.
    compile("PRIMITIVE p run_test_idle SHIFT_DR\t.101 COMPOSITE c SHIFT_IR nowhere p 1", result);
    ASSERT_EQ(result.macros.size(), 2u);
    EXPECT_EQ(result.macros[0]->startState, UNDEFINED);
    EXPECT_EQ(result.macros[0]->endState, SHIFT_DR);
    EXPECT_EQ(result.macros[1]->startState, SHIFT_IR);
    EXPECT_EQ(result.macros[1]->endState, UNDEFINED);
}

TEST(Compiler, UnopenableFileIsReportedWithItsPathUnchanged) {
    // A missing file, and a directory, which must not reach the scanner (its read error is fatal).
    for (const std::string& path : {testing::TempDir() + "100%d/none%s.jtag", testing::TempDir()}) {
        Compiled result;
        try {
            P_compile(path.c_str(), result.macros);
            ADD_FAILURE() << "no error for " << path;
        } catch (const EXCEPTION& error) {
            // The place carries the reason and the message carries only the path, so the two
            // joined read "(Can not open) path".
            EXPECT_STREQ(error.where(), "Can not open");
            EXPECT_EQ(error.message(), path);
        }
        EXPECT_TRUE(result.macros.empty());
    }
}

TEST(Compiler, TheFileIsClosedOnEveryOutcome) {
    const int before = openDescriptors();
    // One text for each outcome: success, a syntax error and a building error.
    const char* texts[] = {
        tapwright_test::exampleMacros,
        "PRIMITIVE p UNDEFINED UNDEFINED .101 5",
        "COMPOSITE c UNDEFINED UNDEFINED missing 1",
    };
    for (const char* text : texts) {
        Compiled result;
        try {
            compile(text, result);
        } catch (const EXCEPTION&) {
        }
        // compile has ended its captures and destroyed its MacroFile by now, also after an
        // exception, so a higher count points to a file that P_compile left open.
        EXPECT_EQ(openDescriptors(), before) << text;
    }
}

}  // namespace

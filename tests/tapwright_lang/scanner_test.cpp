/*
 * Feeds text to the macro scanner through temporary streams and checks the tokens, the characters
 * echoed to standard output, the line numbers and the way the process ends when reading fails.
 * Most tests go through scan(), which restarts the scanner on a new stream, pulls tokens until
 * kind 0 and lets describe() turn each into a string that is easy to compare. The scanner reports
 * through shared variables such as tokenValue and lineNumber, so these must be read before the
 * next P_nextToken. A test that calls P_nextToken itself also has to free the text of a word,
 * which describe() otherwise does.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "macro_grammar.hpp"
#include "tapwright/macro_scanner.h"

namespace {

// Every token of text as "KIND(value)@line", and what the scanner wrote to standard output.
struct Scan {
    std::vector<std::string> tokens;
    std::string echoed;
};

// The caller closes the stream, which also deletes the temporary file. Writing by size keeps NUL
// bytes in the text, and without the rewind reading would start behind the last byte written.
std::FILE* fileWith(const std::string& text) {
    std::FILE* file = std::tmpfile();
    std::fwrite(text.data(), 1, text.size(), file);
    std::rewind(file);
    return file;
}

// Uses up the current token: a word's or based literal's text is freed here, so call it just once
// per token and before the next P_nextToken. An unexpected kind becomes "?" and its number, so it
// shows up as a mismatch in the compared list.
std::string describe(int kind) {
    switch (kind) {
        case TOK_PRIMITIVE:
            return "PRIMITIVE";
        case TOK_COMPOSITE:
            return "COMPOSITE";
        case TOK_NUMBER:
            return "NUMBER(" + std::to_string(tokenValue.number) + ")";
        case TOK_WORD:
        case TOK_BASED: {
            // Copied first, because the result is built after the scanner's text has been freed.
            const std::string text = tokenValue.text;
            std::free(tokenValue.text);
            return (kind == TOK_WORD ? "WORD(" : "BASED(") + text + ")";
        }
        default:
            return "?" + std::to_string(kind);
    }
}

Scan scan(const std::string& text, bool withLines = false) {
    std::FILE* file = fileWith(text);
    P_restartScanner(file);
    Scan result;
    // The capture lasts until after the extra call at the end of input, so anything echoed there
    // would show up in the result too.
    testing::internal::CaptureStdout();
    for (int kind = P_nextToken(); kind != 0; kind = P_nextToken()) {
        std::string token = describe(kind);
        if (withLines) {
            token += "@" + std::to_string(lineNumber);
        }
        result.tokens.push_back(token);
    }
    // The end of input stays the end of input.
    EXPECT_EQ(P_nextToken(), 0);
    result.echoed = testing::internal::GetCapturedStdout();
    std::fclose(file);
    return result;
}

// The text is a std::string rather than a C string so that a case can hold a NUL byte.
struct ScanCase {
    const char* name;
    std::string text;
    std::vector<std::string> tokens;
    std::string echoed;
};

// GoogleTest finds this by its argument type and shows the case's name in messages instead of the
// raw bytes of the struct.
void PrintTo(const ScanCase& c, std::ostream* out) {
    *out << c.name;
}

class ScannerCases : public testing::TestWithParam<ScanCase> {};

TEST_P(ScannerCases, TokensAndEcho) {
    const ScanCase& c = GetParam();
    const Scan result = scan(c.text);
    EXPECT_EQ(result.tokens, c.tokens);
    EXPECT_EQ(result.echoed, c.echoed);
}

// Capital L and N count as blanks as well as letters, and the longest match decides. In "x LOAD"
// the blank run " L" wins and leaves OAD; at a line start the word LOAD (4) beats the blank L (1);
// for a lone N both match one character and the blank wins. A based literal without a valid first
// digit falls apart: 4'dx gives the number 4, an echoed apostrophe and the word dx.
const ScanCase scanCases[] = {
    {"LoadAfterSpaceLosesItsL", "x LOAD", {"WORD(x)", "WORD(OAD)"}, ""},
    {"LoadAtFileStartIsWhole", "LOAD", {"WORD(LOAD)"}, ""},
    {"LoadAtLineStartIsWhole", "a\nLOAD", {"WORD(a)", "WORD(LOAD)"}, ""},
    {"LoadAfterCommentIsWhole", "/**/LOAD", {"WORD(LOAD)"}, ""},
    {"LoadAfterEchoedCharIsWhole", "a,LOAD", {"WORD(a)", "WORD(LOAD)"}, ","},
    {"BlankRunTakesLeadingLAndN", "a NL_x", {"WORD(a)", "WORD(_x)"}, ""},
    {"LN5AtLineStartIsAWord", "LN5", {"WORD(LN5)"}, ""},
    {"LN5AfterSpaceIsANumber", "a LN5", {"WORD(a)", "NUMBER(5)"}, ""},
    {"NAloneIsBlank", "N", {}, ""},
    {"NBetweenWordsIsBlank", "a N b\nN\nLNL", {"WORD(a)", "WORD(b)"}, ""},
    {"LowerCaseLAndNAreLetters", "ln", {"WORD(ln)"}, ""},
    {"OtherBlanks", "{a}\tLb\r\bNc", {"WORD(a)", "WORD(b)", "WORD(c)"}, ""},
    {"DigitsOnlyAreANumber", "0011", {"NUMBER(11)"}, ""},
    {"DigitsWithLetterOrDotAreWords",
     ".011 X011 0X10 1.5",
     {"WORD(.011)", "WORD(X011)", "WORD(0X10)", "WORD(1.5)"},
     ""},
    {"UnderscoreEndsTheValue", "1_000", {"NUMBER(1)"}, ""},
    {"ValueAbove2147483647Saturates",
     "2147483647 2147483648 4294967297 99999999999999999999_1",
     {"NUMBER(2147483647)", "NUMBER(2147483647)", "NUMBER(2147483647)", "NUMBER(2147483647)"},
     ""},
    {"KeywordsOnlyWholeAndInCapitals",
     "PRIMITIVES Primitive PRIMITIVE COMPOSITE primitive",
     {"WORD(PRIMITIVES)", "WORD(Primitive)", "PRIMITIVE", "COMPOSITE", "WORD(primitive)"},
     ""},
    {"BinaryLiteral", "4'b10x1", {"BASED(4'b10x1)"}, ""},
    {"LiteralsOfEachBase",
     "'B?z_ 3'o7X 12'd0_9 'hA_f",
     {"BASED('B?z_)", "BASED(3'o7X)", "BASED(12'd0_9)", "BASED('hA_f)"},
     ""},
    {"DecimalLiteralTakesNoX", "4'dx", {"NUMBER(4)", "WORD(dx)"}, "'"},
    {"ApostropheWithoutDigit", "'b ", {"WORD(b)"}, "'"},
    {"SizeWithoutDigit", "12'b ", {"NUMBER(12)", "WORD(b)"}, "'"},
    {"FirstDigitMayNotBeUnderscore", "8'h_F", {"NUMBER(8)", "WORD(h_F)"}, "'"},
    {"LiteralEndsAtForeignDigit", "4'hFG", {"BASED(4'hF)", "WORD(G)"}, ""},
    {"FinalLineCommentWithoutNewline", "a // to the end", {"WORD(a)"}, ""},
    {"FileEndsInsideBlockComment", "a /* open\n b", {"WORD(a)"}, ""},
    {"CommentsDoNotNest", "/* /* */ a */", {"WORD(a)"}, "*/"},
    {"NoLineCommentInsideBlockComment", "/* // */ a", {"WORD(a)"}, ""},
    {"StrayCharactersSeparateAndEcho",
     "a,b;c\vd\fe",
     {"WORD(a)", "WORD(b)", "WORD(c)", "WORD(d)", "WORD(e)"},
     ",;\v\f"},
    {"LoneSlashStarAndQuestionMarkEcho", "a/b*c?", {"WORD(a)", "WORD(b)", "WORD(c)"}, "/*?"},
    {"NulAndHighBytesEcho",
     std::string("a\0b\xff", 4),
     {"WORD(a)", "WORD(b)"},
     std::string("\0\xff", 2)},
};

INSTANTIATE_TEST_SUITE_P(Scanner, ScannerCases, testing::ValuesIn(scanCases),
                         [](const testing::TestParamInfo<ScanCase>& info) {
                             // Becomes the last part of the test's name, so each case needs a
                             // different name that is valid there.
                             return std::string(info.param.name);
                         });

TEST(Scanner, LineNumberCountsNewlinesInComments) {
    const Scan result = scan("// one\n/* two\nthree */ a\nb /* four */\n\nc", true);
    EXPECT_EQ(result.tokens, (std::vector<std::string>{"WORD(a)@3", "WORD(b)@4", "WORD(c)@6"}));
}

TEST(Scanner, NumberTextIsKeptUntilTheNextWord) {
    std::FILE* file = fileWith("ab 0012 cd");
    P_restartScanner(file);
    ASSERT_EQ(P_nextToken(), TOK_WORD);
    // Freed before lastSymbolText is checked, so that variable must hold its own copy of the word.
    std::free(tokenValue.text);
    EXPECT_EQ(lastNumberText, "");
    EXPECT_EQ(lastSymbolText, "ab");
    ASSERT_EQ(P_nextToken(), TOK_NUMBER);
    // The value of this token would be 12; the text keeps the leading zeros.
    EXPECT_EQ(lastNumberText, "0012");
    EXPECT_EQ(lastSymbolText, "");
    ASSERT_EQ(P_nextToken(), TOK_WORD);
    std::free(tokenValue.text);
    EXPECT_EQ(lastNumberText, "");
    std::fclose(file);
}

TEST(Scanner, RestartForgetsTheEarlierLoad) {
    std::FILE* first = fileWith("a\n/* b\n");
    P_restartScanner(first);
    ASSERT_EQ(P_nextToken(), TOK_WORD);
    std::free(tokenValue.text);
    ASSERT_EQ(P_nextToken(), 0);  // ends inside the comment, on line 3
    std::fclose(first);

    std::FILE* second = fileWith("z 7");
    P_restartScanner(second);
    // Checked before any token is read, so the restart itself has to reset these.
    EXPECT_EQ(lineNumber, 1);
    EXPECT_EQ(lastNumberText, "");
    EXPECT_EQ(lastSymbolText, "");
    ASSERT_EQ(P_nextToken(), TOK_WORD);  // read outside any comment
    EXPECT_STREQ(tokenValue.text, "z");
    std::free(tokenValue.text);
    std::fclose(second);
}

// Only a has been taken when the stream is closed, so the rest of the text may already be
// buffered. The restart must drop it, or b would come before z.
TEST(Scanner, RestartMidFileStartsFromTheNewFile) {
    std::FILE* first = fileWith("a b c d");
    P_restartScanner(first);
    ASSERT_EQ(P_nextToken(), TOK_WORD);
    std::free(tokenValue.text);
    std::fclose(first);

    EXPECT_EQ(scan("z").tokens, (std::vector<std::string>{"WORD(z)"}));
}

TEST(Scanner, TokenLongerThanTheBufferStaysWhole) {
    const std::string word(100000, 'w');
    const Scan result = scan("a " + word + " b");
    ASSERT_EQ(result.tokens.size(), 3u);
    EXPECT_EQ(result.tokens[1], "WORD(" + word + ")");
}

TEST(Scanner, LongTokensAcrossReadsStayWholeWithTheirLines) {
    // Lengths around the first read, the first buffer and its doublings; each file is read after
    // the earlier ones have grown the buffer.
    for (const std::size_t length :
         {8191u, 8192u, 8193u, 16382u, 16383u, 16384u, 16385u, 40000u, 1u << 20, 300u}) {
        SCOPED_TRACE(length);
        const std::string word(length, 'w');
        // Both the word and the line comment have the tested length, so each in turn runs across
        // the ends of reads. A newline lost or counted twice there would shift the lines of b and
        // c.
        const Scan result = scan("a\n" + word + "\nb //" + std::string(length, '/') + "\n c", true);
        EXPECT_EQ(result.tokens, (std::vector<std::string>{"WORD(a)@1", "WORD(" + word + ")@2",
                                                           "WORD(b)@3", "WORD(c)@4"}));
    }
}

// Ends a hung test with SIGALRM, and is disarmed however the test ends, an early ASSERT included.
class AlarmGuard {
public:
    explicit AlarmGuard(unsigned seconds) { alarm(seconds); }
    ~AlarmGuard() { alarm(0); }
    // A copy's destructor would disarm the alarm while the first guard still needs it.
    AlarmGuard(const AlarmGuard&) = delete;
    AlarmGuard& operator=(const AlarmGuard&) = delete;
};

TEST(Scanner, TerminalIsReadOneLineAtATime) {
    // Even after a long token has grown the buffer and with it the reads, a terminal is read one
    // line at a time.
    ASSERT_EQ(scan(std::string(100000, 'w')).tokens.size(), 1u);
    // A block read would wait for more than the line typed so far and never return.
    const AlarmGuard alarmGuard(20);
    // O_NOCTTY keeps the new terminal from becoming the controlling terminal of the test process.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    // Access must be granted and the terminal unlocked before its other side can be opened by
    // name.
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    std::FILE* terminal = std::fopen(ptsname(master), "r");
    ASSERT_NE(terminal, nullptr);
    P_restartScanner(terminal);

    ASSERT_EQ(write(master, "a b\n", 4), 4);
    std::vector<std::string> tokens;
    // Exactly two calls: a third would wait for a line that has not been typed yet.
    for (int i = 0; i < 2; ++i) {
        tokens.push_back(describe(P_nextToken()));
    }
    EXPECT_EQ(tokens, (std::vector<std::string>{"WORD(a)", "WORD(b)"}));

    // The end-of-input character must follow a newline; after other characters it would only hand
    // over the unfinished line.
    ASSERT_EQ(write(master, "c\n\x04", 3), 3);  // end of input as a terminal gives it
    EXPECT_EQ(describe(P_nextToken()), "WORD(c)");
    EXPECT_EQ(P_nextToken(), 0);
    std::fclose(terminal);
    close(master);
}

TEST(ScannerDeathTest, ReadErrorEndsTheProcessWithStatus2) {
    // A directory opens as a stream on Linux, but reading it fails.
    std::FILE* directory = std::fopen("/", "r");
    ASSERT_NE(directory, nullptr);
    // The block runs in a child process, so the scanner of this process is untouched and the
    // stream is still closed here. The pattern is anchored at both ends: nothing else may appear
    // on standard error.
    EXPECT_EXIT(
        {
            P_restartScanner(directory);
            P_nextToken();
        },
        testing::ExitedWithCode(2), "^input in flex scanner failed\n$");
    std::fclose(directory);
}

TEST(ScannerDeathTest, FatalErrorEndsThroughTheNormalExit) {
    // Exit handlers run and the characters already echoed to standard output are flushed; an
    // immediate end of the process would lose both.
    std::string path = testing::TempDir() + "scanner_echo_XXXXXX";
    const int fd = mkstemp(path.data());
    ASSERT_GE(fd, 0);
    // Only the name is needed; the child opens the file again as its standard output.
    close(fd);
    std::FILE* directory = std::fopen("/", "r");
    ASSERT_NE(directory, nullptr);
    EXPECT_EXIT(
        {
            // A file, so that standard output is fully buffered.
            if (std::freopen(path.c_str(), "w", stdout) == nullptr) {
                // A status other than 2, so that a failed redirection cannot pass for the expected
                // exit.
                std::_Exit(3);
            }
            std::atexit([] { std::fputs("exit handler ran\n", stderr); });
            std::FILE* strays = fileWith("a,b;");
            P_restartScanner(strays);
            while (P_nextToken() != 0) {
                // The text "a,b;" yields only words, so every token here has text to free, while
                // the comma and semicolon are echoed into the buffer.
                std::free(tokenValue.text);
            }
            P_restartScanner(directory);
            P_nextToken();
        },
        testing::ExitedWithCode(2), "^input in flex scanner failed\nexit handler ran\n$");
    std::fclose(directory);
    std::ifstream echoed(path);
    // The two characters are still buffered when the read fails, so they reach the file only if
    // the exit flushes standard output.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(echoed), {}), ",;");
    std::remove(path.c_str());
}

}  // namespace

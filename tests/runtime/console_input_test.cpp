/*
 * Checks readConsoleLine byte by byte through a scripted console, both as a terminal with editing
 * and echo and as piped input that is neither edited nor echoed. Tables give the bytes to feed in
 * and the lines expected back; each row gets a runtime of its own, and successive reads on that
 * runtime show what one line leaves behind for the next. The break cases run in a child process,
 * because a Ctrl-Break ends the program instead of returning a line.
 */
#include "runtime/console_input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/signals.h"
#include "runtime/runtime.h"
#include "test_util.h"

namespace mkmid::runtime {
namespace {

using namespace std::string_literals;
using test::ScriptedConsole;
using test::TestRuntime;

// Must stay above kTypedCases, whose rows are built from it: objects in one source file are
// initialized in the order of their definitions.
const std::string kFull(kConsoleLineMax, 'y');

// Types the segments into the keyboard with a pause between two of them.
void typeSegments(ScriptedConsole& console, const std::vector<std::string>& segments) {
    // The pause goes only between segments, so a row of one segment has none. That is what tells a
    // lone Esc from a key sequence: "abc\x1b", pause, "d" clears the line, while "a\x1bxb" without
    // a pause is a key with Alt and is ignored.
    for (std::size_t i = 0; i < segments.size(); ++i) {
        if (i > 0) {
            console.keys.push_back(ScriptedConsole::kPause);
        }
        console.type(segments[i]);
    }
}

// The echo is compared as raw bytes. Erasing one character shows as BS, space, BS, and it appears
// once for a multi-byte UTF-8 character, since that fills one column: "a\xc3\xa9\b" drops two
// bytes from the line but echoes a single erasure.
struct TypedCase {
    const char* name;
    std::vector<std::string> keys;  // typed with a pause between the segments
    std::string line;
    std::string echo;
};

// String literals are split where a hex escape would swallow the next letter.
const TypedCase kTypedCases[] = {
    {"plain characters", {"abc\r"}, "abc", "abc\r\n"},
    {"the 127th character is ignored",
     {std::string(130, 'x') + "\r"},
     std::string(126, 'x'),
     std::string(126, 'x') + "\r\n"},
    {"a full line takes a character again after BS",
     {kFull + "zz\bq\r"},
     kFull.substr(1) + "q",
     kFull + "\b \bq\r\n"},
    {"BS at the line start", {"\b\bab\r"}, "ab", "ab\r\n"},
    {"BS in mid line", {"abc\bd\r"}, "abd", "abc\b \bd\r\n"},
    {"Ctrl-S", {"ab\x13"s + "c\r"}, "ac", "ab\b \bc\r\n"},
    {"DEL, the terminal's erase key", {"abc\x7f\x7f\r"}, "a", "abc\b \b\b \b\r\n"},
    {"a lone Esc clears the line", {"abc\x1b", "d\r"}, "d", "abc\b \b\b \b\b \bd\r\n"},
    {"Ctrl-A clears the line", {"ab\x01"s + "cd\r"}, "cd", "ab\b \b\b \bcd\r\n"},
    {"cursor keys are ignored", {"ab\x1b[A\x1b[Dc\x1b[1;5C\r"}, "abc", "abc\r\n"},
    {"function keys are ignored", {"a\x1bOP\x1b[15~\x1b[[Ab\r"}, "ab", "ab\r\n"},
    {"a key with Alt is ignored", {"a\x1b"s + "xb\r"}, "ab", "ab\r\n"},
    {"Ctrl-Z is ignored", {"a\x1a"s + "b\r"}, "ab", "ab\r\n"},
    {"other control keys are ignored", {"a\t\x02\x07\x1c\x1f"s + "b\r"}, "ab", "ab\r\n"},
    {"Enter on an empty line", {"\r"}, "", "\r\n"},
    {"LF ends the line like Enter", {"ab\n"}, "ab", "ab\r\n"},
    {"8-bit bytes are characters", {"\xe9\x80\xff\r"}, "\xe9\x80\xff", "\xe9\x80\xff\r\n"},
    {"BS removes a whole UTF-8 character", {"a\xc3\xa9\b\r"}, "a", "a\xc3\xa9\b \b\r\n"},
    {"BS removes a three-byte character", {"\xe2\x82\xac\b\r"}, "", "\xe2\x82\xac\b \b\r\n"},
    {"BS removes one byte of a non-UTF-8 text", {"\xe9\xe9\b\r"}, "\xe9", "\xe9\xe9\b \b\r\n"},
    {"Esc clears a UTF-8 character once", {"\xc3\xa9\x1b", "\r"}, "", "\xc3\xa9\b \b\r\n"},
};

TEST(ConsoleLineEditor, EditsTheTypedLine) {
    for (const TypedCase& c : kTypedCases) {
        SCOPED_TRACE(c.name);
        TestRuntime t("", true);
        typeSegments(t.console, c.keys);
        // A second line waits behind the first, so a read that runs past its Enter shows up as a
        // damaged "next" below.
        t.console.type("next\r");
        EXPECT_EQ(readConsoleLine(t.rt), c.line);
        EXPECT_EQ(t.console.echoed, c.echo);
        EXPECT_TRUE(t.console.rawMode);
        EXPECT_EQ(readConsoleLine(t.rt), "next");  // Enter took nothing of the next line
        EXPECT_EQ(t.output(), "");                 // the echo is the console's, not stdout's
    }
}

// The previous line is typed and read first; line and echo describe only the second read.
struct RecallCase {
    const char* name;
    std::string previous;
    std::string keys;
    std::string line;
    std::string echo;
};

// Recall copies from the previous line at the position the new line has reached. In "after edits",
// Ctrl-F gives "hello", two BS leave "hel", and Ctrl-D then takes the character at index 3, an
// "l", which makes "hell".
const RecallCase kRecallCases[] = {
    {"Ctrl-D brings back one character each", "hello", "\x04\x04\r", "he", "he\r\n"},
    {"Ctrl-D at the same position", "hello", "xy\x04\r", "xyl", "xyl\r\n"},
    {"Ctrl-F brings back the rest", "hello", "HE\x06\r", "HEllo", "HEllo\r\n"},
    {"after edits", "hello", "\x06\b\b\x04\r", "hell", "hello\b \b\b \bl\r\n"},
    {"nothing past the previous line's end", "hi", "abc\x04\x06\r", "abc", "abc\r\n"},
    {"nothing without a previous line", "", "\x06\x04\r", "", "\r\n"},
};

TEST(ConsoleLineEditor, RecallsThePreviousLine) {
    for (const RecallCase& c : kRecallCases) {
        SCOPED_TRACE(c.name);
        TestRuntime t(c.previous + "\r" + c.keys, true);
        // The recall depends on this line having been stored, so a mismatch here stops the test.
        ASSERT_EQ(readConsoleLine(t.rt), c.previous);
        // Drops the echo of the first line, which the expected echo does not include.
        t.console.echoed.clear();
        EXPECT_EQ(readConsoleLine(t.rt), c.line);
        EXPECT_EQ(t.console.echoed, c.echo);
    }
}

TEST(ConsoleLineEditor, AWakeUpWithoutCtrlBreakIsPassedOver) {
    TestRuntime t("ab", true);
    // Only the wake-up is queued and no break is requested, so the reader has to carry on with the
    // "ab" it already holds.
    t.console.keys.push_back(platform::kInterrupted);
    t.console.type("c\r");
    EXPECT_EQ(readConsoleLine(t.rt), "abc");
}

TEST(ConsoleLineEditor, AHungUpTerminalEndsTheInput) {
    TestRuntime t("ab", true);
    // The keys run out without an Enter: what was typed is still returned, and no CR LF is echoed
    // for it.
    EXPECT_EQ(readConsoleLine(t.rt), "ab");
    t.console.type("late\r");
    EXPECT_EQ(readConsoleLine(t.rt), "");
    EXPECT_EQ(t.console.echoed, "ab");
}

// Each entry of lines is one read. A trailing "" stands for a read after the input has ended, so
// "\n\n" gives two empty lines and then a third empty result.
struct PipedCase {
    const char* name;
    std::string input;
    std::vector<std::string> lines;
};

// The length limit counts kept characters only: a tab, 126 x and a y give the 126 x, the y being
// the 127th. The s suffix on the piece with \0 keeps the bytes after the NUL, which a plain
// literal would lose.
const PipedCase kPipedCases[] = {
    {"CR, LF and CR LF end a line", "a\rb\nc\r\nd\n", {"a", "b", "c", "d", ""}},
    {"CR, then CR LF, is two line ends", "a\r\r\nb\n", {"a", "", "b"}},
    {"LF, then CR, is two line ends", "a\n\rb\n", {"a", "", "b"}},
    {"empty lines", "\n\n", {"", "", ""}},
    {"a long line is cut, its rest dropped",
     std::string(130, 'x') + "\nnext\n",
     {std::string(126, 'x'), "next"}},
    {"dropped control characters do not count",
     "\t" + std::string(126, 'x') + "y\n",
     {std::string(126, 'x')}},
    {"control characters are dropped",
     "a\tb\x03"s + "c\x7f" + "d\x1b" + "e\x1a" + "f\0g\n"s,
     {"abcdefg"}},
    {"8-bit bytes are characters", "\xc3\xa9\xff\n", {"\xc3\xa9\xff"}},
    {"input ending in mid line", "abc", {"abc", "", ""}},
    {"no input", "", {"", ""}},
};

TEST(PipedConsoleInput, TakesLinesAsTheyCome) {
    for (const PipedCase& c : kPipedCases) {
        SCOPED_TRACE(c.name);
        // One runtime serves all reads of a row, because the LF of a CR LF is dealt with by the
        // read after the one that its CR ended.
        TestRuntime t(c.input);
        for (const std::string& expected : c.lines) {
            EXPECT_EQ(readConsoleLine(t.rt), expected);
        }
        EXPECT_EQ(t.console.echoed, "");
        EXPECT_FALSE(t.console.rawMode);
    }
}

TEST(PipedConsoleInput, ReadsNothingAheadOfTheLine) {
    TestRuntime t("one\r\ntwo\n");
    EXPECT_EQ(readConsoleLine(t.rt), "one");
    EXPECT_EQ(t.console.keys.size(), 5u);  // the LF of the CR LF and "two\n"
    // The leftover LF must be skipped here; taken as a line end of its own, it would give an empty
    // line before "two".
    EXPECT_EQ(readConsoleLine(t.rt), "two");
}

TEST(PipedConsoleInput, StaysEmptyOnceEnded) {
    TestRuntime t("last");
    EXPECT_EQ(readConsoleLine(t.rt), "last");
    // The end is remembered in the runtime, so bytes that arrive later do not revive the input.
    EXPECT_TRUE(t.rt.lineState.inputEnded);
    t.console.type("more\n");
    EXPECT_EQ(readConsoleLine(t.rt), "");
    EXPECT_EQ(t.console.keys.size(), 5u);  // not even looked at
}

TEST(ConsoleInputFile, ReadTextTakesTheEditedLines) {
    TestRuntime t("ab\bc\rsecond\r", true);
    EXPECT_EQ(readText(t.rt, t.rt.input, 255), "ac");
    // readText stops before the line end, so skipLine is needed to move on to the second line.
    skipLine(t.rt, t.rt.input);
    EXPECT_EQ(readText(t.rt, t.rt.input, 255), "second");
    skipLine(t.rt, t.rt.input);
    // No keys are left, yet a terminal does not report its end here.
    EXPECT_FALSE(atEnd(t.rt, t.rt.input));
}

// A keyboard whose reads are woken by a Ctrl-Break signal where the keys
// hold kInterrupted.
struct BreakingConsole : ScriptedConsole {
    using ScriptedConsole::ScriptedConsole;
    // Sets the request at the moment the read is woken, as a signal arriving during a blocked read
    // would, and still returns kInterrupted. The flag is what separates this from the wake-up that
    // is passed over.
    int readByte() override {
        int key = ScriptedConsole::readByte();
        if (key == platform::kInterrupted) {
            platform::setBreakRequested(true);
        }
        return key;
    }
};

struct BreakCase {
    const char* name;
    bool terminal;
    bool breakBeforeRead;
    std::string keys;
    bool signalAfterKeys;
};

// The Ctrl-C row raises no request at all: the typed byte \x03 itself must end the read on a
// terminal, whereas piped input drops that byte.
const BreakCase kBreakCases[] = {
    {"Ctrl-Break before a typed line", true, true, "abc\r", false},
    {"Ctrl-Break before a piped line", false, true, "abc\n", false},
    {"Ctrl-C typed in mid line", true, false, "ab\x03"s + "cd\r", false},
    {"a signal wakes the read of a typed line", true, false, "ab", true},
    {"a signal wakes the read of a piped line", false, false, "ab", true},
};

// The child reads a line and reports it; a Ctrl-Break ends it first.
void readAfterBreak(const BreakCase& c) {
    test::CapturingOs os;
    BreakingConsole console(c.keys, c.terminal);
    if (c.signalAfterKeys) {
        console.keys.push_back(platform::kInterrupted);
        // Completes the line after the wake-up, so a reader that ignored the break would return
        // "abcd" instead of running out of keys.
        console.type("cd\r");
    }
    platform::VirtualClock clock;
    Runtime rt;
    startRuntime(rt, os, console, clock);
    platform::setBreakRequested(c.breakBeforeRead);
    std::string line = readConsoleLine(rt);
    // Reached only if the read returns. The text and the exit code 0 then differ from what the
    // parent expects, so a missed break fails the test.
    writeText(rt, rt.output, "line " + line);
    endWrite(rt, rt.output);
    halt(rt, 0);
}

TEST(ConsoleBreak, EndsTheReadWithCaretCAndCode255) {
    for (const BreakCase& c : kBreakCases) {
        SCOPED_TRACE(c.name);
        test::ChildResult result = test::runInChild([&] { readAfterBreak(c); });
        EXPECT_EQ(result.exitCode, 255);
        // The echoed "ab" is absent since echo goes to the console; an exact match also proves
        // that no "line " text was written.
        EXPECT_EQ(result.stdoutBytes, "^C\r\n");
    }
}

}  // namespace
}  // namespace mkmid::runtime

// The line editor after the process was stopped and continued: it sets the
// raw mode again and shows the prompt and the line typed so far once more.
// The keyboard marks where the stop falls; there the test process really
// gets SIGCONT, as a continued process does.

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "runtime/console_input.h"
#include "runtime/runtime.h"
#include "runtime/text_file.h"
#include "test_util.h"

namespace mkmid::runtime {
namespace {

using namespace std::string_literals;

// A scripted keyboard at which the process can be stopped and continued.
struct StoppableConsole : test::ScriptedConsole {
    static constexpr int kStopAndContinue = -100;
    int rawModeEntries = 0;
    using ScriptedConsole::ScriptedConsole;

    void enterRawMode() override {
        ++rawModeEntries;
        ScriptedConsole::enterRawMode();
    }
    int readByte() override {
        return continued() ? platform::kInterrupted : ScriptedConsole::readByte();
    }
    int readByteWithin(int timeoutMs) override {
        return continued() ? platform::kInterrupted : ScriptedConsole::readByteWithin(timeoutMs);
    }
    // At the mark: while the process was stopped, the shell put the terminal
    // into its own mode; the continue wakes the read.
    bool continued() {
        if (keys.empty() || keys.front() != kStopAndContinue) {
            return false;
        }
        keys.pop_front();
        rawMode = false;
        std::raise(SIGCONT);
        return true;
    }
    // Types the segments with a stop and continue between two of them.
    void typeWithStops(const std::vector<std::string>& segments) {
        for (std::size_t i = 0; i < segments.size(); ++i) {
            if (i > 0) {
                keys.push_back(kStopAndContinue);
            }
            type(segments[i]);
        }
    }
};

struct StoppableRuntime {
    test::CapturingOs os;
    StoppableConsole console;
    platform::VirtualClock clock;
    Runtime rt;
    explicit StoppableRuntime(bool terminal) : console("", terminal) {
        startRuntime(rt, os, console, clock);
    }
    void show(std::string_view text) {
        writeText(rt, rt.output, text);
        endWrite(rt, rt.output);
    }
};

struct ResumeCase {
    const char* name;
    std::string shownBefore;  // the console output before the line is read
    std::vector<std::string> keys;
    std::string line;
    std::string echo;
};

const ResumeCase kResumeCases[] = {
    {"the prompt and the typed line are shown again, and BS still edits",
     "Enter up to 5 title lines.\r\n1: ",
     {"ab", "\bc\r"},
     "ac",
     "ab\r1: ab\b \bc\r\n"},
    {"only the text after the last line end is the prompt",
     "Lines: 512\rLines: 1024\rTitles\r\nCh. 1: ",
     {"x", "\r"},
     "x",
     "x\rCh. 1: x\r\n"},
    {"a stop before any key", "1: ", {"", "ab\r"}, "ab", "\r1: ab\r\n"},
    {"two stops", "1: ", {"a", "b", "\r"}, "ab", "a\r1: ab\r1: ab\r\n"},
    {"a stop inside a key's escape sequence", "1: ", {"ab\x1b", "[Ac\r"}, "abc", "ab\r1: abc\r\n"},
    {"a very long prompt keeps its end",
     std::string(300, 'p') + "? ",
     {"a", "\r"},
     "a",
     "a\r" + std::string(kShownLineMax - 2, 'p') + "? a\r\n"},
};

TEST(ConsoleResume, TheLineEditorTakesTheTerminalBack) {
    for (const ResumeCase& c : kResumeCases) {
        SCOPED_TRACE(c.name);
        StoppableRuntime t(true);
        t.show(c.shownBefore);
        t.console.typeWithStops(c.keys);
        EXPECT_EQ(readConsoleLine(t.rt), c.line);
        EXPECT_EQ(t.console.echoed, c.echo);
        EXPECT_TRUE(t.console.rawMode);
        EXPECT_EQ(t.console.rawModeEntries, static_cast<int>(c.keys.size()));
        EXPECT_EQ(t.os.stdoutBytes, c.shownBefore);
    }
}

TEST(ConsoleResume, TheSecondPromptIsShownWithoutTheFirst) {
    StoppableRuntime t(true);
    t.show("1: ");
    t.console.type("a\r");
    EXPECT_EQ(readConsoleLine(t.rt), "a");
    t.show("2: ");
    t.console.typeWithStops({"b", "\r"});
    EXPECT_EQ(readConsoleLine(t.rt), "b");
    EXPECT_EQ(t.console.echoed, "a\r\nb\r2: b\r\n");
}

// A stop while no line is read (the file being written, the time between two
// prompts) needs only the raw mode that the next line sets anyway.
TEST(ConsoleResume, AContinueBeforeTheLineShowsNothingAgain) {
    StoppableRuntime t(true);
    t.show("1: ");
    std::raise(SIGCONT);
    t.console.type("ab\r");
    EXPECT_EQ(readConsoleLine(t.rt), "ab");
    EXPECT_EQ(t.console.echoed, "ab\r\n");
    EXPECT_TRUE(t.console.rawMode);
}

TEST(ConsoleResume, PipedInputIsReadAsBefore) {
    StoppableRuntime t(false);
    t.show("1: ");
    t.console.typeWithStops({"ab", "c\n"});
    EXPECT_EQ(readConsoleLine(t.rt), "abc");
    EXPECT_EQ(t.console.echoed, "");
    EXPECT_FALSE(t.console.rawMode);
}

}  // namespace
}  // namespace mkmid::runtime

// The console line input on a real terminal: a child process runs the
// run-time on the host console, with a pseudo-terminal as its standard input
// and output, and the test types at it.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/clock.h"
#include "platform/console_device.h"
#include "platform/os_calls.h"
#include "runtime/runtime.h"
#include "test_util.h"

namespace mkmid::runtime {
namespace {

using namespace std::string_literals;
using test::PtyChild;
using test::PtyExit;

std::string contentsOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool isRaw(const termios& mode) {
    return (mode.c_lflag & (ECHO | ICANON)) == 0;
}

void expectSameMode(const termios& actual, const termios& expected) {
    EXPECT_EQ(actual.c_iflag, expected.c_iflag);
    EXPECT_EQ(actual.c_oflag, expected.c_oflag);
    EXPECT_EQ(actual.c_cflag, expected.c_cflag);
    EXPECT_EQ(actual.c_lflag, expected.c_lflag);
    for (int i : {VINTR, VQUIT, VSUSP, VERASE, VMIN, VTIME}) {
        EXPECT_EQ(actual.c_cc[i], expected.c_cc[i]) << "c_cc[" << i << "]";
    }
}

// Writes a prompt, reads one line as the prompts do, shows it in brackets
// and ends through the exit sequence.
[[noreturn]] void promptAndShowLine() {
    static Runtime rt;
    startRuntime(rt, platform::hostOsCalls(), platform::hostConsole(), platform::hostClock());
    writeText(rt, rt.output, "ready> ");
    endWrite(rt, rt.output);
    std::string line = readText(rt, rt.input, 255);
    skipLine(rt, rt.input);
    writeText(rt, rt.output, "[" + line + "]");
    writeLineEnd(rt, rt.output);
    endWrite(rt, rt.output);
    halt(rt, 0);
}

// Starts the child and waits until it reads the keyboard in raw mode.
void awaitRead(PtyChild& child, const char* shownBefore = "ready> ") {
    ASSERT_TRUE(child.started());
    ASSERT_TRUE(child.waitForText(shownBefore)) << child.shown;
    ASSERT_TRUE(child.waitForMode(isRaw));
}

TEST(ConsolePty, EditsTheLineAndRestoresTheTerminal) {
    PtyChild child(promptAndShowLine);
    ASSERT_NO_FATAL_FAILURE(awaitRead(child));
    ASSERT_TRUE(child.type("abc\x7f"s + "d\x1b[Ae\r"));
    PtyExit end = child.finish();
    EXPECT_FALSE(end.timedOut);
    EXPECT_EQ(end.exitCode, 0);
    EXPECT_EQ(child.shown, "ready> abc\b \bde\r\n[abde]\r\n");
    expectSameMode(child.mode(), PtyChild::startMode());
}

TEST(ConsolePty, ALoneEscClearsTheLine) {
    PtyChild child(promptAndShowLine);
    ASSERT_NO_FATAL_FAILURE(awaitRead(child));
    ASSERT_TRUE(child.type("xyz"));
    ASSERT_TRUE(child.waitForText("xyz"));
    ASSERT_TRUE(child.type("\x1b"));
    ASSERT_TRUE(child.waitForText("\b \b\b \b\b \b"));
    ASSERT_TRUE(child.type("q\r"));
    PtyExit end = child.finish();
    EXPECT_EQ(end.exitCode, 0);
    EXPECT_EQ(child.shown, "ready> xyz\b \b\b \b\b \bq\r\n[q]\r\n");
}

// Standard output goes to a file; the echo still reaches the terminal.
TEST(ConsolePty, EchoesOnTheTerminalWhenStandardOutputIsRedirected) {
    test::TempDir dir;
    std::string outputPath = dir.file("out.txt");
    PtyChild child([&] {
        int file = ::open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(file, STDOUT_FILENO);
        promptAndShowLine();
    });
    ASSERT_TRUE(child.started());
    ASSERT_TRUE(child.waitForMode(isRaw));
    ASSERT_TRUE(child.type("hi\r"));
    PtyExit end = child.finish();
    EXPECT_EQ(end.exitCode, 0);
    EXPECT_EQ(child.shown, "hi\r\n");
    EXPECT_EQ(contentsOf(outputPath), "ready> [hi]\r\n");
}

struct InterruptCase {
    const char* name;
    bool typeCtrlC;  // else SIGINT is sent to the child
};

TEST(ConsolePty, CtrlBreakAtTheReadEndsWith255AndRestoresTheTerminal) {
    for (InterruptCase c : {InterruptCase{"Ctrl-C typed", true}, InterruptCase{"SIGINT", false}}) {
        SCOPED_TRACE(c.name);
        PtyChild child(promptAndShowLine);
        ASSERT_NO_FATAL_FAILURE(awaitRead(child));
        ASSERT_TRUE(child.type("ab"));
        ASSERT_TRUE(child.waitForText("ab"));
        if (c.typeCtrlC) {
            ASSERT_TRUE(child.type("\x03"));
        } else {
            ::kill(child.pid, SIGINT);
        }
        PtyExit end = child.finish();
        EXPECT_FALSE(end.timedOut);
        EXPECT_EQ(end.exitCode, 255);
        EXPECT_EQ(child.shown, "ready> ab^C\r\n");
        expectSameMode(child.mode(), PtyChild::startMode());
    }
}

TEST(ConsolePty, CtrlZAndCtrlBackslashAreIgnoredKeys) {
    PtyChild child(promptAndShowLine);
    ASSERT_NO_FATAL_FAILURE(awaitRead(child));
    ASSERT_TRUE(child.type("a\x1a\x1c"s + "b\r"));
    PtyExit end = child.finish();
    EXPECT_FALSE(end.timedOut);
    EXPECT_EQ(end.exitCode, 0);
    EXPECT_EQ(child.shown, "ready> ab\r\n[ab]\r\n");
}

struct SuspendCase {
    const char* name;
    int signal;
};

// Stopped at a prompt and continued: while stopped, the terminal is in its
// own mode (the program put it back before a SIGTSTP; a shell does so after
// a SIGSTOP); after the continue it is raw again, the prompt and the typed
// line are shown again, and the editing keys work.
TEST(ConsolePty, AfterAStopTheLineEditorTakesTheTerminalBack) {
    for (SuspendCase c : {SuspendCase{"SIGSTOP", SIGSTOP}, SuspendCase{"SIGTSTP", SIGTSTP}}) {
        SCOPED_TRACE(c.name);
        PtyChild child(promptAndShowLine);
        ASSERT_NO_FATAL_FAILURE(awaitRead(child));
        termios raw = child.mode();
        ASSERT_TRUE(child.type("ab"));
        ASSERT_TRUE(child.waitForText("ready> ab"));
        ::kill(child.pid, c.signal);
        int status = 0;
        ASSERT_EQ(::waitpid(child.pid, &status, WUNTRACED), child.pid);
        ASSERT_TRUE(WIFSTOPPED(status));
        termios cooked = PtyChild::startMode();
        if (c.signal == SIGTSTP) {
            expectSameMode(child.mode(), cooked);
        } else {
            ::tcsetattr(child.master, TCSANOW, &cooked);
        }
        ::kill(child.pid, SIGCONT);
        ASSERT_TRUE(child.waitForText("ab\rready> ab")) << child.shown;
        expectSameMode(child.mode(), raw);
        ASSERT_TRUE(child.type("\x7f"s + "c\r"));
        PtyExit end = child.finish();
        EXPECT_FALSE(end.timedOut);
        EXPECT_EQ(end.exitCode, 0);
        EXPECT_EQ(child.shown, "ready> ab\rready> ab\b \bc\r\n[ac]\r\n");
        expectSameMode(child.mode(), cooked);
    }
}

}  // namespace
}  // namespace mkmid::runtime

// The host console on a real terminal: a child process has a pseudo-terminal
// as its standard input and output, uses the console device directly and
// reports what it read; the test types at it and looks at the terminal's mode.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include "platform/console_device.h"
#include "platform/signals.h"
#include "test_util.h"

namespace mkmid::platform {
namespace {

using namespace std::string_literals;
using test::PtyChild;
using test::PtyExit;

// Writes straight to the descriptor, so the text reaches the terminal without waiting in a stdio
// buffer; the tests use it as a marker for how far the child has come. A failed write ends the
// child with 99, which the tests' check for exit code 0 then catches.
void say(const std::string& text) {
    if (::write(STDOUT_FILENO, text.data(), text.size()) < 0) {
        ::_exit(99);
    }
}

bool isRaw(const termios& mode) {
    return (mode.c_lflag & (ECHO | ICANON)) == 0;
}

// Compares the four flag words and three control characters; other control characters and the line
// speeds are not looked at.
bool sameMode(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && a.c_cc[VQUIT] == b.c_cc[VQUIT] &&
           a.c_cc[VSUSP] == b.c_cc[VSUSP] && a.c_cc[VMIN] == b.c_cc[VMIN];
}

// Reads bytes up to an "e" and shows their codes, then restores the mode.
void showBytesUpToE() {
    ConsoleDevice& console = hostConsole();
    console.enterRawMode();
    // Said after raw mode is entered, so a test that waits for this text types no key while the
    // terminal still edits lines.
    say(console.inputIsTerminal() ? "raw\r\n" : "no terminal\r\n");
    std::string codes;
    // An 'e' is what ends the loop; -1 or another negative code is just recorded, so the typed
    // text must contain one.
    for (int c = 0; c != 'e';) {
        c = console.readByte();
        codes += std::to_string(c) + " ";
    }
    // Restored before the codes are shown and the child exits, because the test compares the
    // terminal's final mode with the starting one.
    console.restoreMode();
    say(codes + "\r\n");
}

TEST(HostConsolePty, RawModeKeepsOnlyTheInterruptKey) {
    PtyChild child(showBytesUpToE);
    ASSERT_TRUE(child.started());
    ASSERT_TRUE(child.waitForText("raw\r\n")) << child.shown;
    ASSERT_TRUE(child.waitForMode(isRaw));
    termios start = PtyChild::startMode();
    termios raw = child.mode();
    EXPECT_EQ(raw.c_lflag & (ECHO | ICANON | IEXTEN), 0u);
    EXPECT_EQ(raw.c_iflag & (ICRNL | IXON), 0u);
    EXPECT_NE(raw.c_lflag & ISIG, 0u);
    EXPECT_EQ(raw.c_cc[VINTR], start.c_cc[VINTR]);
    // ISIG stays on for the interrupt key, so the quit and suspend keys have to be disabled one by
    // one to arrive as bytes.
    EXPECT_EQ(raw.c_cc[VQUIT], _POSIX_VDISABLE);
    EXPECT_EQ(raw.c_cc[VSUSP], _POSIX_VDISABLE);
    EXPECT_EQ(raw.c_oflag, start.c_oflag);
    // CR untranslated; Ctrl-Z, Ctrl-\, Ctrl-S and Ctrl-Q arrive as bytes.
    ASSERT_TRUE(child.type("\r\x1a\x1c\x13\x11"s + "e"));
    PtyExit end = child.finish();
    EXPECT_EQ(end.exitCode, 0);
    // The carriage return arrives as 13; with ICRNL still on it would be 10. The last code, 101,
    // is the 'e' that ends the loop.
    EXPECT_EQ(child.shown, "raw\r\n13 26 28 19 17 101 \r\n");
    EXPECT_TRUE(sameMode(child.mode(), start));
}

TEST(HostConsolePty, ReadByteWithinWaitsOnlyAsLongAsAsked) {
    PtyChild child([] {
        ConsoleDevice& console = hostConsole();
        console.enterRawMode();
        // Nothing is typed until this result is shown, so the wait runs out and gives -3. The 5000
        // below is an upper limit: the 'x' ends that wait early with 120.
        say("silent " + std::to_string(console.readByteWithin(30)) + "\r\n");
        say("typed " + std::to_string(console.readByteWithin(5000)) + "\r\n");
    });
    ASSERT_TRUE(child.started());
    ASSERT_TRUE(child.waitForText("silent -3\r\n")) << child.shown;
    ASSERT_TRUE(child.type("x"));
    PtyExit end = child.finish();
    EXPECT_EQ(end.exitCode, 0);
    EXPECT_EQ(child.shown, "silent -3\r\ntyped 120\r\n");
}

TEST(HostConsolePty, CtrlBreakEndsAReadPendingOrWaiting) {
    PtyChild child([] {
        installSignalHandlers(restoreSavedMode);
        ConsoleDevice& console = hostConsole();
        console.enterRawMode();
        // With the flag already set, the read gives -2 although no key was typed.
        setBreakRequested(true);
        say("pending " + std::to_string(console.readByte()) + "\r\n");
        setBreakRequested(false);
        say("waiting\r\n");
        for (int read = 0; read < 2; ++read) {
            int c = read == 0 ? console.readByte() : console.readByteWithin(5000);
            // The flag is taken before it is cleared, to show that the signal set it. It is
            // cleared before the result is shown, because the test sends the next signal on seeing
            // that text and a later clear could erase it.
            bool flagged = breakRequested();
            setBreakRequested(false);
            say(std::to_string(c) + (flagged ? " break" : "") + "\r\n");
        }
    });
    ASSERT_TRUE(child.started());
    ASSERT_TRUE(child.waitForText("waiting\r\n")) << child.shown;
    ::kill(child.pid, SIGINT);
    // Waiting for the first result keeps the two signals apart. If the second comes before the
    // next read starts, the flag is pending and that read still gives -2.
    ASSERT_TRUE(child.waitForText("-2 break\r\n")) << child.shown;
    ::kill(child.pid, SIGINT);
    PtyExit end = child.finish();
    EXPECT_EQ(end.exitCode, 0);
    EXPECT_EQ(child.shown, "pending -2\r\nwaiting\r\n-2 break\r\n-2 break\r\n");
}

TEST(HostConsolePty, AFatalSignalRestoresTheTerminal) {
    for (int signal : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        PtyChild child([] {
            installSignalHandlers(restoreSavedMode);
            hostConsole().enterRawMode();
            say("raw\r\n");
            hostConsole().readByte();
        });
        ASSERT_TRUE(child.started());
        ASSERT_TRUE(child.waitForText("raw\r\n")) << child.shown;
        // Makes sure there is a changed mode to restore; otherwise the comparison at the end could
        // pass without the handler doing anything.
        ASSERT_TRUE(child.waitForMode(isRaw));
        ::kill(child.pid, signal);
        PtyExit end = child.finish();
        // The child must die of the signal itself, not exit with a code after the handler has run.
        EXPECT_EQ(end.signal, signal);
        EXPECT_TRUE(sameMode(child.mode(), PtyChild::startMode()));
    }
}

TEST(HostConsolePty, DiscardTypedAheadDropsUnreadKeys) {
    PtyChild child([] {
        ConsoleDevice& console = hostConsole();
        console.enterRawMode();
        say("ready\r\n");
        // Waits for typed keys to arrive before discarding; a discard that ran too early would
        // leave "junk" to be read later.
        pollfd waiting{STDIN_FILENO, POLLIN, 0};
        ::poll(&waiting, 1, 5000);
        console.discardTypedAhead();
        say("flushed\r\n");
        say(std::to_string(console.readByte()) + "\r\n");
    });
    ASSERT_TRUE(child.started());
    ASSERT_TRUE(child.waitForText("ready\r\n")) << child.shown;
    ASSERT_TRUE(child.type("junk"));
    // The 'k' is typed after the discard is done, so it cannot be dropped too. The read then gives
    // 107; a surviving 'j' would give 106.
    ASSERT_TRUE(child.waitForText("flushed\r\n")) << child.shown;
    ASSERT_TRUE(child.type("k"));
    PtyExit end = child.finish();
    EXPECT_EQ(end.exitCode, 0);
    EXPECT_EQ(child.shown, "ready\r\nflushed\r\n107\r\n");
}

// Standard input open for reading only and standard output elsewhere: the
// echo opens the terminal itself.
TEST(HostConsolePty, EchoReachesTheTerminalFromAReadOnlyInput) {
    PtyChild child([] {
        // The terminal's name is looked up while standard input still has its original descriptor,
        // before both standard handles are replaced.
        int readOnly = ::open(::ttyname(STDIN_FILENO), O_RDONLY);
        int nowhere = ::open("/dev/null", O_WRONLY);
        ::dup2(readOnly, STDIN_FILENO);
        ::dup2(nowhere, STDOUT_FILENO);
        hostConsole().echo("shown\r\n");
    });
    ASSERT_TRUE(child.started());
    PtyExit end = child.finish();
    EXPECT_EQ(end.exitCode, 0);
    EXPECT_EQ(child.shown, "shown\r\n");
}

}  // namespace
}  // namespace mkmid::platform

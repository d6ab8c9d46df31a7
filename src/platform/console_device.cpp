#include "platform/console_device.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "platform/signals.h"

namespace mkmid::platform {
namespace {

constexpr int kStdIn = 0;
constexpr int kUnknownHandle = -2;

// Saved terminal settings; kept outside the object so that a fatal-signal
// handler can put them back.
termios savedMode{};
volatile std::sig_atomic_t modeSaved = 0;

// Raw mode for the line editor. The interrupt key keeps raising SIGINT, so
// that Ctrl-C is Ctrl-Break at any time, not only while a line is read; the
// quit and suspend keys become ordinary (ignored) control characters. Output
// processing stays as it was.
termios rawModeOf(const termios& cooked) {
    termios raw = cooked;
    raw.c_iflag &= ~static_cast<tcflag_t>(BRKINT | ICRNL | INLCR | IGNCR | ISTRIP | IXON | PARMRK);
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | IEXTEN);
    raw.c_cc[VQUIT] = _POSIX_VDISABLE;
    raw.c_cc[VSUSP] = _POSIX_VDISABLE;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    return raw;
}

constexpr int kReady = 0;

timespec durationOf(int milliseconds) {
    return {milliseconds / 1000, (milliseconds % 1000) * 1000000L};
}

// Waits until the input can be read (kReady), the time is up (kNoByte), a
// signal arrives (kInterrupted) or the wait fails (kEndOfInput), with the
// signal mask `during` in force while it waits. A negative time waits for
// ever.
int pollInput(int timeoutMs, const sigset_t& during) {
    pollfd waiting{kStdIn, POLLIN, 0};
    timespec limit = durationOf(timeoutMs);
    int ready = ::ppoll(&waiting, 1, timeoutMs < 0 ? nullptr : &limit, &during);
    if (ready > 0) {
        return kReady;
    }
    if (ready == 0) {
        return kNoByte;
    }
    return errno == EINTR ? kInterrupted : kEndOfInput;
}

// The same, but a pending Ctrl-Break or continue after a stop gives
// kInterrupted at once. SIGINT and SIGCONT are let through only during the
// wait itself, so that one arriving just before the wait still wakes it.
int awaitInput(int timeoutMs) {
    sigset_t wakers;
    sigset_t previous;
    sigemptyset(&wakers);
    sigaddset(&wakers, SIGINT);
    sigaddset(&wakers, SIGCONT);
    ::pthread_sigmask(SIG_BLOCK, &wakers, &previous);
    bool pending = breakRequested() || resumePending();
    int result = pending ? kInterrupted : pollInput(timeoutMs, previous);
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return result;
}

// A Ctrl-Break ends the echo: it is pending, and the next read ends the
// line at once, where a terminal that takes no output would keep it waiting.
void writeAll(int handle, std::string_view bytes) {
    while (!bytes.empty() && !breakRequested()) {
        long n = ::write(handle, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

struct HostConsole final : ConsoleDevice {
    int echoHandle = kUnknownHandle;

    bool inputIsTerminal() override { return ::isatty(kStdIn) == 1; }

    void enterRawMode() override {
        if (!inputIsTerminal()) {
            return;
        }
        if (modeSaved == 0) {
            if (::tcgetattr(kStdIn, &savedMode) != 0) {
                return;
            }
            modeSaved = 1;
        }
        termios raw = rawModeOf(savedMode);
        ::tcsetattr(kStdIn, TCSANOW, &raw);
    }

    void restoreMode() override { restoreSavedMode(); }

    int readByte() override {
        for (;;) {
            int waited = awaitInput(-1);
            if (waited != kReady) {
                return waited;
            }
            unsigned char byte = 0;
            long n = ::read(kStdIn, &byte, 1);
            if (n == 1) {
                return byte;
            }
            if (n < 0 && errno == EINTR) {
                return kInterrupted;
            }
            if (n == 0 || errno != EAGAIN) {
                return kEndOfInput;  // the end, a hang-up or a broken input
            }
        }
    }

    int readByteWithin(int timeoutMs) override {
        int waited = awaitInput(timeoutMs);
        return waited == kReady ? readByte() : waited;
    }

    void discardTypedAhead() override {
        if (inputIsTerminal()) {
            ::tcflush(kStdIn, TCIFLUSH);
        }
    }

    void echo(std::string_view bytes) override {
        if (echoHandle == kUnknownHandle) {
            echoHandle = terminalForEcho();
        }
        if (echoHandle >= 0) {
            writeAll(echoHandle, bytes);
        }
    }

    // The terminal the keys come from: standard input itself when it is open
    // for writing (as a terminal normally is), else the terminal opened anew.
    static int terminalForEcho() {
        if (!::isatty(kStdIn)) {
            return -1;
        }
        int flags = ::fcntl(kStdIn, F_GETFL);
        if (flags >= 0 && (flags & O_ACCMODE) != O_RDONLY) {
            return kStdIn;
        }
        const char* name = ::ttyname(kStdIn);
        return name == nullptr ? -1 : ::open(name, O_WRONLY | O_NOCTTY | O_CLOEXEC);
    }
};

}  // namespace

void restoreSavedMode() {
    if (modeSaved != 0) {
        ::tcsetattr(kStdIn, TCSANOW, &savedMode);
        modeSaved = 0;
    }
}

ConsoleDevice& hostConsole() {
    static HostConsole console;
    return console;
}

}  // namespace mkmid::platform

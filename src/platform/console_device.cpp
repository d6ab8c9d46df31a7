#include "platform/console_device.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

namespace mkmid::platform {
namespace {

// Saved terminal settings; kept outside the object so that a fatal-signal
// handler can put them back.
termios savedMode{};
volatile bool modeSaved = false;

struct HostConsole final : ConsoleDevice {
    bool inputIsTerminal() override { return ::isatty(kStdIn) == 1; }

    void enterRawMode() override {
        if (!inputIsTerminal() || modeSaved) {
            return;
        }
        if (::tcgetattr(kStdIn, &savedMode) != 0) {
            return;
        }
        termios raw = savedMode;
        raw.c_iflag &= ~static_cast<tcflag_t>(BRKINT | ICRNL | INLCR | IGNCR | ISTRIP | IXON);
        raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | ISIG | IEXTEN);
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        modeSaved = true;
        ::tcsetattr(kStdIn, TCSAFLUSH, &raw);
    }

    void restoreMode() override { restoreSavedMode(); }

    int readByte() override {
        unsigned char byte = 0;
        long n = ::read(kStdIn, &byte, 1);
        if (n == 1) {
            return byte;
        }
        if (n < 0 && errno == EINTR) {
            return kInterrupted;
        }
        return kEndOfInput;
    }

    int readByteWithin(int timeoutMs) override {
        pollfd waiting{kStdIn, POLLIN, 0};
        int ready = ::poll(&waiting, 1, timeoutMs);
        if (ready == 0) {
            return kNoByte;
        }
        if (ready < 0) {
            return errno == EINTR ? kInterrupted : kEndOfInput;
        }
        return readByte();
    }

    void discardTypedAhead() override {
        if (inputIsTerminal()) {
            ::tcflush(kStdIn, TCIFLUSH);
        }
    }

    static constexpr int kStdIn = 0;
};

}  // namespace

void restoreSavedMode() {
    if (modeSaved) {
        ::tcsetattr(0, TCSAFLUSH, &savedMode);
        modeSaved = false;
    }
}

ConsoleDevice& hostConsole() {
    static HostConsole console;
    return console;
}

}  // namespace mkmid::platform

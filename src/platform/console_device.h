#pragma once
// The keyboard side of the console: standard input, read one byte at a time,
// in raw mode when it is a terminal.

namespace mkmid::platform {

/// Results of a read besides a byte 0..255.
inline constexpr int kEndOfInput = -1;   // the input has ended (never on a terminal)
inline constexpr int kInterrupted = -2;  // a signal woke the read
inline constexpr int kNoByte = -3;       // nothing arrived in the time given

struct ConsoleDevice {
    virtual ~ConsoleDevice() = default;
    /// True when standard input is a terminal.
    virtual bool inputIsTerminal() = 0;
    /// Puts the terminal into raw mode (no echo, no line discipline, no
    /// signals from keys). Does nothing when the input is not a terminal.
    virtual void enterRawMode() = 0;
    /// Puts the terminal back as it was found. Safe to call at any time.
    virtual void restoreMode() = 0;
    /// Waits for the next byte: 0..255, kEndOfInput or kInterrupted.
    virtual int readByte() = 0;
    /// Like readByte, but gives kNoByte when nothing arrives within
    /// `timeoutMs` milliseconds.
    virtual int readByteWithin(int timeoutMs) = 0;
    /// Drops the bytes typed ahead and not read yet.
    virtual void discardTypedAhead() = 0;
};

/// Standard input of this process.
ConsoleDevice& hostConsole();

}  // namespace mkmid::platform

namespace mkmid::platform {
/// Puts the terminal back as it was before raw mode; async-signal-safe.
void restoreSavedMode();
}  // namespace mkmid::platform

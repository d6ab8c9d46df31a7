#pragma once
// The keyboard side of the console: standard input, read one byte at a time,
// in raw mode when it is a terminal, and the echo of the typed keys on that
// terminal.

#include <string_view>

namespace mkmid::platform {

/// Results of a read besides a byte 0..255.
inline constexpr int kEndOfInput = -1;   // the input has ended (a terminal only when hung up)
inline constexpr int kInterrupted = -2;  // a signal woke the read, or a Ctrl-Break or a
                                         // continue after a stop is pending
inline constexpr int kNoByte = -3;       // nothing arrived in the time given

struct ConsoleDevice {
    virtual ~ConsoleDevice() = default;
    /// True when standard input is a terminal.
    virtual bool inputIsTerminal() = 0;
    /// Puts the terminal into raw mode: keys come one by one, unechoed and
    /// untranslated; only the interrupt key still raises SIGINT. Stays so
    /// until restoreMode. Sets the raw mode again when it is raw already (a
    /// shell may have changed it while the process was stopped); does
    /// nothing when the input is not a terminal.
    virtual void enterRawMode() = 0;
    /// Puts the terminal back as it was found. Safe to call at any time.
    virtual void restoreMode() = 0;
    /// Waits for the next byte: 0..255, kEndOfInput or kInterrupted. A
    /// Ctrl-Break or a continue after a stop that comes just before the wait
    /// still ends it.
    virtual int readByte() = 0;
    /// Like readByte, but gives kNoByte when nothing arrives within
    /// `timeoutMs` milliseconds.
    virtual int readByteWithin(int timeoutMs) = 0;
    /// Drops the bytes typed ahead and not read yet.
    virtual void discardTypedAhead() = 0;
    /// Shows bytes on the terminal the keys come from, wherever standard
    /// output goes. A console without a screen of its own drops them.
    virtual void echo(std::string_view /*bytes*/) {}
};

/// Standard input of this process.
ConsoleDevice& hostConsole();

/// Puts the terminal back as it was before raw mode; async-signal-safe.
void restoreSavedMode();

}  // namespace mkmid::platform

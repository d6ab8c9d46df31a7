#pragma once
// The clock: time of day, sleeping, and the short pause a busy wait may take
// between two polls. Tests put a virtual clock here so that no test waits.

namespace mkmid::platform {

struct TimeOfDay {
    int hours = 0;       // 0..23
    int minutes = 0;     // 0..59
    int seconds = 0;     // 0..59
    int hundredths = 0;  // 0..99
};

struct Clock {
    virtual ~Clock() = default;
    /// The local wall-clock time of day.
    virtual TimeOfDay timeOfDay() = 0;
    /// Waits about the given number of milliseconds; a Ctrl-Break ends the
    /// wait early.
    virtual void sleepMs(unsigned milliseconds) = 0;
    /// Gives the processor away for at most 1 ms; called between two polls of
    /// a busy wait.
    virtual void pause() = 0;
};

/// The real clock of this machine.
Clock& hostClock();

}  // namespace mkmid::platform

#pragma once
// The clock: time of day, sleeping, and the short pause a busy wait may take
// between two polls. Tests put a virtual clock here so that no test waits.

#include <cstdint>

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
    /// Waits about the given number of milliseconds.
    virtual void sleepMs(unsigned milliseconds) = 0;
    /// Gives the processor away for at most 1 ms; called between two polls of
    /// a busy wait.
    virtual void pause() = 0;
};

/// The real clock of this machine.
Clock& hostClock();

/// A clock that only moves when the program sleeps or pauses: each pause
/// advances it by `pauseMicros`. Starts at `startMs` milliseconds after
/// midnight and wraps at midnight.
struct VirtualClock final : Clock {
    explicit VirtualClock(std::int64_t startMs = 12 * 3600 * 1000LL) : nowMicros(startMs * 1000) {}
    TimeOfDay timeOfDay() override;
    void sleepMs(unsigned milliseconds) override { advanceMicros(milliseconds * 1000LL); }
    void pause() override { advanceMicros(pauseMicros); }
    void advanceMicros(std::int64_t micros);
    std::int64_t elapsedMicros() const { return nowMicros; }

    std::int64_t nowMicros;
    std::int64_t pauseMicros = 1000;
    /// Called after every advance with the microseconds that passed; simulated
    /// devices hang their timers here.
    void (*onAdvance)(void* context, std::int64_t micros) = nullptr;
    void* onAdvanceContext = nullptr;
};

}  // namespace mkmid::platform

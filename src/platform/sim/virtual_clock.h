#pragma once
// A virtual clock for tests and fuzzers: it only moves when the program
// sleeps or pauses, so no test waits and every time-out comes out the same.

#include <cstdint>

#include "platform/clock.h"

namespace mkmid::platform {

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

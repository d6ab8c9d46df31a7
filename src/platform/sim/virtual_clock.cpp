/*
 * Turns a running microsecond count into a time of day and moves it forward on request; the count
 * itself does not wrap, only the time read from it.
 */
#include "platform/sim/virtual_clock.h"

namespace mkmid::platform {
namespace {

constexpr std::int64_t kMicrosPerDay = 24LL * 3600 * 1000 * 1000;

}  // namespace

TimeOfDay VirtualClock::timeOfDay() {
    std::int64_t centis = (nowMicros % kMicrosPerDay) / 10'000;
    TimeOfDay t;
    t.hundredths = static_cast<int>(centis % 100);
    std::int64_t seconds = centis / 100;
    t.seconds = static_cast<int>(seconds % 60);
    t.minutes = static_cast<int>(seconds / 60 % 60);
    t.hours = static_cast<int>(seconds / 3600);
    return t;
}

void VirtualClock::advanceMicros(std::int64_t micros) {
    // Time moves first, so the callback already sees the new time.
    nowMicros += micros;
    if (onAdvance != nullptr) {
        onAdvance(onAdvanceContext, micros);
    }
}

}  // namespace mkmid::platform

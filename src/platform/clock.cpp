#include "platform/clock.h"

#include <sched.h>

#include <chrono>
#include <ctime>
#include <thread>

namespace mkmid::platform {
namespace {

constexpr std::int64_t kMicrosPerDay = 24LL * 3600 * 1000 * 1000;

struct HostClock final : Clock {
    TimeOfDay timeOfDay() override {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        std::tm local{};
        localtime_r(&now.tv_sec, &local);
        return {local.tm_hour, local.tm_min, local.tm_sec,
                static_cast<int>(now.tv_nsec / 10'000'000)};
    }
    void sleepMs(unsigned milliseconds) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    }
    void pause() override { std::this_thread::sleep_for(std::chrono::microseconds(500)); }
};

}  // namespace

Clock& hostClock() {
    static HostClock clock;
    return clock;
}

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
    nowMicros += micros;
    if (onAdvance != nullptr) {
        onAdvance(onAdvanceContext, micros);
    }
}

}  // namespace mkmid::platform

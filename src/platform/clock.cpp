#include "platform/clock.h"

#include <sched.h>

#include <chrono>
#include <ctime>
#include <thread>

namespace mkmid::platform {
namespace {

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

}  // namespace mkmid::platform

#include "platform/clock.h"

#include <sched.h>
#include <time.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <thread>

#include "platform/signals.h"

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
    // SIGINT wakes the sleep (its handler is installed without restart);
    // any other signal only interrupts it, and it sleeps on.
    void sleepMs(unsigned milliseconds) override {
        timespec left{static_cast<time_t>(milliseconds / 1000),
                      static_cast<long>(milliseconds % 1000) * 1'000'000};
        while (!breakRequested() && ::nanosleep(&left, &left) != 0 && errno == EINTR) {
        }
    }
    void pause() override { std::this_thread::sleep_for(std::chrono::microseconds(500)); }
};

}  // namespace

Clock& hostClock() {
    static HostClock clock;
    return clock;
}

}  // namespace mkmid::platform

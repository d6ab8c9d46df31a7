/*
 * Checks the time-out that the driver's waits share, in its two forms. Without the card's timer,
 * settimeout notes the time of day and timedout compares against it in steps of 10 ms. With a card
 * in use, settimeout programs the card's timer and timedout watches counter 1 run down, with a
 * count of polls as a guard against a timer that stands still. The tests arm a limit, move the
 * virtual clock and count checks or read the counter at the moment of expiry.
 */
#include <gtest/gtest.h>

#include "midiport/machine_fake.h"
#include "midiport/transfer.h"

namespace mkmid::midiport {
namespace {

using platform::readAccess;
using platform::writeAccess;
using test::Machine;

constexpr platform::Port kUnit0 = platform::kCardUnit0Base;

// Checks the armed time-out, pausing between checks, until it expires;
// returns the number of checks.
int checksUntilExpired(Machine& m, int atMost) {
    // The first check comes before any pause, so expiry at check n means that n - 1 milliseconds
    // have passed.
    for (int checks = 1; checks <= atMost; ++checks) {
        if (timedout(m.rt(), m.port)) {
            return checks;
        }
        m.env.clock.pause();
    }
    return -1;
}

TEST(Clockms, CountsMillisecondsSinceMidnight) {
    Machine m;
    m.env.clock.nowMicros = ((13 * 60 + 45) * 60 + 30) * 1'000'000LL + 257'000;  // 13:45:30.257
    // The clock's 257 ms are cut to 250, not rounded: 49,530 s * 1000 + 250.
    EXPECT_EQ(clockms(m.rt()), 49'530'250);  // in hundredths of a second: 13:45:30.25
}

TEST(TimeOfDayTimeout, ExpiresOnceMoreThanTheLimitHasPassed) {
    const struct {
        std::int16_t limit;
        // The elapsed time must exceed the limit. For 500 the reading 500 is not enough and 510
        // is, which is check 511; for -1 even an elapsed time of 0 exceeds it.
        int checks;  // one check per millisecond; the clock moves in 10 ms steps
    } cases[] = {{500, 511}, {-1, 1}, {0, 11}, {5, 11}, {10, 21}};
    for (const auto& c : cases) {
        Machine m;
        settimeout(m.rt(), m.port, c.limit);
        EXPECT_EQ(checksUntilExpired(m, 2000), c.checks) << c.limit;
    }
}

TEST(TimeOfDayTimeout, ExpiresAtOnceAcrossMidnight) {
    Machine m;
    // Armed at a reading of 86,399,990; 10 ms later the count since midnight has started again at
    // 0. The wait must end here rather than last into the next day.
    m.env.clock.nowMicros = 24LL * 3600 * 1'000'000 - 5'000;  // 23:59:59.995
    settimeout(m.rt(), m.port, 500);
    m.env.clock.advanceMicros(10'000);
    EXPECT_TRUE(timedout(m.rt(), m.port));
}

TEST(CardTimeout, ArmingProgramsTheTimerAndReadsCounter1) {
    Machine m;
    m.addCard(0);
    m.useCard(0);
    m.bus.log.clear();
    settimeout(m.rt(), m.port, 500);
    std::vector<platform::PortAccess> expected = {
        writeAccess(kUnit0 + 7, 0x74), writeAccess(kUnit0 + 5, 0xFF), writeAccess(kUnit0 + 5, 0xFF),
        writeAccess(kUnit0 + 7, 0xB6), writeAccess(kUnit0 + 6, 0x00), writeAccess(kUnit0 + 6, 0x08),
        writeAccess(kUnit0 + 7, 0x80), readAccess(kUnit0 + 5, 0xFF),  readAccess(kUnit0 + 5, 0xFF)};
    EXPECT_EQ(m.bus.log, expected);
    // The limit is kept as two bytes of the counter value to reach: 0xFFFF - 499 = 0xFE0C, high
    // byte 254 and low byte 12.
    EXPECT_EQ(m.port.deadline.hilimit, 254);
    EXPECT_EQ(m.port.deadline.lolimit, 12);
    EXPECT_EQ(m.port.deadline.armhi, 0xFF);
    EXPECT_EQ(m.port.deadline.armlo, 0xFF);
    EXPECT_EQ(m.port.deadline.pollguard, 10000);
}

TEST(CardTimeout, ExpiresWhenCounter1HasGoneDownByLimitLessOne) {
    const struct {
        std::int16_t limit;
        // The counter starts at 0xFFFF and limit 2 needs one step down. Limit 1 would need none,
        // but it too expires only once the count has moved.
        std::uint16_t counterAtExpiry;
    } cases[] = {{500, 0xFE0C}, {2, 0xFFFE}, {256, 0xFF00}, {257, 0xFEFF}, {1, 0xFFFE}};
    for (const auto& c : cases) {
        Machine m;
        m.addCard(0);
        m.useCard(0);
        settimeout(m.rt(), m.port, c.limit);
        EXPECT_GT(checksUntilExpired(m, 70000), 0) << c.limit;
        EXPECT_EQ(platform::counterValue(m.cards[0], 1), c.counterAtExpiry) << c.limit;
    }
}

TEST(CardTimeout, HighAndLowBytesAreComparedSeparately) {
    // Limit 500: high byte at most 0xFE, low byte at most 0x0C.
    const struct {
        // A lower count is not enough by itself: 0xFDFF is below 0xFE0C, but its low byte 0xFF is
        // above 0x0C. A poll that comes late can therefore miss the limit until the low byte has
        // run down again.
        std::uint16_t counter;
        bool expired;
    } cases[] = {{0xFE0D, false}, {0xFE0C, true},  {0xFF0C, false}, {0xFE00, true},
                 {0xFDFF, false}, {0xFD20, false}, {0xFD0C, true},  {0x0001, true}};
    for (const auto& c : cases) {
        Machine m;
        m.addCard(0);
        m.useCard(0);
        settimeout(m.rt(), m.port, 500);
        // Moves the clock by the exact number of counter steps, so that the single check sees the
        // chosen value.
        m.env.clock.advanceMicros((0xFFFF - c.counter) * m.cards[0].stepMicros);
        ASSERT_EQ(platform::counterValue(m.cards[0], 1), c.counter);
        EXPECT_EQ(timedout(m.rt(), m.port), c.expired) << std::hex << c.counter;
    }
}

TEST(CardTimeout, ATimerThatNeverMovesExpiresAtThe10001stCheck) {
    Machine m;
    m.addCard(0);
    m.useCard(0);
    m.cards[0].timerFrozen = true;
    settimeout(m.rt(), m.port, 500);
    // The guard of 10000 lets that many checks pass without movement; the next one expires.
    EXPECT_EQ(checksUntilExpired(m, 20000), 10001);
}

TEST(CardTimeout, LimitOfZeroKeepsThePreviousArming) {
    Machine m;
    m.addCard(0);
    m.useCard(0);
    settimeout(m.rt(), m.port, 500);
    m.env.clock.advanceMicros(100'000);
    m.bus.log.clear();
    settimeout(m.rt(), m.port, 0);
    EXPECT_TRUE(m.bus.log.empty());  // the timer is not programmed again
    EXPECT_EQ(m.port.deadline.pollguard, 10000);
    EXPECT_EQ(m.port.deadline.hilimit, 254);
    // The counter runs on from the earlier arming: it reaches 0xFE0C after
    // 499 steps counted from that arming.
    EXPECT_EQ(checksUntilExpired(m, 1000), 400);
}

TEST(CardTimeout, LimitOfZeroBeforeAnyArmingWaitsForTheGuard) {
    // All readings and limits are 0; counter 1 has no count and reads 0.
    Machine m;
    m.addCard(0);
    m.useCard(0);
    settimeout(m.rt(), m.port, 0);
    // Readings of 0 meet limits of 0, yet they also equal the readings at arming, which counts as
    // no movement, so only the guard ends the wait.
    EXPECT_EQ(checksUntilExpired(m, 20000), 10001);
}

}  // namespace
}  // namespace mkmid::midiport

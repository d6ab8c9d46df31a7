// Where mklist places an event: which files it lists on the exact grid, the
// clock it writes for a tick there, and the tick nearest to a real time.

#include "mklist/placement.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace mkmid::mklist {
namespace {

TEST(Placement, OnlyFilesMkmidWroteWithoutTheGridAreListedWithoutIt) {
    EXPECT_TRUE(writtenWithoutGrid(96, true, 499968));    // tempo 120 without the grid
    EXPECT_TRUE(writtenWithoutGrid(96, true, 6000000));   // tempo 10: both write this
    EXPECT_FALSE(writtenWithoutGrid(96, true, 500000));   // tempo 120 on the grid
    EXPECT_FALSE(writtenWithoutGrid(96, true, 180180));   // tempo 333 on the grid
    EXPECT_FALSE(writtenWithoutGrid(480, true, 499968));  // another division
    EXPECT_FALSE(writtenWithoutGrid(96, false, 500000));  // no tempo: no file of mkmid's
}

// The roundest of the clocks that land on a tick: the one that shares more
// factors with a bar of 480 clocks; a tick of its own clock gives it back.
TEST(Placement, OnTheGridATickGetsItsRoundestClock) {
    struct Case {
        std::int64_t tick;
        std::int32_t clock;
    };
    const Case cases[] = {
        {0, 0},    {1, 1},     {2, 3},         {6, 8},         {94, 117},      {96, 120},
        {97, 121}, {384, 480}, {76800, 96000}, {79999, 99999}, {80000, 99999},  // beyond the last
                                                                                // clock: held to it
    };
    for (std::int16_t tempo : {10, 90, 120, 1000}) {
        Placement p = placementFor(tempo, true);
        EXPECT_EQ(p.maxTick, 79999) << tempo;
        for (const Case& c : cases) {
            EXPECT_EQ(clockForTick(c.tick, p), c.clock) << "tick " << c.tick << ", tempo " << tempo;
        }
    }
}

// At tempo 90 the grid's quarter lasts 666667 microseconds; abc2midi's beat
// of 666666 lies a microsecond off it, its nearest tick still the beat.
TEST(Placement, OnTheGridTheNearestTickFollowsTheGridsSetTempo) {
    Placement p = placementFor(90, true);
    for (std::int64_t beat : {1, 16, 800}) {
        std::int64_t time = beat * 666666;
        EXPECT_EQ(nearestTick(time, 1, p), 96 * beat) << beat;
        EXPECT_EQ(tickOffset(96 * beat, time, 1, p), beat) << beat;  // microseconds
    }
    // Half a tick (3472.2 us at tempo 90) and a little more goes up.
    EXPECT_EQ(nearestTick(3473, 1, p), 1);
    EXPECT_EQ(nearestTick(3472, 1, p), 0);
}

}  // namespace
}  // namespace mkmid::mklist

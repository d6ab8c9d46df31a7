// The random generator and the jitter's arithmetic: the seed sequence, the
// 40-bit rounding of the scaled product, and rounding to whole numbers.

#include "runtime/random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "runtime/runtime.h"
#include "test_util.h"

namespace mkmid::runtime {
namespace {

using test::runInChild;
using test::TestRuntime;

std::vector<std::int32_t> firstJitters(std::int16_t n, int count) {
    RandomState state;
    std::vector<std::int32_t> values;
    for (int i = 0; i < count; ++i) {
        values.push_back(randomScaled(state, n));
    }
    return values;
}

// The plain double-precision evaluation, which the 40-bit reals do not match.
std::int32_t naiveScaled(std::uint32_t seed, std::int16_t n) {
    double x = (seed / 4294967296.0 * 2 - 1) * n;
    return static_cast<std::int32_t>(std::copysign(std::floor(std::fabs(x) + 0.5), x));
}

TEST(RandomReal, FirstSeedsFromZero) {
    RandomState state;
    // Each result is its seed divided by 2^32, which a double holds exactly.
    const struct {
        std::uint32_t seed;
        double r;
    } draws[] = {
        {1, 2.3283064365386963e-10},       {134775814, 0.031379939522594213},
        {3698175007u, 0.8610484672244638}, {870078620, 0.20258096512407064},
        {1172187917, 0.2729212671983987},
    };
    for (const auto& draw : draws) {
        double r = randomReal(state);
        EXPECT_EQ(state.randomSeed, draw.seed);
        EXPECT_EQ(r, draw.r) << draw.seed;
    }
}

TEST(RandomReal, StaysBelowOne) {
    // The seed before 2^32 - 1 in the sequence is found by inverting the step.
    const std::uint32_t inverse = 3645876429u;  // 134775813 * inverse = 1 mod 2^32
    ASSERT_EQ(134775813u * inverse, 1u);
    RandomState state{(0xFFFFFFFFu - 1) * inverse};
    double r = randomReal(state);
    EXPECT_EQ(state.randomSeed, 0xFFFFFFFFu);
    EXPECT_LT(r, 1.0);
    EXPECT_GT(r, 0.9999999997);
}

TEST(RandomScaled, FirstJittersOfARun) {
    EXPECT_EQ(firstJitters(5, 8), (std::vector<std::int32_t>{-5, -5, 4, -3, -2, 2, -2, -3}));
    EXPECT_EQ(firstJitters(127, 8),
              (std::vector<std::int32_t>{-127, -119, 92, -76, -58, 44, -46, -86}));
}

TEST(RandomScaled, AdvancesTheSeedLikeRandomReal) {
    RandomState scaled;
    RandomState real;
    for (int i = 0; i < 5; ++i) {
        std::int32_t value = randomScaled(scaled, 100);
        std::uint32_t seedBefore = real.randomSeed;
        randomReal(real);
        EXPECT_EQ(scaled.randomSeed, real.randomSeed);
        EXPECT_EQ(value, scaledBySeed(real.randomSeed, 100)) << seedBefore;
    }
}

TEST(ScaledBySeed, FortyBitRoundingReachesTheHalf) {
    struct Case {
        std::uint32_t seed;
        std::int16_t n;
        std::int32_t expected;
    };
    // Exact products 16384.49999999907, -16384.49999999907, 16385.499999998137:
    // rounded to 40 bits they are halves and go away from zero.
    const Case cases[] = {
        {3221291010u, 32767, 16385},
        {1073676286u, 32767, -16385},
        {3221356548u, 32767, 16386},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(scaledBySeed(c.seed, c.n), c.expected) << c.seed;
        EXPECT_NE(naiveScaled(c.seed, c.n), c.expected) << c.seed;
    }
}

TEST(ScaledBySeed, HalvesExtremesAndSigns) {
    struct Case {
        std::uint32_t seed;
        std::int16_t n;
        std::int32_t expected;
    };
    const Case cases[] = {
        {0x80000000u, 5, 0},            // r = 1/2 gives exactly 0
        {0xC0000000u, 1, 1},            // +0.5
        {0x40000000u, 1, -1},           // -0.5
        {0x40000000u, -1, 1},           // a negative bound turns the sign
        {0xC0000000u, 3, 2},            // 1.5
        {0x40000000u, 3, -2},           // -1.5
        {0xBFFFFFFFu, 1, 0},            // just below +0.5
        {0u, 32767, -32767},            // r = 0
        {0u, -32768, 32768},            // beyond 16 bits; the caller keeps 16
        {0xFFFFFFFFu, 32767, 32767},    // r just below 1
        {0xFFFFFFFFu, -32768, -32768},  // the largest negative product
    };
    for (const Case& c : cases) {
        EXPECT_EQ(scaledBySeed(c.seed, c.n), c.expected) << c.seed << " " << c.n;
    }
}

TEST(ScaledBySeed, AgreesWithDoublesWhereNoRoundingMatters) {
    // Below 512 the 40-bit step never changes the result, so the plain
    // evaluation is a second opinion over many seeds.
    RandomState state;
    for (int i = 0; i < 20000; ++i) {
        randomReal(state);
        std::uint32_t seed = state.randomSeed;
        for (std::int16_t n : {1, -1, 7, 100, -127, 511}) {
            ASSERT_EQ(scaledBySeed(seed, n), naiveScaled(seed, n)) << seed << " " << n;
        }
    }
}

TEST(RoundToInteger, HalvesGoAwayFromZero) {
    TestRuntime t;
    struct Case {
        double x;
        std::int32_t expected;
    };
    const Case cases[] = {
        {2.5, 3},
        {-2.5, -3},
        {1.75, 2},
        {-1.75, -2},
        {0.4999, 0},
        {0.5, 1},
        {-0.5, -1},
        {0.49999999999999994, 0},  // adding 0.5 in doubles would give 1
        {0.0, 0},
        {2147483647.0, 2147483647},
        {2147483647.4, 2147483647},
        {-2147483647.4, -2147483647},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(roundToInteger(t.rt, c.x), c.expected) << c.x;
    }
}

TEST(RoundToInteger, TooLargeIsRunTimeError207) {
    for (double x :
         {2147483647.5, -2147483647.5, 2147483648.0, -2147483648.0, 1e300, std::nan("")}) {
        auto child = runInChild([x] {
            TestRuntime t;
            roundToInteger(t.rt, x);
        });
        EXPECT_EQ(child.exitCode, 207) << x;
        EXPECT_EQ(child.stdoutBytes.rfind("Runtime error 207 at ", 0), 0u)
            << x << ": " << child.stdoutBytes;
    }
}

}  // namespace
}  // namespace mkmid::runtime

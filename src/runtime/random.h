#pragma once
// The pseudo-random generator and the real arithmetic of the jitter. The seed
// starts at 0 and nothing seeds it, so every run draws the same numbers.
// The program's listing path calls neither randomReal nor roundToInteger: its
// jitter is randomScaled, the same expression computed in whole numbers.

#include <cstdint>

namespace mkmid::runtime {

struct Runtime;

struct RandomState {
    std::uint32_t randomSeed = 0;
};

/// Advances the seed (seed * 134775813 + 1 mod 2^32) and returns the new seed
/// divided by 2^32, exactly: 0 <= r < 1.
double randomReal(RandomState& state);

/// Draws one number r and returns (r * 2 - 1) * n, rounded to the 40-bit
/// significand of the system's reals, then to the nearest whole number with
/// halves away from zero. Computed with whole numbers only.
std::int32_t randomScaled(RandomState& state, std::int16_t n);

/// The same rounding for a given seed s (the r above is s / 2^32).
std::int32_t scaledBySeed(std::uint32_t seed, std::int16_t n);

/// Rounds to the nearest whole number, halves away from zero; a magnitude of
/// 2^31 or more is run-time error 207.
std::int32_t roundToInteger(Runtime& rt, double x);

}  // namespace mkmid::runtime

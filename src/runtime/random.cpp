#include "runtime/random.h"

#include <bit>
#include <cmath>

#include "runtime/runtime.h"

namespace mkmid::runtime {

namespace {

constexpr std::uint32_t kMultiplier = 134775813;
constexpr double kTwoTo31 = 2147483648.0;
constexpr double kTwoTo32 = 4294967296.0;
constexpr ErrorSite kRoundSite = 0x0001'0207;

// The significand of the system's reals, the leading 1 included.
constexpr int kSignificandBits = 40;

std::uint32_t advance(RandomState& state) {
    state.randomSeed = state.randomSeed * kMultiplier + 1;
    return state.randomSeed;
}

// Rounds a magnitude to kSignificandBits significant bits, halves up.
std::uint64_t toSignificand(std::uint64_t m) {
    int b = std::bit_width(m);
    if (b <= kSignificandBits) {
        return m;
    }
    m = ((m >> (b - kSignificandBits - 1)) + 1) >> 1;
    return m << (b - kSignificandBits);
}

}  // namespace

double randomReal(RandomState& state) {
    return advance(state) / kTwoTo32;
}

std::int32_t randomScaled(RandomState& state, std::int16_t n) {
    return scaledBySeed(advance(state), n);
}

std::int32_t scaledBySeed(std::uint32_t seed, std::int16_t n) {
    // (r * 2 - 1) * n = d / 2^31 exactly, with |d| below 2^47.
    std::int64_t d = (static_cast<std::int64_t>(seed) - (std::int64_t{1} << 31)) * n;
    std::uint64_t m = toSignificand(static_cast<std::uint64_t>(d < 0 ? -d : d));
    // Halves away from zero: floor(m / 2^31 + 1/2) on the magnitude.
    auto magnitude = static_cast<std::int32_t>((m + (std::uint64_t{1} << 30)) >> 31);
    return d < 0 ? -magnitude : magnitude;
}

std::int32_t roundToInteger(Runtime& rt, double x) {
    // std::round takes halves away from zero without the error of adding 0.5.
    double rounded = std::round(x);
    if (!(std::fabs(rounded) < kTwoTo31)) {
        runError(rt, kRealTooLarge, kRoundSite);
    }
    return static_cast<std::int32_t>(rounded);
}

}  // namespace mkmid::runtime

/*
 * Carries event times from a MIDI file's ticks to listing clocks, in whole numbers throughout so
 * that no rounding builds up. A RealTimeClock sums microseconds multiplied by its `den`, with
 * timeAt and setTempo called in the order of the events. placementFor fixes what one tempo means
 * for the rebuilt file; nearestTick rounds a time to a tick under it, clockForTick finds a clock
 * for that tick, and tickOffset measures the error left. Products that may pass 64 bits are redone
 * in 128.
 */
#include "mklist/placement.h"

#include <algorithm>
#include <limits>
#include <numeric>

#include "converter/decoder.h"
#include "converter/listing_format.h"
#include "converter/settings.h"
#include "smf/smf_writer.h"

namespace mkmid::mklist {
namespace {

constexpr std::int64_t kMicrosPerSecond = 1000000;
constexpr std::int64_t kMicrosPerMinute = 60 * kMicrosPerSecond;
constexpr std::int64_t kDropFrameRate = 30000;  // 29.97 frames a second is 30000 / 1001
constexpr std::int64_t kDropFrameScale = 1001;

constexpr std::int64_t kBarClocks = smf::kClocksPerCommonBar;

// The tick the conversion makes of a listing clock.
std::int64_t tickOfClock(std::int64_t clock, const Placement& p) {
    // On the grid the clock alone decides the tick; otherwise the tempo enters through clockLength
    // and microsPerTick.
    if (p.grid) {
        return converter::gridTick(clock);
    }
    return smf::tickOf(converter::listingTime(clock, p.clockLength), p.microsPerTick);
}

// The clocks the grid turns into `tick` are one or two neighbours; the one
// that shares more factors with a bar is the rounder.
std::int64_t roundestGridClock(std::int64_t tick) {
    // The division only gives a first guess. The two loops move it to the smallest clock that
    // reaches the tick, which relies on gridTick never falling as the clock grows.
    std::int64_t first = tick * converter::kGridClocksPerStep / converter::kGridTicksPerStep;
    while (first > 0 && converter::gridTick(first - 1) >= tick) {
        --first;
    }
    while (converter::gridTick(first) < tick) {
        ++first;
    }
    std::int64_t best = first;
    for (std::int64_t c = first + 1; converter::gridTick(c) == tick; ++c) {
        // Only a strictly larger divisor wins, so a tie keeps the smaller clock. Were 239 and 240
        // to share a tick, their divisors with 480 would be 1 and 240, and 240 would be taken.
        if (std::gcd(c, kBarClocks) > std::gcd(best, kBarClocks)) {
            best = c;
        }
    }
    return best;
}

// |a - b| of two products that may exceed 64 bits.
std::int64_t distance(__int128 a, __int128 b) {
    __int128 d = a > b ? a - b : b - a;
    return d > kTimeCap ? kTimeCap : static_cast<std::int64_t>(d);
}

// a x b in 64 bits; false when the product does not fit. Every real file's
// times fit, so the 128-bit arithmetic below is only the way beyond.
bool product(std::int64_t a, std::int64_t b, std::int64_t& out) {
    // On overflow `out` holds a wrapped value, so callers may use it only after true.
    return !__builtin_mul_overflow(a, b, &out);
}

}  // namespace

RealTimeClock startClock(std::uint16_t division) {
    RealTimeClock clock;
    if ((division & 0x8000) == 0) {
        // perTick keeps its default of 500000: at division 96 a tick adds 500000 with den 96,
        // about 5208 microseconds.
        clock.den = division;
        return clock;
    }
    // SMPTE: frames a second (the high byte, negated) and ticks a frame.
    int frames = -static_cast<std::int8_t>(division >> 8);
    int ticksPerFrame = division & 0xFF;
    clock.smpte = true;
    clock.perTick = kMicrosPerSecond;
    // Division 0xE728 has the high byte -25 and 40 ticks a frame, so den is 1000 and a tick lasts
    // 1000000 / 1000 = 1000 microseconds.
    clock.den = std::int64_t{frames} * ticksPerFrame;
    if (frames == 29) {
        clock.perTick *= kDropFrameScale;
        clock.den = kDropFrameRate * ticksPerFrame;
    }
    return clock;
}

std::int64_t timeAt(RealTimeClock& clock, std::uint64_t tick) {
    if (tick > clock.lastTick) {
        std::uint64_t ticks = tick - clock.lastTick;
        // Counts the ticks that still fit below kTimeCap before anything is multiplied, so the sum
        // cannot overflow. Once the cap is reached the room is 0 and the time stays there. A tick
        // at or before lastTick changes nothing.
        auto room = static_cast<std::uint64_t>((kTimeCap - clock.time) / clock.perTick);
        clock.time =
            ticks > room ? kTimeCap : clock.time + static_cast<std::int64_t>(ticks) * clock.perTick;
        clock.lastTick = tick;
    }
    return clock.time;
}

void setTempo(RealTimeClock& clock, std::uint32_t microsPerQuarter) {
    if (!clock.smpte) {
        // timeAt divides by perTick, so it must not be 0. Call timeAt for the tempo event's tick
        // first; otherwise the new rate would also be charged to the ticks before it.
        clock.perTick = std::max<std::int64_t>(microsPerQuarter, 1);
    }
}

Placement placementFor(std::int16_t tempo, bool grid) {
    Placement p;
    p.tempo = tempo;
    p.grid = grid;
    p.clockLength = converter::clockLengthFor(tempo);
    p.microsPerTick = smf::microsPerTickFor(tempo);
    if (grid) {
        // A grid tick is a quarter note divided by kDivision, which need not be whole
        // microseconds, so the fraction is kept in two parts. Without the grid tickParts stays 1.
        p.tickMicros = smf::microsPerQuarterFor(tempo, smf::TimeUnit::ticks);
        p.tickParts = smf::kDivision;
    } else {
        p.tickMicros = p.microsPerTick;
    }
    // Comes last because tickOfClock reads the grid flag, clockLength and microsPerTick set above.
    p.maxTick = tickOfClock(converter::ranges::kTime.last, p);
    return p;
}

std::int64_t nearestTempo(std::uint32_t microsPerQuarter) {
    std::int64_t micros = std::max<std::int64_t>(microsPerQuarter, 1);
    // Adding half the divisor rounds to nearest: 700000 gives 120700000 / 1400000 = 86, for an
    // exact 85.7.
    return (2 * kMicrosPerMinute + micros) / (2 * micros);
}

std::int16_t listingTempo(std::uint32_t microsPerQuarter) {
    if (microsPerQuarter == 0) {
        return static_cast<std::int16_t>(converter::ranges::kTempo.last);
    }
    std::int64_t whole = kMicrosPerMinute / microsPerQuarter;
    // A plain value keeps the rounded-down quotient, the very tempo plainTempoValue has shown to
    // convert back to it; the nearest tempo might not. Others are rounded and then clamped:
    // 7000000 gives 9, raised to 10.
    if (!plainTempoValue(microsPerQuarter)) {
        whole = nearestTempo(microsPerQuarter);
    }
    return static_cast<std::int16_t>(std::clamp<std::int64_t>(
        whole, converter::ranges::kTempo.first, converter::ranges::kTempo.last));
}

bool plainTempoValue(std::uint32_t microsPerQuarter) {
    if (microsPerQuarter == 0) {
        return false;
    }
    // Tests by a round trip: the quotient must be a permitted tempo and must convert back to
    // exactly this value.
    std::int64_t whole = kMicrosPerMinute / microsPerQuarter;
    return converter::ranges::kTempo.holds(whole) &&
           std::int64_t{smf::microsPerQuarterFor(static_cast<std::int32_t>(whole),
                                                 smf::TimeUnit::tenMicroseconds)} ==
               microsPerQuarter;
}

bool writtenWithoutGrid(std::uint16_t division, bool hasTempo, std::uint32_t firstTempo) {
    return division == smf::kDivision && hasTempo && plainTempoValue(firstTempo);
}

std::int64_t nearestTick(std::int64_t time, std::int64_t den, const Placement& p) {
    std::int64_t unit64 = 0;
    std::int64_t scaled = 0;
    // Both sides are doubled so that half a tick stays whole, and the last test leaves room for
    // adding unit64 / 2. With den 192, time 1500000, tickMicros 500000 and tickParts 96, scaled is
    // 288000000 and unit64 192000000; the exact 1.5 becomes tick 2.
    if (product(den, 2 * p.tickMicros, unit64) && product(time, 2 * p.tickParts, scaled) &&
        scaled <= std::numeric_limits<std::int64_t>::max() - unit64) {
        return std::min((scaled + unit64 / 2) / unit64, kTimeCap);
    }
    __int128 unit = __int128{den} * p.tickMicros;
    __int128 tick = (2 * __int128{time} * p.tickParts + unit) / (2 * unit);
    return tick > kTimeCap ? kTimeCap : static_cast<std::int64_t>(tick);
}

std::int64_t tickOffset(std::int64_t tick, std::int64_t time, std::int64_t den,
                        const Placement& p) {
    std::int64_t at64 = 0;
    std::int64_t time64 = 0;
    if (product(tick, p.tickMicros, at64) && product(at64, den, at64) &&
        product(time, p.tickParts, time64)) {
        // Both products carry the factor tickParts, divided out only at the end. Tick 2 in the
        // example of nearestTick gives (192000000 - 144000000) / 96 = 500000, or about 2604
        // microseconds once divided by den 192. The cap applies before the division on both paths,
        // so they agree.
        return std::min(at64 > time64 ? at64 - time64 : time64 - at64, kTimeCap) / p.tickParts;
    }
    __int128 at = __int128{tick} * p.tickMicros * den;
    return distance(at, __int128{time} * p.tickParts) / p.tickParts;
}

std::int32_t clockForTick(std::int64_t tick, const Placement& p) {
    if (p.grid) {
        tick = std::clamp<std::int64_t>(tick, 0, p.maxTick);
        return static_cast<std::int32_t>(roundestGridClock(tick));
    }
    // clockLength counts units of 10 microseconds, hence the factor 10. The quotient is an
    // estimate that the loops below correct by asking tickOfClock itself, ending on the smallest
    // clock that reaches the tick. A tick beyond the listing's range ends at the last clock.
    std::int64_t clock = tick * p.microsPerTick / (10 * std::int64_t{p.clockLength});
    clock = std::clamp<std::int64_t>(clock, 0, converter::ranges::kTime.last);
    while (clock > 0 && tickOfClock(clock - 1, p) >= tick) {
        --clock;
    }
    while (clock < converter::ranges::kTime.last && tickOfClock(clock, p) < tick) {
        ++clock;
    }
    return static_cast<std::int32_t>(clock);
}

std::int16_t fittingTempo(std::int16_t tempo, std::int64_t time, std::int64_t den, bool grid) {
    for (std::int16_t t = tempo; t >= converter::ranges::kTempo.first; --t) {
        // The placement is made anew for each tempo, since the tick length and maxTick may both
        // change with it. A starting tempo below the range skips the loop and gives 0.
        Placement p = placementFor(t, grid);
        if (nearestTick(time, den, p) <= p.maxTick) {
            return t;
        }
    }
    return 0;
}

}  // namespace mkmid::mklist

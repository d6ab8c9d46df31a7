/*
 * Converts listing clocks into bars, beats and microseconds, and finds the key in force at a
 * clock. The add functions keep each map in time order, and the lookups depend on that order.
 * Questions about bars go through stretchesOf, which turns the meter changes into numbered spans
 * with one meter each, and rebuilds them on each call that needs them. The arithmetic is in
 * integers, multiplying before dividing so that fractions are lost only at the end.
 */
#include "smf/musical_time.h"

#include <algorithm>
#include <iterator>

namespace mkmid::smf {
namespace {

constexpr std::int64_t kMicrosPerMinute = 60000000;
constexpr std::int32_t kMostSharps = 7;

// Whole beats of a meter in a span of clocks: clocks x denominator / 480.
std::int64_t beatsIn(std::int64_t clocks, const Meter& m) {
    return clocks * m.denominator / kClocksPerWhole;
}

// Bars a span of clocks starts under a meter: a bar begun counts whole.
std::int64_t barsIn(std::int64_t clocks, const Meter& m) {
    // Both sides are scaled by the denominator to stay in whole numbers, and the division rounds
    // up. In 3/4, 400 clocks give 1600 against 1440, so 2 bars; 0 clocks give 0.
    std::int64_t scaledBar = std::int64_t{m.numerator} * kClocksPerWhole;
    return (clocks * m.denominator + scaledBar - 1) / scaledBar;
}

// The clock of beat `beat` (from 0) after a change at `start`.
std::int64_t beatClock(std::int64_t start, std::int64_t beat, const Meter& m) {
    // Worked out from the start of the stretch, not by adding up beat lengths, so rounding does
    // not build up: in 64ths, beats 1 and 2 lie at 7 and 15.
    return start + beat * kClocksPerWhole / m.denominator;
}

// One meter's stretch of time: from `start` to `end` (exclusive; -1 for
// none), its first bar's number.
struct Stretch {
    std::int64_t start = 0;
    std::int64_t end = -1;
    std::int64_t firstBar = 1;
    Meter meter;
};

// The stretches of the map in order; 4/4 from 0 before the first change.
std::vector<Stretch> stretchesOf(const MeterMap& map) {
    std::vector<Stretch> out;
    Stretch current;
    for (const MeterChange& change : map.changes) {
        // A change at the clock where the current stretch starts, such as one at 0, only replaces
        // its meter and leaves no empty stretch behind.
        if (change.clock > current.start) {
            current.end = change.clock;
            out.push_back(current);
            // A bar cut short by the change still uses up a number: after 600 clocks of 4/4 the
            // new meter starts at bar 3.
            current.firstBar += barsIn(change.clock - current.start, current.meter);
        }
        current.start = change.clock;
        current.end = -1;
        current.meter = change.meter;
    }
    // The last stretch stays open and is added even for an empty map, so stretchAt always has an
    // element to return.
    out.push_back(current);
    return out;
}

const Stretch& stretchAt(const std::vector<Stretch>& stretches, std::int64_t clocks) {
    std::size_t i = 0;
    // A clock exactly on a change belongs to the new stretch. The result refers into the vector,
    // so callers must keep that vector alive.
    while (i + 1 < stretches.size() && stretches[i + 1].start <= clocks) {
        ++i;
    }
    return stretches[i];
}

}  // namespace

void addMeter(MeterMap& map, std::int64_t clock, Meter meter) {
    // Numerator and denominator both end up as divisors later on, so values below 1 must not enter
    // the map.
    if (meter.numerator < 1 || meter.denominator < 1) {
        meter = kCommonTime;
    }
    clock = std::max<std::int64_t>(clock, 0);
    // A clock before the last change is taken as that change's clock and replaces its meter, which
    // keeps the clocks strictly rising.
    if (!map.changes.empty() && map.changes.back().clock >= clock) {
        clock = map.changes.back().clock;
        if (map.changes.back().clock == clock) {
            map.changes.back().meter = meter;
            return;
        }
    }
    map.changes.push_back({clock, meter});
}

BarBeat barBeatAt(const MeterMap& map, std::int64_t clocks) {
    clocks = std::max<std::int64_t>(clocks, 0);
    // Gives what a single 4/4 stretch would, without building one: clock 600 is 5 beats in, so bar
    // 2, beat 2.
    if (map.changes.empty()) {
        std::int64_t beats = clocks / kClocksPerQuarter;
        return {beats / kCommonTime.numerator + 1, beats % kCommonTime.numerator + 1};
    }
    std::vector<Stretch> stretches = stretchesOf(map);
    const Stretch& s = stretchAt(stretches, clocks);
    std::int64_t beats = beatsIn(clocks - s.start, s.meter);
    return {s.firstBar + beats / s.meter.numerator, beats % s.meter.numerator + 1};
}

std::int64_t endOfLastBar(const MeterMap& map, std::int64_t clocks) {
    clocks = std::max<std::int64_t>(clocks, 0);
    std::vector<Stretch> stretches = stretchesOf(map);
    const Stretch& s = stretchAt(stretches, clocks);
    std::int64_t bars = barsIn(clocks - s.start, s.meter);
    // Applies only at the very start. A song ending exactly on a later meter change has 0 bars in
    // the new stretch and ends at the change itself.
    if (bars == 0 && s.start == 0) {
        bars = 1;  // an empty song still has its first bar
    }
    return beatClock(s.start, bars * s.meter.numerator, s.meter);
}

std::vector<BeatLine> beatLines(const MeterMap& map, std::int64_t end) {
    std::vector<BeatLine> lines;
    for (const Stretch& s : stretchesOf(map)) {
        // stop is exclusive, so end + 1 lets a beat on end itself through. The clock of the next
        // change is left to the next stretch, which marks it as a bar start.
        std::int64_t stop = s.end < 0 ? end + 1 : std::min(s.end, end + 1);
        for (std::int64_t beat = 0;; ++beat) {
            std::int64_t clock = beatClock(s.start, beat, s.meter);
            if (clock >= stop) {
                break;
            }
            lines.push_back(
                {clock, beat % s.meter.numerator == 0, s.firstBar + beat / s.meter.numerator});
        }
        // A change exactly at end does not stop the loop, because its first bar line still has to
        // be listed.
        if (s.end < 0 || s.end > end) {
            break;
        }
    }
    return lines;
}

std::int32_t microsPerQuarterOf(std::int32_t quarterNotesPerMinute) {
    std::int32_t q = std::max(quarterNotesPerMinute, 1);
    // Adding half the divisor rounds to the nearest: 110 gives 545455, and quarterNotesPerMinuteOf
    // turns that back into 110.
    return static_cast<std::int32_t>((kMicrosPerMinute + q / 2) / q);
}

std::int32_t quarterNotesPerMinuteOf(std::int32_t microsPerQuarter) {
    std::int64_t m = std::max(microsPerQuarter, 1);
    return static_cast<std::int32_t>((kMicrosPerMinute + m / 2) / m);
}

void addTempo(TempoMap& map, std::int64_t clock, std::int32_t microsPerQuarter) {
    clock = std::max<std::int64_t>(clock, 0);
    if (!map.changes.empty()) {
        // An earlier clock moves up to the last change. Unlike addMeter, a change at the same
        // clock is appended; the one before it then spans no time in microsAt.
        clock = std::max(clock, map.changes.back().clock);
    }
    map.changes.push_back({clock, microsPerQuarter});
}

std::int64_t microsAt(const TempoMap& map, std::int64_t clocks) {
    std::int64_t micros = 0;
    std::int64_t from = 0;
    std::int64_t tempo = map.first;
    for (const TempoChange& change : map.changes) {
        if (change.clock >= clocks) {
            break;
        }
        // Each finished span is counted at its own tempo. With 500000 at first and 250000 from
        // clock 240, clock 360 is 1000000 + 250000 microseconds.
        micros += (change.clock - from) * tempo / kClocksPerQuarter;
        from = change.clock;
        tempo = change.microsPerQuarter;
    }
    // The max makes a negative clock give 0 microseconds.
    return micros + (std::max(clocks, from) - from) * tempo / kClocksPerQuarter;
}

void addKey(KeyMap& map, std::int64_t clock, std::int32_t sharps) {
    clock = std::max<std::int64_t>(clock, 0);
    // Replacing instead of appending keeps the clocks rising, as the binary search in sharpsAt
    // requires.
    if (!map.changes.empty() && map.changes.back().clock >= clock) {
        map.changes.back().sharps = sharps;
        return;
    }
    map.changes.push_back({clock, sharps});
}

std::int32_t sharpsAt(const KeyMap& map, std::int64_t clocks) {
    auto after = std::upper_bound(
        map.changes.begin(), map.changes.end(), clocks,
        [](std::int64_t clock, const KeyChange& change) { return clock < change.clock; });
    // upper_bound finds the first change after the clock, so the one before it is in force,
    // including a change exactly at the clock.
    return after == map.changes.begin() ? 0 : std::prev(after)->sharps;
}

bool keySignatureSharps(std::string_view data, std::int32_t& sharps) {
    if (data.size() != 2) {
        return false;
    }
    // Read as signed, so that flats come out negative: FD is -3, three flats. sharps is left
    // unchanged whenever the data is refused.
    auto value = static_cast<std::int8_t>(data[0]);
    auto mode = static_cast<unsigned char>(data[1]);
    if (value < -kMostSharps || value > kMostSharps || mode > 1) {
        return false;
    }
    sharps = value;
    return true;
}

std::string noteNameIn(int note, std::int32_t sharps) {
    char name[kNoteNameChars];
    // Braced arguments are evaluated left to right and before the string is built, so spellNote
    // has filled name by the time it is copied. The length is passed along because name has no
    // terminator.
    return {name, spellNote(note, sharps, name)};
}

}  // namespace mkmid::smf

#pragma once
// Where an event of a MIDI file goes in a listing: its real time from the
// file's tempo map, the tick of the rebuilt file (96 to the quarter note at
// the listing's tempo) nearest to that time, and the listing clock that the
// conversion turns into that tick. A file that mkmid wrote without the grid
// is placed as that conversion counts; any other file on the exact grid.

#include <cstdint>

namespace mkmid::mklist {

/// Real times, exact: microseconds x `den`, the file's own denominator.
struct RealTimeClock {
    std::int64_t den = 1;
    std::int64_t perTick = 500000;  // added to the time for each tick
    bool smpte = false;             // frames: the tempo does not count
    std::uint64_t lastTick = 0;
    std::int64_t time = 0;  // at lastTick
};

/// The largest time kept; later ones stay there (far too long for a
/// listing anyway).
inline constexpr std::int64_t kTimeCap = std::int64_t{1} << 60;

/// A clock at tick 0 for the file's division, at 120 quarter notes per
/// minute.
RealTimeClock startClock(std::uint16_t division);

/// Moves the clock on to `tick` (not before its last one) and gives the
/// time there.
std::int64_t timeAt(RealTimeClock& clock, std::uint64_t tick);

/// A Set Tempo from the clock's tick on.
void setTempo(RealTimeClock& clock, std::uint32_t microsPerQuarter);

/// The listing's tempo and what the conversion derives from it.
struct Placement {
    std::int16_t tempo = 120;
    bool grid = false;               // the rebuild puts its events on the exact grid
    std::int16_t clockLength = 0;    // 10-microsecond units per listing clock
    std::int32_t microsPerTick = 0;  // of the rebuilt file, as its writer counts
    // A tick of the rebuilt file lasts tickMicros / tickParts microseconds.
    std::int64_t tickMicros = 1;
    std::int64_t tickParts = 1;
    std::int64_t maxTick = 0;  // the tick of the largest listing time
};

Placement placementFor(std::int16_t tempo, bool grid = false);

/// Whether a Set Tempo value is one that a conversion without the grid
/// writes for some tempo.
bool plainTempoValue(std::uint32_t microsPerQuarter);

/// Whether a file reads as one that mkmid wrote without the grid: 96 ticks
/// to the quarter note and a first Set Tempo that such a conversion writes.
/// Any other file is listed on the grid.
bool writtenWithoutGrid(std::uint16_t division, bool hasTempo, std::uint32_t firstTempo);

/// The whole tempo nearest to a Set Tempo value (halves go up), in no range;
/// a value of 0 counts as 1.
std::int64_t nearestTempo(std::uint32_t microsPerQuarter);

/// The whole tempo, 10..1000, nearest to a Set Tempo value; for a value
/// that the conversion writes for a tempo, the largest tempo that writes it.
std::int16_t listingTempo(std::uint32_t microsPerQuarter);

/// The rebuilt file's tick nearest to a real time (halves go up).
std::int64_t nearestTick(std::int64_t time, std::int64_t den, const Placement& p);

/// How far the tick lies from the real time, in microseconds x den.
std::int64_t tickOffset(std::int64_t tick, std::int64_t time, std::int64_t den, const Placement& p);

/// The listing clock that the conversion turns into `tick` (0..maxTick):
/// the smallest one; on the grid the roundest one (the one that shares the
/// most factors with a bar of 480 clocks).
std::int32_t clockForTick(std::int64_t tick, const Placement& p);

/// The largest tempo from `tempo` down to 10 at which a real time fits a
/// listing; 0 when none does.
std::int16_t fittingTempo(std::int16_t tempo, std::int64_t time, std::int64_t den,
                          bool grid = false);

}  // namespace mkmid::mklist

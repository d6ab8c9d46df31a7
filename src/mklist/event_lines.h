#pragma once
// The core of a listing: the tempo it is written at, and its event lines in
// time order, each placed on the tick of the rebuilt file nearest to its
// real time.

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <type_traits>
#include <vector>

#include "converter/listing_format.h"
#include "mklist/listing_writer.h"
#include "mklist/merge.h"
#include "mklist/midi_reader.h"
#include "mklist/placement.h"
#include "mklist/reports.h"
#include "mklist/summary.h"
#include "smf/musical_time.h"
#include "smf/smf_format.h"

namespace mkmid::mklist {

/// The largest tempo a tempo line sets (two hex digits); above it the
/// rebuild command sets the tempo.
inline constexpr std::int16_t kMaxTempoLine = converter::ranges::kTempoLine.last;

/// The tempo of the listing: the file's first, lowered when the last event
/// would not fit (on the exact grid with `grid`), with a report for each
/// change. 0 when no tempo fits.
[[nodiscard]] std::int16_t chooseTempo(const Summary& summary, bool grid, Reports& reports);

/// What `placeEvents` hands the channel events that hold no listing line
/// to when nothing takes them: they are passed by.
struct PassUnlisted {
    void operator()(const MidiEvent&, std::int32_t) const {}
};

/// Hands `take` each event a listing line holds, in time order, from a
/// second pass over the file, with its kind, the clock its line gives it and
/// the sharps (below 0, flats) of the file's key signature in force, 0
/// before the first; reports how many events the rounding moved.
/// `takeUnlisted` hears each other channel event (a control change that is
/// no pedal, a bend) with the clock it would stand at, which moves no count.
template <typename Take, typename TakeUnlisted = PassUnlisted>
void placeEvents(const MidiFile& file, const Summary& summary, const Placement& placement,
                 Reports& reports, Take&& take, TakeUnlisted&& takeUnlisted = {}) {
    constexpr bool kUnlisted = !std::is_same_v<std::decay_t<TakeUnlisted>, PassUnlisted>;
    RealTimeClock clock = startClock(file.division);
    EventMerge merge;
    startMerge(merge, file);
    MidiEvent e;
    std::size_t track = 0;
    std::int64_t moved = 0;
    std::int64_t farthest = 0;
    std::int64_t lastTick = -1;
    std::int32_t lastClock = 0;
    std::int32_t sharps = 0;
    while (nextMerged(merge, e, track)) {
        std::uint32_t tempo = 0;
        bool channel = e.type == EventType::channel;
        LineKind kind = channel ? lineKindOf(e) : LineKind::none;
        if (followTempo(clock, e, tempo) || (kind == LineKind::none && (!kUnlisted || !channel))) {
            if (e.type == EventType::meta && e.data1 == smf::meta::kKeySignature) {
                smf::keySignatureSharps(e.data, sharps);
            }
            continue;
        }
        std::int64_t time = timeAt(clock, e.tick);
        std::int64_t tick = nearestTick(time, summary.den, placement);
        if (tick != lastTick) {
            lastClock = clockForTick(tick, placement);
            lastTick = tick;
        }
        if (kind == LineKind::none) {
            takeUnlisted(e, lastClock);
            continue;
        }
        std::int64_t off = tickOffset(tick, time, summary.den, placement);
        moved += off != 0 ? 1 : 0;
        farthest = std::max(farthest, off);
        take(e, kind, lastClock, sharps);
    }
    reportMoved(reports, moved, farthest / summary.den);
}

/// The listing's event lines, in time order, from a second pass over the
/// file; reports how many events the rounding moved.
void writeEvents(Sink& sink, const MidiFile& file, const Summary& summary,
                 const Placement& placement, Reports& reports);

/// The format of the rebuild: the file's own, but a format 0 file whose
/// events would not all fit the one store of format 0 is rebuilt as format
/// 1, where each channel has a store of its own, when that drops fewer;
/// the change is reported. mkmid's own files never drop, so they keep their
/// format.
[[nodiscard]] int chooseFormat(const Summary& summary, int sourceFormat, Reports& reports);

/// The channel names of a format 0 file rebuilt as format 1, which keeps
/// every title line where format 0 keeps the first alone: the title lines
/// counted as lost are taken back, and each channel in use gets an empty
/// name, as the file's track name is its title.
[[nodiscard]] std::vector<std::string_view> namesForFormat1(Summary& summary);

}  // namespace mkmid::mklist

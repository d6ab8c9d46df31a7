#include "mklist/full_listing.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "converter/listing_format.h"
#include "mklist/full_lines.h"
#include "mklist/merge.h"
#include "smf/musical_time.h"
#include "smf/smf_format.h"

namespace mkmid::mklist {
namespace {

namespace fr = converter::full::ranges;

constexpr std::int64_t kMicrosPerSecond = 1000000;
constexpr std::uint32_t kDefaultTempo = 500000;  // a file's tempo until it sets one

// A rebuilt track's end: its tick, and its channel (-1: the first track).
struct TrackEnd {
    std::uint64_t tick = 0;
    int channel = -1;
};

// The walk through the file's events, in time order.
struct Writer {
    FullLines lines;
    FullTiming timing;
    std::vector<TrackEnd> ends;  // in time order
    std::size_t nextEnd = 0;
    std::uint64_t lastTick = 0;  // the latest tick a line holds
    std::int64_t beyond = 0;     // events later than that
};

// The latest tick of the file a full listing holds: its clock has ten
// digits, and the rebuild's tick of that clock fits every delta time into
// four bytes.
std::uint64_t lastTickAt(const FullTiming& t) {
    constexpr std::int64_t kClocks = converter::kClocksPerQuarter;
    std::int64_t lastClock = std::min(fr::kLastTime, smf::kLastTick * kClocks / t.division);
    // The largest tick whose clock, a half rounded up, is lastClock.
    auto last = (static_cast<unsigned __int128>(2 * lastClock + 1) *
                     static_cast<unsigned __int128>(t.ticks) -
                 1) /
                (2 * kClocks);
    return static_cast<std::uint64_t>(last);
}

// The clock of an event's tick; a later tick than a listing holds is
// counted and written at the latest.
std::int64_t clockOf(Writer& w, std::uint64_t tick) {
    w.beyond += tick > w.lastTick ? 1 : 0;
    return fullClock(std::min(tick, w.lastTick), w.timing.ticks);
}

// The ends of the rebuild's tracks: in format 0 one, where the last track
// ends; in format 1 the first track's where the tracks it gathers end (at
// tick 0 when it gathers none), and each channel's where the last track that
// plays it ends.
std::vector<TrackEnd> rebuiltEnds(const Summary& s, int format) {
    std::vector<TrackEnd> ends;
    TrackEnd first;
    std::array<std::uint64_t, kChannels> channelEnds{};
    ChannelSet played;
    for (const TrackShape& shape : s.shapes) {
        if (format == 0 || shape.homeChannel < 0 || shape.conductor) {
            first.tick = std::max(first.tick, shape.endTick);
        }
        for (int c = 0; c < kChannels && format == 1; ++c) {
            if (shape.channels.test(static_cast<std::size_t>(c))) {
                channelEnds[static_cast<std::size_t>(c)] =
                    std::max(channelEnds[static_cast<std::size_t>(c)], shape.endTick);
                played.set(static_cast<std::size_t>(c));
            }
        }
    }
    ends.push_back(first);
    for (int c = 0; c < kChannels; ++c) {
        if (played.test(static_cast<std::size_t>(c))) {
            ends.push_back({channelEnds[static_cast<std::size_t>(c)], c});
        }
    }
    std::stable_sort(ends.begin(), ends.end(),
                     [](const TrackEnd& a, const TrackEnd& b) { return a.tick < b.tick; });
    return ends;
}

// The ends that lie before `tick` (all of them with `all`). An end later
// than a listing holds ends its track at the latest tick, with the events
// that lie there, which are counted.
void endsBefore(Writer& w, std::uint64_t tick, bool all = false) {
    while (w.nextEnd < w.ends.size() && (all || w.ends[w.nextEnd].tick < tick)) {
        const TrackEnd& end = w.ends[w.nextEnd++];
        endLine(w.lines, fullClock(std::min(end.tick, w.lastTick), w.timing.ticks), end.channel);
    }
}

// The tempo at the start on a line of its own: the one a file timed in
// frames needs, or the default of a file that sets none at clock 0.
void openingTempo(Writer& w, const Summary& summary) {
    bool opens = summary.hasTempo && w.timing.smpteTempo == 0 &&
                 fullClock(summary.firstTempoTick, w.timing.ticks) == 0;
    if (opens) {
        return;
    }
    std::uint32_t micros = w.timing.smpteTempo != 0 ? w.timing.smpteTempo : kDefaultTempo;
    std::string bytes = {static_cast<char>(smf::status::kMeta),
                         static_cast<char>(smf::meta::kSetTempo), static_cast<char>(micros >> 16),
                         static_cast<char>(micros >> 8), static_cast<char>(micros)};
    tempoLine(w.lines, micros, bytes, 0);
}

void reportKept(const Writer& w, Reports& reports) {
    if (w.beyond > 0) {
        report(reports, "event later than a listing holds (tick " + std::to_string(w.lastTick) +
                            "): " + std::to_string(w.beyond) + " written at that tick");
    }
    reportUnwritten(w.lines, reports);
}

}  // namespace

FullTiming fullTimingFor(std::uint16_t division) {
    FullTiming timing;
    if ((division & 0x8000) == 0) {
        timing.ticks = std::max<std::int64_t>(division, 1);
    } else {
        int frames = -static_cast<std::int8_t>(division >> 8);
        int ticksPerFrame = std::max(division & 0xFF, 1);
        constexpr int kDropFrames = 29;  // 29.97 frames a second
        bool drop = frames == kDropFrames;
        timing.ticks = std::int64_t{drop ? 30 : std::max(frames, 1)} * ticksPerFrame;
        // 30 frames of 1/29.97 s, or a second, in microseconds.
        timing.smpteTempo = drop ? 1001001 : kMicrosPerSecond;
    }
    constexpr std::int64_t kClocks = converter::kClocksPerQuarter;
    bool whole = timing.ticks <= kClocks || timing.ticks % kClocks == 0;
    timing.division = whole ? timing.ticks : (timing.ticks + kClocks - 1) / kClocks * kClocks;
    timing.division =
        std::min<std::int64_t>(timing.division, fr::kDivision.last / kClocks * kClocks);
    return timing;
}

std::int64_t fullClock(std::uint64_t tick, std::int64_t division) {
    constexpr std::uint64_t kNarrow = std::uint64_t{1} << 48;  // products fit 64 bits
    if (tick < kNarrow) {
        auto d = static_cast<std::uint64_t>(division);
        std::uint64_t clock = (tick * 2 * converter::kClocksPerQuarter + d) / (2 * d);
        return std::min(static_cast<std::int64_t>(clock), fr::kLastTime);
    }
    auto clocks = static_cast<unsigned __int128>(tick) * 2 * converter::kClocksPerQuarter +
                  static_cast<unsigned __int128>(division);
    auto clock = clocks / (2 * static_cast<unsigned __int128>(division));
    return clock > fr::kLastTime ? fr::kLastTime : static_cast<std::int64_t>(clock);
}

void writeFullListing(Sink& sink, const MidiFile& file, const Summary& summary, int format,
                      Reports& reports) {
    FullTiming timing = fullTimingFor(file.division);
    Writer w{{sink, summary, format, timing.division, timing.smpteTempo},
             timing,
             rebuiltEnds(summary, format)};
    w.lastTick = lastTickAt(timing);
    for (const smf::KeyChange& key : summary.keys.changes) {
        auto tick = static_cast<std::uint64_t>(key.clock);
        smf::addKey(w.lines.keys, fullClock(std::min(tick, w.lastTick), timing.ticks), key.sharps);
    }
    headLine(w.lines);
    openingTempo(w, summary);
    EventMerge merge;
    startMerge(merge, file);
    MidiEvent e;
    std::size_t track = 0;
    std::uint64_t lastTick = 0;
    std::int64_t time = 0;
    while (nextMerged(merge, e, track)) {
        if (w.nextEnd < w.ends.size() && w.ends[w.nextEnd].tick < e.tick) {
            endsBefore(w, e.tick);
        }
        if (e.tick != lastTick || e.tick > w.lastTick) {
            time = clockOf(w, e.tick);
            lastTick = e.tick;
        }
        if (e.type == EventType::channel) {
            channelLine(w.lines, e, time);
        } else if (e.type == EventType::meta) {
            metaLine(w.lines, e, time, track);
        } else {
            sysexLines(w.lines, e, time, track);
        }
    }
    endsBefore(w, 0, true);
    reportKept(w, reports);
}

}  // namespace mkmid::mklist

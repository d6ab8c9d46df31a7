#include "smf/full_writer.h"

#include <algorithm>

#include "runtime/runtime.h"
#include "smf/musical_time.h"
#include "smf/output_file.h"
#include "smf/smf_format.h"

namespace mkmid::smf {
namespace {

constexpr runtime::ErrorSite kFullCloseSite = 0x0002'0005;

// One track's bytes as they are built.
struct TrackBytes {
    std::string out;
    std::int64_t lastTick = 0;
    std::uint8_t running = 0;  // the running status; 0 for none
};

void putVarLength(std::string& out, std::uint64_t v) {
    std::array<std::uint8_t, 4> bytes = packVarLen(static_cast<std::uint32_t>(v));
    std::size_t first = 0;
    while (first < 3 && bytes[first] == 0x80) {
        ++first;
    }
    out.append(reinterpret_cast<const char*>(bytes.data()) + first, bytes.size() - first);
}

void putFixedBytes(std::string& out, std::uint32_t v, int n) {
    for (int i = n - 1; i >= 0; --i) {
        out += static_cast<char>(v >> (8 * i));
    }
}

void putDelta(TrackBytes& t, std::int64_t tick) {
    tick = std::max(tick, t.lastTick);
    putVarLength(t.out, static_cast<std::uint64_t>(tick - t.lastTick));
    t.lastTick = tick;
}

void putMeta(TrackBytes& t, std::int64_t tick, std::uint8_t type, std::string_view data) {
    putDelta(t, tick);
    t.out += static_cast<char>(status::kMeta);
    t.out += static_cast<char>(type);
    putVarLength(t.out, data.size());
    t.out.append(data);
    t.running = 0;
}

void putEvent(TrackBytes& t, const FullStore& store, const FullEvent& e, std::int64_t tick) {
    if (e.status == status::kMeta) {
        putMeta(t, tick, e.type, payloadOf(store, e));
        return;
    }
    putDelta(t, tick);
    if (e.status == status::kSysex || e.status == status::kSysexEnd) {
        const std::string& bytes = payloadOf(store, e);
        t.out += static_cast<char>(e.status);
        putVarLength(t.out, bytes.size());
        t.out.append(bytes);
        t.running = 0;
        return;
    }
    if (e.status != t.running) {
        t.out += static_cast<char>(e.status);
        t.running = e.status;
    }
    t.out += static_cast<char>(e.data1);
    if (channelDataBytes(e.status) == 2) {
        t.out += static_cast<char>(e.data2);
    }
}

bool tempoAtStart(const FullTrack& track) {
    return std::any_of(track.events.begin(), track.events.end(), [](const FullEvent& e) {
        return e.clock == 0 && e.status == status::kMeta && e.type == meta::kSetTempo;
    });
}

std::string tempoBytes(std::int32_t microsPerQuarter) {
    std::string data;
    putFixedBytes(data, static_cast<std::uint32_t>(microsPerQuarter), meta::kTempoBytes);
    return data;
}

// The clock of a track's end: its end line, else its last event's clock.
std::int64_t endClockOf(const FullTrack& track) {
    std::int64_t last = track.events.empty() ? 0 : track.events.back().clock;
    return std::max(track.endClock, last);
}

// The end of the first track: its end line, else the latest event's clock
// of all the tracks, as a plain conversion ends it.
std::int64_t firstTrackEnd(const FullStore& store) {
    const FullTrack& first = store.tracks[kConductorTrack];
    if (first.endClock >= 0) {
        return endClockOf(first);
    }
    std::int64_t latest = 0;
    for (const FullTrack& track : store.tracks) {
        latest = std::max(latest, endClockOf(track));
    }
    return latest;
}

// A track chunk: its leading texts, its events and its end.
void putTrack(std::string& file, const FullStore& store, const FullTrack& track,
              const std::vector<std::string>& leading, std::uint8_t leadingType,
              const FullHeads& heads, bool tempoFirst, std::int64_t endClock) {
    TrackBytes t;
    for (const std::string& text : leading) {
        putMeta(t, 0, leadingType, text);
    }
    if (tempoFirst && !tempoAtStart(track)) {
        putMeta(t, 0, meta::kSetTempo, tempoBytes(heads.microsPerQuarter));
    }
    for (const FullEvent& e : track.events) {
        putEvent(t, store, e, tickAt(e.clock, store.division));
    }
    putMeta(t, tickAt(endClock, store.division), meta::kEndOfTrack, {});
    file.append(kTrackTag);
    putFixedBytes(file, static_cast<std::uint32_t>(t.out.size()), 4);
    file.append(t.out);
}

std::vector<std::string> titlesOf(const FullHeads& heads, std::size_t count) {
    std::vector<std::string> titles;
    for (std::size_t i = 1; heads.names != nullptr && i <= count && i <= kTitleLines; ++i) {
        if (!heads.names->titleLines[i].empty()) {
            titles.push_back(heads.names->titleLines[i]);
        }
    }
    return titles;
}

std::vector<std::string> trackNameOf(const FullHeads& heads, int track) {
    if (heads.names == nullptr ||
        heads.names->trackNames[static_cast<std::size_t>(track)].empty()) {
        return {};
    }
    return {heads.names->trackNames[static_cast<std::size_t>(track)]};
}

void putHeader(std::string& file, std::int16_t format, int tracks, std::int32_t division) {
    file.append(kHeaderTag);
    putFixedBytes(file, kHeaderLength, 4);
    putFixedBytes(file, static_cast<std::uint32_t>(format), 2);
    putFixedBytes(file, static_cast<std::uint32_t>(tracks), 2);
    putFixedBytes(file, static_cast<std::uint32_t>(division), 2);
}

}  // namespace

std::string fullFileBytes(const FullStore& store, std::int16_t format, const FullHeads& heads) {
    std::string file;
    const FullTrack& conductor = store.tracks[kConductorTrack];
    if (format == 0) {
        putHeader(file, 0, 1, store.division);
        // In format 0 the decoder gives every event to the first track.
        putTrack(file, store, conductor, titlesOf(heads, 1), meta::kTrackName, heads, true,
                 firstTrackEnd(store));
        return file;
    }
    std::vector<int> channels;
    for (int n = 1; n < kFullTracks; ++n) {
        if (store.tracks[static_cast<std::size_t>(n)].used) {
            channels.push_back(n);
        }
    }
    if (channels.empty()) {
        channels.push_back(1);  // a file always has a channel track, as a plain one does
    }
    putHeader(file, 1, static_cast<int>(channels.size()) + 1, store.division);
    putTrack(file, store, conductor, titlesOf(heads, kTitleLines), meta::kText, heads, true,
             firstTrackEnd(store));
    for (int n : channels) {
        const FullTrack& track = store.tracks[static_cast<std::size_t>(n)];
        putTrack(file, store, track, trackNameOf(heads, n), meta::kInstrumentName, heads, false,
                 endClockOf(track));
    }
    return file;
}

WriteResult writeFullMidiFile(runtime::Runtime& rt, const FullStore& store,
                              std::string_view fileName, std::int16_t format,
                              const FullHeads& heads) {
    std::string bytes = fullFileBytes(store, format, heads);
    OutputFile file;
    file.fileName = std::string(fileName);
    if (!openOutput(rt, file)) {
        return WriteResult::fileNotWritten;
    }
    bool whole = writeAllOutput(rt, file, bytes) == 0;
    int closed = closeOutputFile(rt, file);
    whole = whole && closed == 0;
    bool committed = commitOutput(rt, file, whole);
    if (closed < 0) {
        runtime::runError(rt, runtime::dosErrorCode(-closed), kFullCloseSite);
    }
    return whole && committed ? WriteResult::written : WriteResult::fileNotWritten;
}

}  // namespace mkmid::smf

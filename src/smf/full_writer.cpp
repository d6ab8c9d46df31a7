/*
 * Builds a Standard MIDI File as one string from the stored events, then sends it through the
 * output file. fullFileBytes chooses the layout: format 0 is a header and one track, while other
 * formats get the conductor track and one track per channel in use. putTrack drives each track
 * through a TrackBytes, whose last tick and running status carry from one event to the next, so
 * events must be put in the order they are to play. Room for a track is reserved beforehand by
 * mostBytes, so anything new that putTrack emits must be counted there too.
 */
#include "smf/full_writer.h"

#include <algorithm>

#include "files/output_file.h"
#include "runtime/runtime.h"
#include "smf/musical_time.h"
#include "smf/smf_format.h"

namespace mkmid::smf {
namespace {

constexpr runtime::ErrorSite kFullCloseSite = 0x0002'0005;

// One track's bytes as they are built: written in place into room taken
// for the most the track can need, and cut to what it took at the end.
struct TrackBytes {
    std::string out;
    std::size_t pos = 0;
    std::int64_t lastTick = 0;
    std::uint8_t running = 0;  // the running status; 0 for none
    void put(std::uint8_t b) { out[pos++] = static_cast<char>(b); }
    // Replaces as many characters as it writes, so the string keeps its size as long as pos stays
    // inside the room reserved by mostBytes.
    void put(std::string_view bytes) {
        out.replace(pos, bytes.size(), bytes);
        pos += bytes.size();
    }
};

// The most bytes an event takes: a four-byte delta, FF, its type and a
// four-byte length, then its data.
constexpr std::size_t kMostBytesBeforeData = 10;

void putVarLength(TrackBytes& t, std::uint64_t v) {
    if (v < 0x80) {
        t.put(static_cast<std::uint8_t>(v));  // most deltas and lengths: one byte
        return;
    }
    std::array<std::uint8_t, 4> bytes = packVarLen(static_cast<std::uint32_t>(v));
    std::size_t first = 0;
    // Leading 80 bytes are padding and are dropped. 480 packs as 80 80 83 60 and goes out as 83
    // 60. The last byte is kept whatever it holds.
    while (first < 3 && bytes[first] == 0x80) {
        ++first;
    }
    for (std::size_t i = first; i < bytes.size(); ++i) {
        t.put(bytes[i]);
    }
}

void putFixedBytes(std::string& out, std::uint32_t v, int n) {
    // The highest byte goes first, as the file format wants: 500000 in three bytes is 07 A1 20.
    for (int i = n - 1; i >= 0; --i) {
        out += static_cast<char>(v >> (8 * i));
    }
}

void putDelta(TrackBytes& t, std::int64_t tick) {
    // A tick before the last one written is moved up to it, giving a delta of 0. Without this the
    // subtraction would go negative and turn into a huge unsigned value.
    tick = std::max(tick, t.lastTick);
    putVarLength(t, static_cast<std::uint64_t>(tick - t.lastTick));
    t.lastTick = tick;
}

void putMeta(TrackBytes& t, std::int64_t tick, std::uint8_t type, std::string_view data) {
    putDelta(t, tick);
    t.put(status::kMeta);
    t.put(type);
    putVarLength(t, data.size());
    t.put(data);
    // A meta event cancels running status, so the next channel event has to write its status byte
    // again.
    t.running = 0;
}

void putEvent(TrackBytes& t, const FullStore& store, const FullEvent& e, std::int64_t tick) {
    // putMeta writes its own delta, so this case must leave before the putDelta below, or the
    // event would get two.
    if (e.status == status::kMeta) {
        putMeta(t, tick, e.type, payloadOf(store, e));
        return;
    }
    putDelta(t, tick);
    if (e.status == status::kSysex || e.status == status::kSysexEnd) {
        const std::string& bytes = payloadOf(store, e);
        t.put(e.status);
        putVarLength(t, bytes.size());
        t.put(bytes);
        t.running = 0;
        return;
    }
    // A status equal to the previous channel event's is left out; a reader takes it over from
    // there.
    if (e.status != t.running) {
        t.put(e.status);
        t.running = e.status;
    }
    t.put(e.data1);
    if (channelDataBytes(e.status) == 2) {
        t.put(e.data2);
    }
}

// The room a track's bytes may take.
std::size_t mostBytes(const FullStore& store, const FullTrack& track,
                      const std::vector<std::string>& leading) {
    // The 2 stands for the Set Tempo that may be added and the End of Track. The tempo's data
    // bytes are added in the return, and End of Track has none.
    std::size_t most = (track.events.size() + leading.size() + 2) * kMostBytesBeforeData;
    for (const FullEvent& e : track.events) {
        // Statuses from kSysex up have their data in the store's payload. Channel events need at
        // most a delta, a status and two data bytes, which the fixed share already covers.
        if (e.status >= status::kSysex) {
            most += payloadOf(store, e).size();
        }
    }
    for (const std::string& text : leading) {
        most += text.size();
    }
    return most + meta::kTempoBytes;
}

bool tempoAtStart(const FullTrack& track) {
    return std::any_of(track.events.begin(), track.events.end(), [](const FullEvent& e) {
        return e.clock == 0 && e.status == status::kMeta && e.type == meta::kSetTempo;
    });
}

std::string tempoBytes(std::int32_t microsPerQuarter) {
    std::string data;
    putFixedBytes(data, static_cast<std::uint32_t>(microsPerQuarter),
                  static_cast<int>(meta::kTempoBytes));
    return data;
}

// The clock of a track's end: its end line, else its last event's clock.
std::int64_t endClockOf(const FullTrack& track) {
    std::int64_t last = track.events.empty() ? 0 : track.events.back().clock;
    // The later of the two wins: an end line at 480 with a last event at 600 gives 600. A negative
    // endClock, meaning no end line, gives way to the last event, or to 0 in an empty track.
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
    t.out.resize(mostBytes(store, track, leading));
    for (const std::string& text : leading) {
        putMeta(t, 0, leadingType, text);
    }
    // Comes before the stored events so that the tempo already holds for notes at tick 0. A track
    // with its own tempo at clock 0 keeps that one alone.
    if (tempoFirst && !tempoAtStart(track)) {
        putMeta(t, 0, meta::kSetTempo, tempoBytes(heads.microsPerQuarter));
    }
    for (const FullEvent& e : track.events) {
        putEvent(t, store, e, tickAt(e.clock, store.division));
    }
    // putDelta holds this tick to at least the last event's, so the end never lies before an
    // event.
    putMeta(t, tickAt(endClock, store.division), meta::kEndOfTrack, {});
    file.append(kTrackTag);
    // The chunk length precedes the data but is known only now, which is why the track is built
    // apart from the file. Only the first pos bytes are real; the rest is unused room.
    putFixedBytes(file, static_cast<std::uint32_t>(t.pos), 4);
    file.append(t.out, 0, t.pos);
}

std::vector<std::string> titlesOf(const FullHeads& heads, std::size_t count) {
    std::vector<std::string> titles;
    // Title lines count from 1. Empty ones are skipped without a replacement, so with a count of 1
    // an empty first line gives no title even if the second has text.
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
        // All the events share one track here, so only the first title line is used, and it
        // becomes the track name.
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
    // The header's track count must match the chunks that follow: the conductor track and one for
    // each entry in channels.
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
    // The bytes are complete before the output is opened, so nothing on disk is touched while they
    // are being built.
    std::string bytes = fullFileBytes(store, format, heads);
    files::OutputFile file;
    file.fileName = std::string(fileName);
    if (!files::openOutput(rt, file)) {
        return WriteResult::fileNotWritten;
    }
    bool whole = files::writeAllOutput(rt, file, bytes) == 0;
    // Closes even after a failed write, and a failed close also makes the file count as not whole,
    // since data may be lost at that point.
    int closed = files::closeOutputFile(rt, file);
    whole = whole && closed == 0;
    bool committed = files::commitOutput(rt, file, whole);
    // Reported only after the commit, so that an unfinished temporary file has already been dealt
    // with. closed is a negative errno, hence the sign change.
    if (closed < 0) {
        runtime::runError(rt, runtime::dosErrorCode(-closed), kFullCloseSite);
    }
    return whole && committed ? WriteResult::written : WriteResult::fileNotWritten;
}

}  // namespace mkmid::smf

#pragma once
// What a MIDI file holds in the terms of a listing, gathered in a first pass
// over its events: the listing's events and their channels, the first tempo,
// the time of the last event, the texts that can become titles and track
// names, and every kind of content a listing cannot hold, counted.

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "mklist/midi_reader.h"
#include "mklist/placement.h"
#include "smf/event_store.h"
#include "smf/musical_time.h"
#include "smf/smf_format.h"

namespace mkmid::mklist {

/// What a listing line makes of a channel message.
enum class LineKind : std::uint8_t { none, noteOff, noteOn, sustain, program };

/// The kinds of content a listing leaves out, each counted on its own.
enum class LostKind : std::uint8_t {
    keyPressure,
    controller,
    channelPressure,
    pitchBend,
    sysex,
    sysexEscape,
    sequenceNumber,
    text,
    copyright,
    trackName,
    instrumentName,
    lyric,
    marker,
    cuePoint,
    programName,
    deviceName,
    channelPrefix,
    portPrefix,
    smpteOffset,
    timeSignature,
    keySignature,
    sequencerSpecific,
    otherMeta,
    count
};

/// The name of a lost kind as a report gives it.
std::string_view lostKindName(LostKind kind);

/// The listing line of a channel message; none for the kinds it cannot hold.
LineKind lineKindOf(const MidiEvent& event);

inline constexpr int kChannels = smf::kMidiChannels;
inline constexpr int kControllers = 128;

/// The texts of one track that may name a channel.
struct TrackTexts {
    std::size_t track = 0;
    std::string_view trackName;
    std::string_view instrumentName;
    bool hasTrackName = false;
    bool hasInstrumentName = false;
};

/// What the reading of one track passed over, or where it stopped.
struct TrackNotes {
    std::size_t track = 0;
    bool pastEnd = false;  // its chunk length reaches past the end of the file
    std::size_t chunkAt = 0;
    std::size_t chunkEnd = 0;
    Damage damage = Damage::none;
    std::size_t damageOffset = 0;
    Skipped strayStatus;
    Skipped afterEnd;
};

/// Channels as a set: bit n for channel n (0..15).
using ChannelSet = std::bitset<kChannels>;

/// Whether a meta event belongs to the piece as a whole, and so to the first
/// track of a rebuild: the tempo map, meters, keys, the SMPTE offset,
/// copyright, markers and cue points.
inline constexpr bool conductorMeta(std::uint8_t type) {
    return type == smf::meta::kSetTempo || type == smf::meta::kTimeSignature ||
           type == smf::meta::kKeySignature || type == smf::meta::kSmpteOffset ||
           type == smf::meta::kCopyright || type == smf::meta::kMarker ||
           type == smf::meta::kCuePoint;
}

/// One track as the full form places its events: the channel of its first
/// channel message, every channel it plays, whether it holds events of the
/// piece as a whole, and the tick of its End of Track.
struct TrackShape {
    int homeChannel = -1;  // 0..15; -1: it plays none
    ChannelSet channels;
    bool conductor = false;
    std::uint64_t endTick = 0;
};

struct Summary {
    // Tempo.
    bool hasTempo = false;
    std::uint32_t firstTempo = 500000;  // microseconds a quarter note
    std::uint64_t firstTempoTick = 0;
    std::int64_t tempoChanges = 0;  // Set Tempo events after the first
    // Key signatures by tick (KeyChange::clock holds the tick), every track's
    // in time order, so that a note is spelled for the key stated at its
    // tick whichever track states it.
    smf::KeyMap keys;
    // Events of the listing.
    std::int64_t lineEvents = 0;
    std::array<std::int64_t, kChannels> perChannel{};
    std::int64_t lastTime = 0;  // real time of the last one, microseconds x den
    std::int64_t den = 1;
    std::int64_t cappedVelocities = 0;
    ChannelSet cappedChannels;
    std::uint8_t highestVelocity = 0;
    std::int64_t roundedSustains = 0;
    std::int64_t tailMicros = 0;  // from the last event to the last End of Track
    // Channel messages left out, by controller and channel.
    std::array<std::int64_t, kControllers> controllers{};
    std::array<ChannelSet, kControllers> controllerChannels{};
    ChannelSet pitchBendChannels;
    // Texts: the tracks with a name, in track order.
    std::vector<TrackTexts> tracks;
    std::array<int, kChannels> firstTrackOf{};  // -1: no event on the channel
    std::vector<std::string_view> titles;       // at most five, in order
    std::int64_t trackNameEvents = 0;
    std::int64_t instrumentNameEvents = 0;
    std::int64_t unusedTexts = 0;             // text events that are no title
    std::int64_t namesAsInstrumentNames = 0;  // track names written back as instrument names
    bool titleFromTrackName = false;          // format 1: the first track's name
    std::array<std::int64_t, static_cast<std::size_t>(LostKind::count)> lost{};
    // The tracks whose reading passed something over or stopped early.
    std::vector<TrackNotes> trackNotes;
    // Every track, in file order.
    std::vector<TrackShape> shapes;
};

/// For a Set Tempo event: its value, and the clock changes its tempo at the
/// event's tick. False for any other event.
bool followTempo(RealTimeClock& clock, const MidiEvent& event, std::uint32_t& tempo);

/// Reads the whole file once, track by track.
void summarise(const MidiFile& file, Summary& summary);

/// The track names of the channels in use, in ascending channel order (format
/// 1): that channel's first track's instrument name, else its track name
/// (which mkmid writes back as an instrument name). Counts the name events
/// left unused into summary.lost.
std::vector<std::string_view> channelNames(Summary& summary, int format);

}  // namespace mkmid::mklist

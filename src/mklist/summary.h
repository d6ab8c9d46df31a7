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

inline constexpr std::uint8_t kSetTempo = 0x51;
inline constexpr std::uint8_t kTextMeta = 0x01;
inline constexpr std::uint8_t kTrackNameMeta = 0x03;
inline constexpr std::uint8_t kInstrumentNameMeta = 0x04;
inline constexpr int kChannels = 16;
inline constexpr int kMaxTitles = 5;

/// The texts of one track that may name a channel.
struct TrackTexts {
    std::string_view trackName;
    std::string_view instrumentName;
    bool hasTrackName = false;
    bool hasInstrumentName = false;
};

struct Summary {
    // Tempo.
    bool hasTempo = false;
    std::uint32_t firstTempo = 500000;  // microseconds a quarter note
    std::int64_t tempoChanges = 0;      // Set Tempo events after the first
    // Events of the listing.
    std::int64_t lineEvents = 0;
    std::array<std::int64_t, kChannels> perChannel{};
    std::int64_t lastTime = 0;  // real time of the last one, microseconds x den
    std::int64_t den = 1;
    std::int64_t cappedVelocities = 0;
    std::int64_t roundedSustains = 0;
    // Texts.
    std::vector<TrackTexts> tracks;
    std::array<int, kChannels> firstTrackOf{};  // -1: no event on the channel
    std::vector<std::string_view> titles;       // at most five, in order
    std::int64_t trackNameEvents = 0;
    std::int64_t instrumentNameEvents = 0;
    std::int64_t unusedTexts = 0;  // text events that are no title
    std::array<std::int64_t, static_cast<std::size_t>(LostKind::count)> lost{};
};

/// For a Set Tempo event: its value, and the clock changes its tempo at the
/// event's tick. False for any other event.
bool followTempo(RealTimeClock& clock, const MidiEvent& event, std::uint32_t& tempo);

/// Reads the whole file once. The cursors of the merge keep each track's
/// damage.
void summarise(const MidiFile& file, Summary& summary, std::vector<TrackCursor>& endedTracks);

/// The track names of the channels in use, in ascending channel order (format
/// 1): that channel's first track's instrument name, else its track name.
/// Counts the name events left unused into summary.lost.
std::vector<std::string_view> channelNames(Summary& summary, int format);

}  // namespace mkmid::mklist

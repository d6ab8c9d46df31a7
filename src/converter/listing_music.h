#pragma once
// The music of a listing, read through the check: its notes (each with its
// start, length and velocity), program changes and pedals at the clocks
// the conversion places them, each with the line and columns it stands on;
// and the matching of two listings' music event for event, so that a note
// that moved is one note moved, not one removed and one added.

#include <cstdint>
#include <string>
#include <vector>

#include "converter/listing_check.h"
#include "converter/listing_roll.h"
#include "runtime/runtime.h"
#include "smf/event_store.h"

namespace mkmid::converter {

// The kinds after the pedal only the full form has: controllers, pitch
// bends, key and channel pressure, tempo changes, meters and keys; then the
// texts of each kind, system exclusive messages and the other meta events,
// whose bytes are their value.
enum class MusicKind : std::uint8_t {
    note,
    program,
    pedal,
    control,
    bend,
    keyPressure,
    channelPressure,
    tempo,
    meter,
    key,
    text,
    copyright,
    trackName,
    instrumentName,
    lyric,
    marker,
    cuePoint,
    sysex,
    meta,
};

/// Whether the kind is one whose value is its bytes (a text, a sysex, a
/// meta event of another type).
constexpr bool holdsBytes(MusicKind kind) {
    return kind >= MusicKind::text;
}

/// A length of a note that is still sounding after the last line.
inline constexpr std::int32_t kLeftSounding = -1;

/// One event of the music.
struct MusicEvent {
    MusicKind kind = MusicKind::note;
    int channel = 1;          // 1..16, as the file plays it; texts, sysex and other metas: the
                              // channel of their track, 0 for the first track
    int number = 0;           // note: the key; program: 1..128; pedal: 1 down, 0 up; control: the
                              // controller; key pressure: the key; sysex: its first byte, f0 or
                              // f7; meta: its type; the others 0
    int value = 0;            // control, bend, pressure: the value; tempo: microseconds a quarter;
                              // meter: numerator * 256 + denominator; key: sharps, below 0 flats;
                              // kinds that hold bytes: a hash of them, so that equal bytes match
    std::int32_t clock = 0;   // where the conversion places it, in listing clocks
    std::int32_t length = 0;  // notes: clocks to the note off, or kLeftSounding
    int velocity = 0;         // notes
    std::uint32_t line = 0;   // the line of the event (a note's note on)
    std::size_t timeColumn = 0;
    std::size_t column = 0;  // the note, program or pedal field
    std::size_t velocityColumn = 0;
    std::uint32_t endLine = 0;  // notes: the line that ends it, 0 for none
    std::size_t endColumn = 0;  // its time field
    int release = -1;           // notes: the note off's velocity, -1 for no note off
    std::int32_t bytes = -1;    // kinds that hold bytes: their index in ListingMusic::bytes
    std::size_t releaseColumn = 0;
};

/// A listing read for its music, with the check's findings on it.
struct ListingMusic {
    std::vector<MusicEvent> events;         // in line order
    std::vector<CheckFinding> findings;     // as the check collects them
    std::vector<std::int32_t> eventOfLine;  // by line less 1: an event's index, or -1
    std::vector<std::string> lineText;      // by line less 1: lines of no event, else empty
    std::vector<std::string> bytes;         // the bytes of texts, sysex and other metas
    smf::MeterMap meters;                   // its time signatures; empty: 4/4
    smf::KeyMap keys;                       // its key signatures; empty: sharps
    roll::Roll picture;                     // its roll, when one was asked for
    std::int16_t tempo = 0;                 // the tempo the conversion uses
    std::uint32_t tempoLine = 0;            // the line that set it, 0 for none
    int code = kCheckClean;                 // the check's exit code
};

/// Reads the listing `name` through the check, with `settings` (no jitter),
/// into the store after starting it afresh. For kCheckFailed the last of
/// the findings says why.
/// With `roll`, its lines are taken into the roll as well, and the roll
/// finished into `picture`. With `bytes`, the listing is read from them,
/// `name` naming it.
ListingMusic readMusic(runtime::Runtime& rt, smf::EventStore& store,
                       const ConverterSettings& settings, const std::string& name,
                       ListingRoll* roll = nullptr, const std::string* bytes = nullptr);

/// Two listings' events matched: for each event of one, the index of its
/// match in the other, or -1.
struct MusicMatch {
    std::vector<std::int32_t> newOfOld;
    std::vector<std::int32_t> oldOfNew;
};

/// The farthest two events of one kind, channel and number lie apart and
/// still count as one event moved: a bar.
inline constexpr std::int32_t kMoveWindow = 480;

/// Matches the events of two listings: first those of the same kind,
/// channel, number and clock; then, of those left, the nearest pairs within
/// kMoveWindow (moved); then programs and pedals left at the same channel
/// and clock (changed); then notes left at the same channel and clock, the
/// nearest pitches first (a pitch changed). Events of the full form's own
/// kinds match only with their own number; a changed value is a change of
/// the matched event. Texts, sysex and other metas match on any track,
/// those of the same bytes first, then those of other bytes (changed).
MusicMatch matchMusic(const std::vector<MusicEvent>& old, const std::vector<MusicEvent>& now);

}  // namespace mkmid::converter

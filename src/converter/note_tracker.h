#pragma once
// Follows the notes and the sustain pedal of a listing across its lines, in
// the order the conversion stores them, per channel and note number: a note
// struck again while it sounds, a note off with nothing sounding, and, after
// the last line, the notes still sounding and the pedals still down. A note
// on of velocity 0 counts as a note off, as it sounds.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "converter/decoder.h"
#include "smf/musical_time.h"

namespace mkmid::converter {

/// What a finding of the tracker is about.
enum class NoteFindingKind : std::uint8_t {
    struckAgain,     // a note on while the note sounds
    notSounding,     // a note off while the note is silent
    stillSounding,   // a note on never released
    pedalStillDown,  // a pedal down never released
};

inline constexpr std::size_t kNoteFindingKinds = 4;

/// One finding: the line and column of the field it is about, the event's
/// time in listing clocks where the conversion placed it, and the report's
/// text.
struct NoteFinding {
    NoteFindingKind kind = NoteFindingKind::struckAgain;
    std::uint32_t line = 0;
    std::size_t column = 0;
    std::int32_t clocks = 0;
    std::string text;
};

/// Where a note was struck or a pedal pressed; line 0 for silent or up.
/// `clocks` is where the conversion placed the event.
struct Struck {
    std::uint32_t line = 0;
    std::uint16_t column = 0;
    std::int32_t clocks = 0;
};

/// A line whose event was placed at another clock than its time says.
struct WrittenTime {
    std::uint32_t line = 0;
    std::int32_t clocks = 0;  // the time as written, in listing clocks
};

inline constexpr std::size_t kTrackedChannels = 16;
inline constexpr std::size_t kTrackedNotes = 128;
inline constexpr std::size_t kWrittenRoom = 4096;

/// What following one line found: a finding that findingOf words. Nearly
/// every line finds nothing, and no text is made for it.
struct TrackStep {
    NoteFindingKind kind = NoteFindingKind::struckAgain;
    std::size_t channel = 0;  // 0..15
    std::size_t note = 0;     // 0..127
    Struck at;                // the line's note field
    std::uint32_t since = 0;  // a note struck again: the line it sounds since
};

struct NoteTracker {
    std::array<std::array<Struck, kTrackedNotes>, kTrackedChannels> notes{};
    std::array<Struck, kTrackedChannels> pedals{};
    std::array<std::int64_t, kNoteFindingKinds> counts{};
    smf::MeterMap meters;        // the listing's time signatures so far, for bar and beat
    std::int32_t lastClock = 0;  // the clock the previous event was placed at
    // The lines placed elsewhere than written, in line order: few lines
    // are, so that the notes above stay small.
    std::vector<WrittenTime> writtenTimes;
    std::size_t writtenRoom = kWrittenRoom;  // how many before the silent ones are dropped
    TrackStep found;                         // what the last line that found something found on it
};

/// `written` of trackLine: the time the line wrote is the one in `notes`.
inline constexpr std::int64_t kWrittenInNotes = -2;

/// Follows the event of one line (line number `line`), from what the
/// decoder noted, and counts what it finds: true when it found something,
/// which `tracker.found` then holds. A time that ran backwards is
/// placed at the previous event's clock, as the conversion places it. A
/// decoder that placed the event itself gives its clock as the time in
/// `notes` and the time the line wrote as `written` (-1 for none).
bool trackLine(NoteTracker& tracker, std::uint32_t line, const LineNotes& notes,
               std::int64_t written = kWrittenInNotes);

/// The finding of a step that found one, with its report's text.
NoteFinding findingOf(const NoteTracker& tracker, const TrackStep& step);

/// After the last line: the notes still sounding and the pedals still down,
/// in line order, each counted.
std::vector<NoteFinding> finishTracking(NoteTracker& tracker);

/// One line per kind that was found, with its count, in the order of the
/// kinds.
std::vector<std::string> trackingSummary(const NoteTracker& tracker);

/// A time in listing clocks as bars and beats of 4/4 at 480 clocks a bar:
/// "bar 12, beat 3", both counted from 1.
std::string barAndBeat(std::int32_t clocks);

/// The same under the listing's time signatures (6/8: six eighths a bar).
std::string barAndBeat(const smf::MeterMap& meters, std::int32_t clocks);

}  // namespace mkmid::converter

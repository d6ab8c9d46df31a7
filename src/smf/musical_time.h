#pragma once
// Musical time in one place: listing clocks to the quarter note, bars and
// beats under a time signature, and the tempo map. The check's bar and beat,
// the roll's bar lines, mklist's placement and the note tracker read time
// through here. A listing without time signatures counts 4/4 throughout; one
// without tempo changes plays at one tempo.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mkmid::smf {

/// Listing clocks to the quarter note.
inline constexpr std::int32_t kClocksPerQuarter = 120;

/// Listing clocks in a whole note: a beat of a meter is this divided by the
/// meter's denominator (120 for a quarter, 60 for an eighth).
inline constexpr std::int32_t kClocksPerWhole = 4 * kClocksPerQuarter;

/// The latest tick an event of the full form may have: every delta time
/// then fits the four bytes of a variable-length quantity.
inline constexpr std::int64_t kLastTick = 0x0FFFFFFF;

/// The tick of a listing clock (0 or more) at a division: the nearest to
/// clocks x division / 120, a half rounded up, held to kLastTick. At
/// division 96 this is the exact grid's tick (clocks x 4 / 5).
inline constexpr std::int64_t tickAt(std::int64_t clocks, std::int32_t division) {
    std::int64_t tick = (clocks * division * 2 + kClocksPerQuarter) / (2 * kClocksPerQuarter);
    return tick > kLastTick ? kLastTick : tick;
}

/// A time signature: `numerator` beats to the bar, each beat one
/// `denominator`th of a whole note (a power of two).
struct Meter {
    std::int32_t numerator = 4;
    std::int32_t denominator = 4;
};

/// The meter of a listing without time signatures.
inline constexpr Meter kCommonTime{4, 4};

/// The clocks of a bar of 4/4.
inline constexpr std::int32_t kClocksPerCommonBar = kClocksPerWhole;

/// A meter that holds from `clock` on; a new meter starts a new bar.
struct MeterChange {
    std::int64_t clock = 0;
    Meter meter;
};

/// The time signatures of a listing in time order; empty: 4/4 throughout.
struct MeterMap {
    std::vector<MeterChange> changes;
};

/// Adds a meter from `clock` on (at or after the last change; a change at
/// the same clock replaces it). A meter with a numerator or denominator
/// below 1 is taken as 4/4.
void addMeter(MeterMap& map, std::int64_t clock, Meter meter);

/// A bar and a beat, both counted from 1.
struct BarBeat {
    std::int64_t bar = 1;
    std::int64_t beat = 1;
};

/// The bar and beat a time in listing clocks falls in (times below 0 count
/// as 0).
BarBeat barBeatAt(const MeterMap& map, std::int64_t clocks);

/// A line of a picture's grid: the clock of a beat, whether it starts a bar,
/// and the bar's number.
struct BeatLine {
    std::int64_t clock = 0;
    bool barStart = false;
    std::int64_t bar = 1;
};

/// The end of the last bar a song that ends at `clocks` reaches: a song
/// that ends on a bar line ends with the bar before it; an empty song has
/// one bar.
std::int64_t endOfLastBar(const MeterMap& map, std::int64_t clocks);

/// Every beat from clock 0 up to and including `end`, in time order, bar
/// starts marked. A beat that does not fall on a whole clock lies at the
/// clock below it.
std::vector<BeatLine> beatLines(const MeterMap& map, std::int64_t end);

/// A Set Tempo at a clock: microseconds per quarter note.
struct TempoChange {
    std::int64_t clock = 0;
    std::int32_t microsPerQuarter = 500000;
};

/// The tempo changes of a listing in time order. Before the first change
/// (or without any) the listing plays at `first`.
struct TempoMap {
    std::int32_t first = 500000;
    std::vector<TempoChange> changes;
};

/// Microseconds per quarter note of a tempo in quarter notes per minute,
/// rounded (500000 at 120).
std::int32_t microsPerQuarterOf(std::int32_t quarterNotesPerMinute);

/// Quarter notes per minute of a Set Tempo value, rounded (120 at 500000).
std::int32_t quarterNotesPerMinuteOf(std::int32_t microsPerQuarter);

/// Adds a tempo from `clock` on (at or after the last change).
void addTempo(TempoMap& map, std::int64_t clock, std::int32_t microsPerQuarter);

/// The microseconds from clock 0 to `clocks` under the map.
std::int64_t microsAt(const TempoMap& map, std::int64_t clocks);

/// A key signature that holds from `clock` on: its sharps (1..7) or, below
/// 0, its flats (-1..-7); 0 for C major or A minor. The mode does not change
/// how notes are spelled, so it is not kept.
struct KeyChange {
    std::int64_t clock = 0;
    std::int32_t sharps = 0;
};

/// The key signatures of a song in time order; empty: no key is stated.
struct KeyMap {
    std::vector<KeyChange> changes;
};

/// Adds a key from `clock` on (at or after the last change; a change at
/// the same clock replaces it).
void addKey(KeyMap& map, std::int64_t clock, std::int32_t sharps);

/// The sharps (below 0, flats) of the key in force at a clock; 0 before the
/// first key or without any.
std::int32_t sharpsAt(const KeyMap& map, std::int64_t clocks);

/// The sharps (below 0, flats) a Key Signature meta event's data states:
/// two bytes, the sharps as a signed byte of -7..7 and the mode, 0 (major)
/// or 1 (minor). False for any other data, which states no key.
bool keySignatureSharps(std::string_view data, std::int32_t& sharps);

/// The name of a pitch class (0 for C .. 11 for B) spelled for a key: a
/// black key as a flat in a key of flats ("Bb" under one or more flats), as
/// a sharp in any other key ("A#"); a white key by its letter alone.
constexpr std::string_view pitchName(int pitchClass, std::int32_t sharps) {
    // The twelve pitch classes from C, as a key of sharps and one of flats
    // spell them; the white keys are the same in both.
    constexpr std::string_view kNames[2][12] = {
        {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"},
        {"C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab", "A", "Bb", "B"}};
    return kNames[sharps < 0 ? 1 : 0][static_cast<std::size_t>(pitchClass % 12)];
}

/// The most characters a note's name takes ("C#-1").
inline constexpr std::size_t kNoteNameChars = 4;

/// Writes a note's name (0..127) with its octave, middle C (60) being C4,
/// spelled for a key as pitchName spells it ("C-1" to "G9") into `out`,
/// without allocating (at compile time too); gives its length.
constexpr std::size_t spellNote(int note, std::int32_t sharps, char (&out)[kNoteNameChars]) {
    std::string_view pitch = pitchName(note, sharps);
    std::size_t length = pitch.copy(out, pitch.size());
    int octave = note / 12 - 1;  // -1..9
    if (octave < 0) {
        out[length++] = '-';
    }
    out[length++] = static_cast<char>('0' + (octave < 0 ? -octave : octave));
    return length;
}

/// A note's name as spellNote writes it.
std::string noteNameIn(int note, std::int32_t sharps);

}  // namespace mkmid::smf

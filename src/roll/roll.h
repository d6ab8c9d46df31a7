#pragma once
// A piano roll of a song in listing clocks (120 to the quarter note, 480 to
// the bar): its notes per channel and key, its program changes and pedal
// marks and its controller curves per channel, and the findings of a check
// on it, each at the clock of the line it names. Both programs fill the same model, one from a listing,
// the other from a MIDI file, and draw it with the same SVG writer.

#include <array>
#include <bitset>
#include <cstdint>
#include <string>
#include <vector>

#include "smf/musical_time.h"

namespace mkmid::roll {

inline constexpr int kChannels = 16;
inline constexpr int kKeys = 128;
inline constexpr std::int32_t kClocksPerBeat = smf::kClocksPerQuarter;
inline constexpr std::int32_t kClocksPerBar = smf::kClocksPerCommonBar;

struct Note {
    int channel = 1;  // 1..16
    int key = 60;     // 0..127
    std::int32_t start = 0;
    std::int32_t end = 0;
    int velocity = 0;         // 1..127
    bool dropped = false;     // the conversion's full store drops it
    bool hanging = false;     // no note off: drawn to the end of the song
    int store = 1;            // the store its note on goes to, 1..16
    std::int64_t record = 0;  // the note on's place among the store's records
    std::int64_t line = 0;    // the listing's line of its note on; 0 for none
    bool removed = false;     // a diff's picture: in the old version only, drawn as an outline
};

enum class MarkKind : std::uint8_t { program, pedalDown, pedalUp };

struct Mark {
    int channel = 1;
    MarkKind kind = MarkKind::program;
    std::int32_t clock = 0;
    int value = 0;  // the program, 1..128
    bool dropped = false;
    int store = 1;
    std::int64_t record = 0;
};

/// The controllers drawn as curves, in the order of their lanes under a
/// channel's velocities.
enum class CurveKind : std::uint8_t { volume, expression, pan, modulation, bend };
inline constexpr int kCurveKinds = 5;

/// A value that holds from its clock until the next point of its curve.
struct CurvePoint {
    std::int32_t clock = 0;
    int value = 0;  // 0..127; a bend -8192..8191
    bool operator==(const CurvePoint&) const = default;
};

/// One channel's curve of one controller: a point where its value changes,
/// the last value of a clock standing for that clock.
struct Curve {
    int channel = 1;
    CurveKind kind = CurveKind::volume;
    std::vector<CurvePoint> points;
};

/// A finding without a line of the song has no clock.
inline constexpr std::int32_t kNoClock = -1;

struct Finding {
    std::int32_t clock = kNoClock;
    std::string text;           // the report as its program writes it
    std::size_t messageAt = 0;  // where its message starts, after the place it names
};

/// How a program names a time in listing clocks under the song's time
/// signatures, "bar 12, beat 3".
using BarAndBeat = std::string (*)(const smf::MeterMap& meters, std::int32_t clocks);

struct Roll {
    std::string source;  // the listing or MIDI file as named
    int tempo = 120;     // quarter notes per minute
    std::vector<Note> notes;
    std::vector<Mark> marks;
    std::vector<Curve> curves;  // in the order their first events came
    std::vector<Finding> findings;
    std::array<std::string, kChannels + 1> trackNames;  // 1..16; empty for none
    std::bitset<kChannels + 1> channels;                // 1..16 in use
    std::int32_t endClock = 0;                          // the last event's clock
    smf::MeterMap meters;                               // empty: 4/4 throughout
    smf::TempoMap tempos;             // the tempo changes of a full listing; `tempo` is the first
    smf::KeyMap keys;                 // the key signatures, which spell the notes' names
    BarAndBeat barAndBeat = nullptr;  // the notes' tooltips say "clock N" without it
    std::string findingWord = "finding";  // what the red marks are: a diff marks differences
};

/// The notes of one channel and key that sound, in the order they were
/// struck: `notes[head]` onwards. A note off takes the note at `head` and
/// moves it on, so ending a note costs the same however many sound.
struct Sounding {
    std::vector<std::size_t> notes;  // indices into the roll's notes
    std::size_t head = 0;
};

/// The notes that sound while a song is read, per channel and key, and the
/// count of records each store received.
struct RollBuilder {
    Roll roll;
    std::array<std::array<Sounding, kKeys>, kChannels + 1> sounding;
    std::array<std::int64_t, kChannels + 1> records{};
    // By channel and kind: the curve's index among the roll's curves, -1
    // before its first event.
    std::array<std::array<int, kCurveKinds>, kChannels + 1> curveOf = noCurves();

    static std::array<std::array<int, kCurveKinds>, kChannels + 1> noCurves() {
        std::array<std::array<int, kCurveKinds>, kChannels + 1> none{};
        for (auto& kinds : none) {
            kinds.fill(-1);
        }
        return none;
    }
};

/// Where an event goes: its channel (1..16), the store that receives its
/// record (1..16), its clock and the listing's line that holds it (0 for
/// none).
struct At {
    int channel = 1;
    int store = 1;
    std::int32_t clock = 0;
    std::int64_t line = 0;
};

/// A note on of velocity above 0; one of velocity 0 is a note off.
void noteOn(RollBuilder& b, At at, int key, int velocity);

/// A note off ends the earliest note of its channel and key still sounding;
/// with none sounding it draws nothing.
void noteOff(RollBuilder& b, At at, int key);

/// A program change, 1..128.
void programChange(RollBuilder& b, At at, int program);

void pedal(RollBuilder& b, At at, bool down);

/// A control change of volume (7), modulation (1), pan (10) or expression
/// (11) adds to its curve; any other controller draws nothing. A curve's
/// events take no record of a store: a plain listing has no line for them.
void controlChange(RollBuilder& b, At at, int controller, int value);

/// A pitch bend, -8192..8191 about the centre.
void pitchBend(RollBuilder& b, At at, int value);

/// The oldest `count` records of a store are dropped: their notes and marks
/// are drawn as dropped.
void dropOldest(Roll& roll, int store, std::int64_t count);

/// After the last event: the notes still sounding hang to the end.
void finishRoll(RollBuilder& b);

/// The whole picture as a standalone SVG document; the same bytes for the
/// same roll.
std::string svgOf(const Roll& roll);

}  // namespace mkmid::roll

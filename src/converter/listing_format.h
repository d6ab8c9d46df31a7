#pragma once
// The listing format in one place: the columns of a line (counted from 1),
// the markers that make a line an event line, the range of each field, and
// the length of a listing clock. The decoder reads by these, the check
// reports by them, and mklist writes by them.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "smf/musical_time.h"

namespace mkmid::converter {

using smf::kClocksPerQuarter;

namespace columns {

inline constexpr std::size_t kTempoMarker = 9;  // ": fd", 4 columns
inline constexpr std::size_t kTempoMarkerWidth = 4;
inline constexpr std::size_t kTempoValue = 14;  // two lower-case hex digits
inline constexpr std::size_t kTempoValueWidth = 2;
inline constexpr std::size_t kTempoWord = 36;  // "tempo", 5 columns
inline constexpr std::size_t kTempoWordWidth = 5;
inline constexpr std::size_t kTime = 41;  // listing clocks, 5 columns
inline constexpr std::size_t kTimeWidth = 5;
inline constexpr std::size_t kChannel = 51;  // 2 columns
inline constexpr std::size_t kChannelWidth = 2;
inline constexpr std::size_t kEventMarker = 53;  // ":"
inline constexpr std::size_t kKind = 54;         // "note", "pgm " or "sus "
inline constexpr std::size_t kKindWidth = 4;
inline constexpr std::size_t kOn = 59;  // "on"
inline constexpr std::size_t kOnWidth = 2;
inline constexpr std::size_t kOnOffWidth = 3;  // "on " or "off"
inline constexpr std::size_t kProgram = 61;    // 4 columns
inline constexpr std::size_t kProgramWidth = 4;
inline constexpr std::size_t kSustain = 63;  // "p"
inline constexpr std::size_t kNote = 63;     // 3 columns
inline constexpr std::size_t kNoteWidth = 3;
inline constexpr std::size_t kVelocitySearch = 69;
inline constexpr std::size_t kVelocitySearchWidth = 11;
/// The columns read behind the "v": two, or one when the second holds no
/// decimal digit.
inline constexpr std::size_t kVelocityWidth = 2;
/// The last column the velocity's "v" may stand in.
inline constexpr std::size_t kVelocitySearchLast = kVelocitySearch + kVelocitySearchWidth - 1;

}  // namespace columns

namespace markers {

inline constexpr char kEvent = ':';  // column 53
inline constexpr std::string_view kTempo = ": fd";
inline constexpr std::string_view kTempoWord = "tempo";
inline constexpr std::string_view kNote = "note";
inline constexpr std::string_view kProgram = "pgm ";
inline constexpr std::string_view kSustain = "sus ";
inline constexpr std::string_view kOn = "on";
inline constexpr std::string_view kOff = "off";
inline constexpr char kPedalDown = 'p';
inline constexpr char kVelocity = 'v';
inline constexpr char kComment = ';';

}  // namespace markers

/// A field's range, both ends included.
struct FieldRange {
    std::int32_t first;
    std::int32_t last;
    constexpr std::int32_t clamp(std::int32_t value) const {
        return value < first ? first : value > last ? last : value;
    }
    constexpr bool holds(std::int64_t value) const { return value >= first && value <= last; }
};

namespace ranges {

inline constexpr FieldRange kNote{0, 127};
inline constexpr FieldRange kProgram{1, 128};  // program numbers as the listing counts them
inline constexpr FieldRange kChannel{1, 16};
inline constexpr FieldRange kTempo{10, 1000};     // quarter notes per minute
inline constexpr FieldRange kTempoLine{10, 255};  // what a tempo line's two hex digits can set
inline constexpr FieldRange kVelocity{0, 99};     // what the velocity's two digits can hold
inline constexpr FieldRange kTime{0, 99999};      // listing clocks: five digits

}  // namespace ranges

/// The value a sustain line gives the sustain pedal's controller for pedal
/// down (pedal up is 0).
inline constexpr std::uint8_t kPedalDownValue = 127;

/// The length of one listing clock in units of 10 microseconds:
/// 100000 div (2 x tempo). 416 at tempo 120.
inline constexpr std::int16_t clockLengthFor(std::int16_t tempo) {
    return static_cast<std::int16_t>(100000 / (2 * tempo));
}

/// On the exact grid a listing clock is 4/5 of a tick at 96 ticks to the
/// quarter: the tick of a clock (0 or more) is clocks x 4 / 5 where that is
/// whole, else the nearest tick. A fifth is never a half, so no tie arises.
inline constexpr std::int64_t kGridTicksPerStep = 4;
inline constexpr std::int64_t kGridClocksPerStep = 5;
inline constexpr std::int64_t gridTick(std::int64_t clocks) {
    return (clocks * kGridTicksPerStep + kGridClocksPerStep / 2) / kGridClocksPerStep;
}

// The full form: every event of a MIDI file as a line in the listing's
// columns. A plain line is a full-form line; the full form adds the kinds
// below, a ten-digit time and three-digit velocities. Every field has fixed
// columns wide enough for its whole range, so that a value is changed in
// overwrite mode; comments (a controller's name, a key, bpm) stand from
// column 75 and are never read.
namespace full {

namespace columns {

inline constexpr std::size_t kTime = 36;  // listing clocks, right-aligned, ending in 45
inline constexpr std::size_t kTimeWidth = 10;
inline constexpr std::size_t kFields = 59;  // the first column of an event's fields
inline constexpr std::size_t kComment = 75;
// note, kprs, ctl, cprs: a number in 63 to 65, "v" in 70, a value in 71 to 73.
inline constexpr std::size_t kOnOff = 59;  // "on " or "off"
inline constexpr std::size_t kOnOffWidth = 3;
inline constexpr std::size_t kNumber = 63;  // the note or the controller
inline constexpr std::size_t kNumberWidth = 3;
inline constexpr std::size_t kValueMarker = 70;  // "v"
inline constexpr std::size_t kValue = 71;        // velocity, pressure or controller value
inline constexpr std::size_t kValueWidth = 3;
// bend: a signed value, right-aligned.
inline constexpr std::size_t kBend = 59;
inline constexpr std::size_t kBendWidth = 7;
// sysx, meta and more: bytes as two lower- or upper-case hex digits, one
// blank between, 16 a line.
inline constexpr std::size_t kBytes = 59;
inline constexpr std::size_t kByteStep = 3;
inline constexpr std::size_t kBytesPerLine = 16;
inline constexpr std::size_t kMetaType = 59;  // two hex digits
inline constexpr std::size_t kMetaData = 62;  // the data bytes, as kBytes
// tmpo: microseconds per quarter note, right-aligned.
inline constexpr std::size_t kTempo = 59;
inline constexpr std::size_t kTempoWidth = 8;
// msig: "nnn/ddd ccc  tt".
inline constexpr std::size_t kNumerator = 59;  // right-aligned
inline constexpr std::size_t kNumeratorWidth = 3;
inline constexpr std::size_t kSlash = 62;
inline constexpr std::size_t kDenominator = 63;  // left-aligned
inline constexpr std::size_t kDenominatorWidth = 3;
inline constexpr std::size_t kClick = 67;  // MIDI clocks per metronome click
inline constexpr std::size_t kClickWidth = 3;
inline constexpr std::size_t kThirtySeconds = 71;  // notated 32nd notes to the quarter
inline constexpr std::size_t kThirtySecondsWidth = 3;
// ksig: sharps (+ or no sign) or flats (-), right-aligned; the mode.
inline constexpr std::size_t kSharps = 59;
inline constexpr std::size_t kSharpsWidth = 3;
inline constexpr std::size_t kMode = 63;
inline constexpr std::size_t kModeWidth = 5;
// text kinds: the text in double quotes from here.
inline constexpr std::size_t kText = 59;
// head: "division" and the ticks to the quarter note, right-aligned.
inline constexpr std::size_t kHeadWord = 59;
inline constexpr std::size_t kHeadWordWidth = 8;
inline constexpr std::size_t kDivision = 68;
inline constexpr std::size_t kDivisionWidth = 5;

}  // namespace columns

namespace markers {

// Kind words (columns 54 to 57); note, pgm and sus are the plain ones.
inline constexpr std::string_view kKeyPressure = "kprs";
inline constexpr std::string_view kControl = "ctl ";
inline constexpr std::string_view kChannelPressure = "cprs";
inline constexpr std::string_view kBend = "bend";
inline constexpr std::string_view kSysex = "sysx";
inline constexpr std::string_view kMore = "more";
inline constexpr std::string_view kTempo = "tmpo";
inline constexpr std::string_view kMeter = "msig";
inline constexpr std::string_view kKey = "ksig";
inline constexpr std::string_view kText = "text";
inline constexpr std::string_view kCopyright = "copy";
inline constexpr std::string_view kLyric = "lyrc";
inline constexpr std::string_view kMarker = "mark";
inline constexpr std::string_view kCue = "cue ";
inline constexpr std::string_view kTrackName = "name";
inline constexpr std::string_view kInstrument = "inst";
inline constexpr std::string_view kMeta = "meta";
inline constexpr std::string_view kEnd = "end ";
inline constexpr std::string_view kHead = "head";
inline constexpr std::string_view kDivision = "division";
inline constexpr std::string_view kMajor = "major";
inline constexpr std::string_view kMinor = "minor";
inline constexpr char kSlash = '/';
inline constexpr char kQuote = '"';
inline constexpr char kEscape = '\\';  // \" \\ and \xNN in a text

}  // namespace markers

/// The kind word of a text meta event's type (1..7); any other meta event
/// stands on a `meta` line with its type.
inline constexpr std::string_view textKindWord(std::uint8_t type) {
    constexpr std::string_view kWords[] = {
        markers::kText,  markers::kCopyright, markers::kTrackName, markers::kInstrument,
        markers::kLyric, markers::kMarker,    markers::kCue};
    return type >= 1 && type <= 7 ? kWords[type - 1] : markers::kMeta;
}

namespace ranges {

inline constexpr FieldRange kVelocity{0, 127};  // three digits behind the "v"
inline constexpr FieldRange kValue{0, 127};     // pressure, controller value
inline constexpr FieldRange kController{0, 127};
inline constexpr FieldRange kBend{-8192, 8191};   // 0 is the centre
inline constexpr FieldRange kTempo{1, 16777215};  // microseconds per quarter note
inline constexpr FieldRange kNumerator{1, 255};
inline constexpr FieldRange kDenominator{1, 128};  // a power of two
inline constexpr FieldRange kClick{0, 255};
inline constexpr FieldRange kThirtySeconds{0, 255};
inline constexpr FieldRange kSharps{-7, 7};
inline constexpr FieldRange kDivision{1, 32767};
/// The time: up to ten digits of listing clocks.
inline constexpr std::int64_t kLastTime = 9999999999;

}  // namespace ranges

/// The division without a head line.
inline constexpr std::int32_t kDefaultDivision = 96;

/// Lines are read up to this many characters in the full form (80 in the
/// plain form), so that 16 bytes or a text fit one line.
inline constexpr std::size_t kLineCapacity = 255;

}  // namespace full

/// A marker as messages show it: without its trailing blanks.
inline std::string markerText(std::string_view marker) {
    return std::string(marker.substr(0, marker.find_last_not_of(' ') + 1));
}

/// "first..last", as messages show a range.
inline std::string rangeText(const FieldRange& range) {
    return std::to_string(range.first) + ".." + std::to_string(range.last);
}

/// "columns first to last", as messages show where a field may stand.
inline std::string columnsText(std::size_t first, std::size_t last) {
    return "columns " + std::to_string(first) + " to " + std::to_string(last);
}

}  // namespace mkmid::converter

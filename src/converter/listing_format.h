#pragma once
// The listing format in one place: the columns of a line (counted from 1),
// the markers that make a line an event line, the range of each field, and
// the length of a listing clock. The decoder reads by these, the check
// reports by them, and mklist writes by them.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace mkmid::converter {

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

/// Listing clocks to the quarter note.
inline constexpr std::int32_t kClocksPerQuarter = 120;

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

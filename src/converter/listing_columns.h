#pragma once
// The columns of a listing line, counted from 1: where the decoder reads each
// field, and so where anything that writes or reports on a listing finds it.

#include <cstddef>

namespace mkmid::converter::columns {

inline constexpr std::size_t kTempoMarker = 9;  // ": fd", 4 columns
inline constexpr std::size_t kTempoMarkerWidth = 4;
inline constexpr std::size_t kTempoValue = 14;  // two lower-case hex digits
inline constexpr std::size_t kTempoWord = 36;   // "tempo", 5 columns
inline constexpr std::size_t kTime = 41;        // listing clocks, 5 columns
inline constexpr std::size_t kTimeWidth = 5;
inline constexpr std::size_t kChannel = 51;  // 2 columns
inline constexpr std::size_t kChannelWidth = 2;
inline constexpr std::size_t kEventMarker = 53;  // ":"
inline constexpr std::size_t kKind = 54;         // "note", "pgm " or "sus "
inline constexpr std::size_t kKindWidth = 4;
inline constexpr std::size_t kOn = 59;       // "on"
inline constexpr std::size_t kProgram = 61;  // 4 columns
inline constexpr std::size_t kProgramWidth = 4;
inline constexpr std::size_t kSustain = 63;  // "p"
inline constexpr std::size_t kNote = 63;     // 3 columns
inline constexpr std::size_t kNoteWidth = 3;
inline constexpr std::size_t kVelocitySearch = 69;
inline constexpr std::size_t kVelocitySearchWidth = 11;  // columns 69 to 79

/// The largest time a listing line can hold, in listing clocks.
inline constexpr int kMaxListingTime = 99999;

}  // namespace mkmid::converter::columns

#pragma once
// Bounded texts: every text variable has a capacity of 1 to 255 characters,
// and storing a longer text keeps its first characters. Positions count from
// 1, and reading beyond the end of a text gives a shorter or empty text.
// The program itself calls only substringView and upcase of these services.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace mkmid::runtime {

/// Capacity of console answers, titles, track names, option values and names.
inline constexpr std::size_t kTextCapacity = 255;
/// Capacity of a listing line.
inline constexpr std::size_t kListingLineCapacity = 80;

/// The first `capacity` characters of `text` (all of it when shorter).
std::string bounded(std::string_view text, std::size_t capacity = kTextCapacity);

/// `a` followed by `b`, cut to kTextCapacity characters.
std::string joinTexts(std::string_view a, std::string_view b);

/// At most `count` characters from position `start` on: a start below 1 counts
/// as 1; a start beyond the end or a negative count gives the empty text.
std::string substring(std::string_view text, int start, int count);

/// The substring rule as a view into `text`, without a copy. Wide positions,
/// so that a caller's start + count cannot overflow.
inline std::string_view substringView(std::string_view text, std::int64_t start,
                                      std::int64_t count) {
    start = std::max<std::int64_t>(start, 1);
    if (count < 0 || start > static_cast<std::int64_t>(text.size())) {
        return {};
    }
    return text.substr(static_cast<std::size_t>(start - 1), static_cast<std::size_t>(count));
}

/// `text` without the `count` characters from `start` on; a count of 0 or less
/// changes nothing.
std::string deleteText(std::string_view text, int start, int count);

/// Compares byte by byte as unsigned values, a prefix before the longer text:
/// below 0, 0 or above 0.
int compareTexts(std::string_view a, std::string_view b);

/// The upper-case letter for a to z; every other byte unchanged.
char upcase(char c);

/// Appends `value` in decimal, with a "-" when below 0.
void appendDecimal(std::string& text, std::int64_t value);

}  // namespace mkmid::runtime

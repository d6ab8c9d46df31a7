/*
 * Bounded-text helpers that return fresh strings; cutting and deleting lean on the clamping of
 * substringView, so odd positions shorten the result instead of failing.
 */
#include "runtime/text.h"

#include <charconv>

namespace mkmid::runtime {

std::string bounded(std::string_view text, std::size_t capacity) {
    return std::string(text.substr(0, capacity));
}

std::string joinTexts(std::string_view a, std::string_view b) {
    std::string joined = bounded(a);
    // The first text is already cut to kTextCapacity, so this subtraction cannot wrap below zero;
    // at 255 characters nothing is appended.
    joined.append(b.substr(0, kTextCapacity - joined.size()));
    return joined;
}

std::string substring(std::string_view text, int start, int count) {
    return std::string(substringView(text, start, count));
}

std::string deleteText(std::string_view text, int start, int count) {
    if (count <= 0) {
        return std::string(text);
    }
    // Summed in 64 bits so a large start plus count cannot overflow. A start below 1 uses up part
    // of the count: start 0, count 3 on "abcde" leaves "cde".
    std::int64_t after = static_cast<std::int64_t>(start) + count;
    std::string kept(substringView(text, 1, static_cast<std::int64_t>(start) - 1));
    kept.append(substringView(text, after, static_cast<std::int64_t>(text.size())));
    return kept;
}

int compareTexts(std::string_view a, std::string_view b) {
    // char_traits<char> compares the bytes as unsigned char.
    int order = a.compare(b);
    return (order > 0) - (order < 0);
}

char upcase(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

void appendDecimal(std::string& text, std::int64_t value) {
    constexpr std::size_t kRoom = 20;  // "-9223372036854775808"
    std::size_t at = text.size();
    text.resize(at + kRoom);
    std::to_chars_result end = std::to_chars(text.data() + at, text.data() + at + kRoom, value);
    // Trims the unused room: 42 fills two of the 20 reserved characters, so 18 are dropped.
    text.resize(static_cast<std::size_t>(end.ptr - text.data()));
}

}  // namespace mkmid::runtime

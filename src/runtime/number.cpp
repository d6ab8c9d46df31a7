#include "runtime/number.h"

#include <cstddef>
#include <limits>

namespace mkmid::runtime {

namespace {

constexpr std::uint32_t kDecimalLimit = 2147483647;

// The 0-based index `index` as a failure position. A position that does not
// fit the 16-bit field stays at its largest value, so it never reads as success.
ParseResult failAt(std::size_t index) {
    constexpr std::size_t kMaxPos = std::numeric_limits<std::int16_t>::max();
    std::size_t pos = index < kMaxPos ? index + 1 : kMaxPos;
    return {0, static_cast<std::int16_t>(pos)};
}

// Takes hexadecimal digits from `i` on; a 1 bit shifted out of 32 bits fails.
bool takeHex(std::string_view text, std::size_t& i, std::uint32_t& value) {
    for (; i < text.size(); ++i) {
        int digit = hexDigit(text[i]);
        if (digit < 0) {
            break;
        }
        if ((value >> 28) != 0) {
            return false;
        }
        value = (value << 4) | static_cast<std::uint32_t>(digit);
    }
    return true;
}

// Takes decimal digits from `i` on; a value beyond 2147483647 fails.
bool takeDecimal(std::string_view text, std::size_t& i, std::uint32_t& value) {
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        std::uint64_t next = std::uint64_t{value} * 10 + static_cast<std::uint32_t>(text[i] - '0');
        if (next > kDecimalLimit) {
            return false;
        }
        value = static_cast<std::uint32_t>(next);
    }
    return true;
}

}  // namespace

ParseResult parseInteger(std::string_view text) {
    const std::size_t end = text.size();
    std::size_t i = text.find_first_not_of(' ');
    if (i == std::string_view::npos) {
        return failAt(end);
    }
    const bool negative = text[i] == '-';
    if (negative || text[i] == '+') {
        if (++i == end) {
            return failAt(end);
        }
    }
    std::uint32_t value = 0;
    bool inRange;
    if (text[i] == '$') {
        if (++i == end) {
            return failAt(end);
        }
        inRange = takeHex(text, i, value);
    } else {
        inRange = takeDecimal(text, i, value);
    }
    if (!inRange || i != end) {
        return failAt(i);
    }
    // Two's complement negation; "-$80000000" gives the smallest value.
    return {static_cast<std::int32_t>(negative ? 0u - value : value), 0};
}

}  // namespace mkmid::runtime

#pragma once
// The integer parser of option values and listing fields: decimal or "$"
// hexadecimal, with leading blanks and one optional sign.

#include <cstdint>
#include <string_view>

namespace mkmid::runtime {

struct ParseResult {
    std::int32_t value;     // 0 on failure
    std::int16_t errorPos;  // 0 on success, else the 1-based position of the failure
};

/// The value of a hexadecimal digit 0-9, A-F or a-f; -1 for any other byte.
inline int hexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

/// Parses the whole text as one integer; fails at the first character that does
/// not belong to it, or at length + 1 when the text ends too early.
ParseResult parseInteger(std::string_view text);

}  // namespace mkmid::runtime

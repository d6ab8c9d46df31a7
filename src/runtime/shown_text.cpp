/*
 * Scans a text once for control characters, and a single one sends the whole text through
 * escapedText instead of a plain copy.
 */
#include "runtime/shown_text.h"

#include <algorithm>

namespace mkmid::runtime {

bool isControl(char c) {
    // Where char is signed, a byte from 128 up would be negative and count as below 32.
    auto u = static_cast<unsigned char>(c);
    return u < 32 || u == 127;
}

bool holdsControl(std::string_view text) {
    return std::any_of(text.begin(), text.end(), isControl);
}

std::string escapedText(std::string_view text) {
    constexpr char kHex[] = "0123456789abcdef";
    std::string quoted = "$'";
    for (char c : text) {
        auto u = static_cast<unsigned char>(c);
        if (c == '\\' || c == '\'') {
            quoted += {'\\', c};
        } else if (isControl(c)) {
            // High half first: ESC is 27, so 1 and 11 give \x1b.
            quoted += {'\\', 'x', kHex[u >> 4], kHex[u & 0xF]};
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

std::string shownName(std::string_view name) {
    return holdsControl(name) ? escapedText(name) : std::string(name);
}

std::string shownField(std::string_view text) {
    return holdsControl(text) ? escapedText(text) : "\"" + std::string(text) + "\"";
}

}  // namespace mkmid::runtime

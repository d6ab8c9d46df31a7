/*
 * Copies text into an SVG string one character at a time, replacing what XML cannot hold. ASCII is
 * escaped or copied directly, while bytes from 0x80 up first go through a check that returns the
 * sequence's length or 0. No state is kept between calls, so a sequence split over two calls is
 * not recognised.
 */
#include "roll/svg_text.h"

#include <cstddef>
#include <cstdint>

namespace mkmid::roll {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The length of the well-formed UTF-8 sequence at `at` that XML allows, 0
// for none.
std::size_t sequenceLength(std::string_view text, std::size_t at) {
    auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    std::uint8_t lead = byte(at);
    // Leads 0x80 to 0xC1 are continuation bytes or could only start overlong forms; from 0xF5 on
    // the code point would pass U+10FFFF.
    std::size_t length = lead < 0xC2 ? 0 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF5 ? 4 : 0;
    if (length == 0 || at + length > text.size()) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) {
            return 0;
        }
    }
    std::uint8_t second = byte(at + 1);
    bool overlong = (lead == 0xE0 && second < 0xA0) || (lead == 0xF0 && second < 0x90);
    bool surrogate = lead == 0xED && second >= 0xA0;
    bool beyond = lead == 0xF4 && second >= 0x90;
    // U+FFFE and U+FFFF. The lead 0xEF implies three bytes, so the third has been checked to
    // exist.
    bool nonCharacter = lead == 0xEF && second == 0xBF && byte(at + 2) >= 0xBE;
    return overlong || surrogate || beyond || nonCharacter ? 0 : length;
}

}  // namespace

void appendEscaped(std::string& out, std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        char c = text[i];
        auto byte = static_cast<std::uint8_t>(c);
        if (byte >= 0x80) {
            std::size_t length = sequenceLength(text, i);
            out.append(length == 0 ? kReplacement : text.substr(i, length));
            // A bad byte is skipped alone, so 0xC3 followed by "A" gives U+FFFD and then the "A".
            i += length == 0 ? 1 : length;
            continue;
        }
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                // Tabs and line ends are replaced too; callers that want a line break append it
                // themselves.
                if (byte < 0x20 || byte == 0x7F) {
                    out.append(kReplacement);
                } else {
                    out += c;
                }
        }
        ++i;
    }
}

}  // namespace mkmid::roll

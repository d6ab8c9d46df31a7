#pragma once
// Text for an SVG document: any bytes made into well-formed XML character
// data.

#include <string>
#include <string_view>

namespace mkmid::roll {

/// Appends `text` as XML character data or attribute value: the markup
/// characters escaped, control characters and bytes that are no UTF-8 each
/// written as U+FFFD, so a listing's stray bytes cannot break the document.
void appendEscaped(std::string& out, std::string_view text);

}  // namespace mkmid::roll

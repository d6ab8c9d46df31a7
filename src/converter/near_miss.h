#pragma once
// The filter's near misses: a line that is no event line but holds the
// marker of one in other columns, as a line shifted by hand or by a tab does.

#include <string_view>

#include "converter/decoder.h"

namespace mkmid::converter {

/// The marker of an event or tempo line on a line that is no event line,
/// where one stands: ":note", ":pgm " or ":sus " anywhere, ": fd" anywhere
/// on a line that holds "tempo" as well. Blank lines and comments (";"
/// first) hold none; a line without a marker gives an empty `marker`.
NearMiss findNearMiss(std::string_view line);

}  // namespace mkmid::converter

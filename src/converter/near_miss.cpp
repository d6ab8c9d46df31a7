// The filter's near misses: a line that is no event line but holds the
// marker of one in other columns, as a line shifted by hand or by a tab does.

#include <array>
#include <string_view>

#include "converter/decoder.h"
#include "converter/listing_columns.h"

namespace mkmid::converter {

NearMiss findNearMiss(std::string_view line) {
    constexpr std::array<std::string_view, 3> kEventMarkers = {":note", ":pgm ", ":sus "};
    std::size_t first = line.find_first_not_of(" \t");
    if (first == std::string_view::npos || line[first] == ';') {
        return {};
    }
    NearMiss miss;
    std::size_t at = std::string_view::npos;
    for (std::string_view marker : kEventMarkers) {
        std::size_t found = line.find(marker);
        if (found < at) {
            at = found;
            miss.marker = marker;
        }
    }
    miss.expected = columns::kEventMarker;
    if (at == std::string_view::npos) {
        at = line.find(": fd");
        if (at == std::string_view::npos || line.find("tempo") == std::string_view::npos) {
            return {};
        }
        miss.marker = ": fd";
        miss.expected = columns::kTempoMarker;
    }
    miss.column = at + 1;
    std::size_t tab = line.find('\t');
    miss.tab = tab == std::string_view::npos ? 0 : tab + 1;
    return miss;
}

}  // namespace mkmid::converter

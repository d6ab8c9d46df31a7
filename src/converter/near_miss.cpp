/*
 * Looks for an event or tempo marker on a line and reports where it stands and where it belongs.
 * Event markers are tried first, and the tempo marker when none of them is found.
 */
#include "converter/near_miss.h"

#include <array>
#include <string>
#include <string_view>

#include "converter/listing_format.h"

namespace mkmid::converter {
namespace {

// ":" and the kind, as an event line's columns 53 to 57 hold it.
struct EventMarkers {
    std::array<std::string, 3> texts;
    EventMarkers() {
        std::string_view kinds[] = {markers::kNote, markers::kProgram, markers::kSustain};
        for (std::size_t i = 0; i < texts.size(); ++i) {
            texts[i] = std::string(1, markers::kEvent) + std::string(kinds[i]);
        }
    }
};

const EventMarkers& eventMarkers() {
    // Built on the first call and kept to the program's end, so the texts are joined once, not for
    // every line.
    static const EventMarkers kMarkers;
    return kMarkers;
}

}  // namespace

NearMiss findNearMiss(std::string_view line) {
    std::size_t first = line.find_first_not_of(" \t");
    if (first == std::string_view::npos || line[first] == markers::kComment) {
        return {};
    }
    NearMiss miss;
    std::size_t at = std::string_view::npos;
    for (const std::string& marker : eventMarkers().texts) {
        std::size_t found = line.find(marker);
        // The leftmost marker wins. npos is the largest value, so a marker that is not found never
        // replaces one that is.
        if (found < at) {
            at = found;
            miss.marker = marker;
        }
    }
    miss.expected = columns::kEventMarker;
    if (at == std::string_view::npos) {
        at = line.find(markers::kTempo);
        if (at == std::string_view::npos ||
            line.find(markers::kTempoWord) == std::string_view::npos) {
            return {};
        }
        miss.marker = markers::kTempo;
        miss.expected = columns::kTempoMarker;
    }
    // Columns count from 1 and a tab counts as one: a tab followed by ":note" gives column 2, tab
    // 1, expected 53.
    miss.column = at + 1;
    std::size_t tab = line.find('\t');
    miss.tab = tab == std::string_view::npos ? 0 : tab + 1;
    return miss;
}

}  // namespace mkmid::converter

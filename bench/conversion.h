#pragma once
// One conversion from a listing file to a MIDI file through mkmid's own
// conversion, without the interface probe and without the title and
// track-name prompts. Shared by mkmid_convert and the benchmarks.

#include <string>

#include "converter/conversion.h"
#include "smf/event_store.h"

namespace mkmid::runtime {
struct Runtime;
}

namespace mkmid::bench {

/// Converts the listing with the converter's settings as they stand (format,
/// tempo, jitters, clock length) into `outputName`, as mkmid does but for
/// the prompts. The store must be freshly started; the listing is closed
/// again and a failed read's I/O error taken, so that runs can follow.
[[nodiscard]] converter::Outcome convertListing(runtime::Runtime& rt, smf::EventStore& store,
                                                converter::Converter& converter,
                                                const std::string& listingPath,
                                                const std::string& outputName);

}  // namespace mkmid::bench

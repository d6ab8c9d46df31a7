#pragma once
// One conversion from a listing file to a MIDI file through mkmid's own
// reader, decoder, event store and writer, without the interface probe and
// without the title and track-name prompts. Shared by mkmid_convert and the
// benchmarks.

#include <cstdint>
#include <string>

#include "converter/main_sequence.h"
#include "smf/event_store.h"

namespace mkmid::runtime {
struct Runtime;
}

namespace mkmid::bench {

/// Results besides the writer's own codes (0 written, 1 not written, 2 overflow).
inline constexpr std::int16_t kListingNotOpened = -1;
inline constexpr std::int16_t kNoEvents = -2;
inline constexpr std::int16_t kListingNotRead = -3;

/// Converts the listing with the converter's settings as they stand (format,
/// tempo, jitters, clock length) into `outputName`. The store must be freshly
/// started; the listing is closed again at the end.
[[nodiscard]] std::int16_t convertListing(runtime::Runtime& rt, smf::EventStore& store,
                                          converter::Converter& converter,
                                          const std::string& listingPath,
                                          const std::string& outputName);

}  // namespace mkmid::bench

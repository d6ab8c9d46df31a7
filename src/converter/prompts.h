#pragma once
// The console prompts for the title lines and, in format 1, for the name of
// each channel store's track.

#include <cstdint>

#include "smf/event_store.h"

namespace mkmid::runtime {
struct Runtime;
}

namespace mkmid::converter {

/// Asks for up to five title lines (an empty answer ends them) and, in
/// format 1, for a track name for every channel store in use, and puts the
/// answers into the store's titleLines and trackNames.
void askTitlesAndTrackNames(runtime::Runtime& rt, smf::EventStore& store, std::int16_t format);

}  // namespace mkmid::converter

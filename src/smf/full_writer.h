#pragma once
// The Standard MIDI File of the listing's full form: every stored event
// written, in format 0 (one track) or 1 (the conductor track, then one track
// per channel in use), at the store's division, each event on the tick of
// its clock. The file is built whole in memory and goes out through the
// output file, whole or not at all.

#include <cstdint>
#include <string>
#include <string_view>

#include "smf/event_store.h"
#include "smf/full_store.h"
#include "smf/smf_writer.h"

namespace mkmid::runtime {
struct Runtime;
}

namespace mkmid::smf {

/// What the file starts with beside the stored events: the prompts'
/// answers (the title lines and track names of `names`) and the Set Tempo
/// at tick 0 of a listing with no tempo event at clock 0 in its first track.
struct FullHeads {
    const EventStore* names = nullptr;
    std::int32_t microsPerQuarter = 500000;
};

/// The file's bytes.
std::string fullFileBytes(const FullStore& store, std::int16_t format, const FullHeads& heads);

/// Writes the file; when it fails, the output's name is left as it was.
[[nodiscard]] WriteResult writeFullMidiFile(runtime::Runtime& rt, const FullStore& store,
                                            std::string_view fileName, std::int16_t format,
                                            const FullHeads& heads);

}  // namespace mkmid::smf

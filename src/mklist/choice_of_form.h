#pragma once
// Which form a listing takes: the plain form where it loses nothing of the
// file (then mkmid's own files come back byte for byte and unchanged
// listings stay as they are), else the full form, which keeps every event.

#include <cstddef>
#include <cstdint>

#include "mklist/midi_reader.h"
#include "mklist/placement.h"
#include "mklist/reports.h"
#include "mklist/summary.h"

namespace mkmid::mklist {

/// What the plain form's preparation found.
struct PlainOutcome {
    std::size_t readingReports = 0;  // the reports of the reading, which come first
    std::int16_t tempo = 0;          // 0: no tempo fits the file into a listing
    int format = 1;
    int changedTexts = 0;  // titles and names changed to fit an answer line
};

/// Whether the plain listing would lose anything of the file: a tempo that
/// fits none, any report of its own beyond the reading's, a store it fills
/// beyond its capacity, a text changed to fit an answer line, or an event
/// that the rounding to its ticks moves (found by a dry pass over the file
/// unless the rebuild's ticks last exactly as long as the file's).
[[nodiscard]] bool plainLoses(const MidiFile& file, const Summary& summary,
                              const Placement& placement, const Reports& reports,
                              const PlainOutcome& plain);

/// Whether a store of the plain rebuild would drop events.
[[nodiscard]] bool plainDrops(const Summary& summary, int format);

}  // namespace mkmid::mklist

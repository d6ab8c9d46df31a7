#include "mklist/choice_of_form.h"

#include <algorithm>

#include "mklist/event_lines.h"
#include "smf/event_store.h"

namespace mkmid::mklist {
namespace {

// Whether every tick of the file lasts as long as a tick of the rebuild, from
// tick 0 to the end, so that no event can move: one tempo from the start (or
// none: 120), ticks per quarter note, and equal lengths.
bool ticksLastAlike(const MidiFile& file, const Summary& s, const Placement& p) {
    bool oneTempo = !s.hasTempo || (s.tempoChanges == 0 && s.firstTempoTick == 0);
    if ((file.division & 0x8000) != 0 || file.division == 0 || !oneTempo) {
        return false;
    }
    return std::int64_t{s.firstTempo} * p.tickParts == p.tickMicros * file.division;
}

bool roundingMoves(const MidiFile& file, const Summary& s, const Placement& p) {
    if (ticksLastAlike(file, s, p)) {
        return false;
    }
    Reports moved;
    placeEvents(file, s, p, moved, [](const MidiEvent&, LineKind, std::int32_t, std::int32_t) {});
    return !moved.lines.empty();
}

}  // namespace

bool plainDrops(const Summary& s, int format) {
    if (format == 0) {
        return smf::droppedOf(s.lineEvents) > 0;
    }
    return std::any_of(s.perChannel.begin(), s.perChannel.end(),
                       [](std::int64_t events) { return smf::droppedOf(events) > 0; });
}

bool plainLoses(const MidiFile& file, const Summary& s, const Placement& p, const Reports& reports,
                const PlainOutcome& plain) {
    return plain.tempo == 0 || reports.lines.size() > plain.readingReports ||
           plainDrops(s, plain.format) || plain.changedTexts > 0 || roundingMoves(file, s, p);
}

}  // namespace mkmid::mklist

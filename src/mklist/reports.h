#pragma once
// The reports of a run, one line for each kind of loss with its count, each
// line beginning with the MIDI file's name.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "mklist/midi_reader.h"
#include "mklist/summary.h"

namespace mkmid::mklist {

struct Reports {
    std::string prefix;  // "SONG.mid: "
    std::vector<std::string> lines;
};

void report(Reports& reports, std::string_view text);

/// A track that stopped early: what stopped it and where (1-based track).
void reportDamage(Reports& reports, std::size_t track, Damage damage, std::size_t offset);

/// Each kind of content left out, with its count; capped velocities and
/// rounded sustain values.
void reportLosses(Reports& reports, const Summary& summary);

/// The drop line of each store that the rebuild fills beyond its capacity.
void reportDrops(Reports& reports, const Summary& summary, int format);

/// Events that the rounding to 96 ticks per quarter moved, and by how far at
/// most (in microseconds).
void reportMoved(Reports& reports, std::int64_t moved, std::int64_t maxMicros);

}  // namespace mkmid::mklist

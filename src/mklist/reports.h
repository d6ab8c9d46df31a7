#pragma once
// The reports of a run, one line for each kind of loss with its count, each
// line beginning with the MIDI file's name.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "mklist/midi_reader.h"
#include "mklist/summary.h"
#include "smf/controller_names.h"

namespace mkmid::mklist {

struct Reports {
    std::string prefix;  // "SONG.mid: "
    std::vector<std::string> lines;
};

void report(Reports& reports, std::string_view text);

using smf::controllerName;  // the names the listings write

/// What the reading of the file passed over or mended, file and tracks
/// (1-based in the reports): bytes after the last chunk, chunk lengths that
/// reach past the end, a short RIFF chunk, the format and the track count,
/// stray system messages, events after End of Track, and the damage that
/// stopped a track.
void reportReading(Reports& reports, const MidiFile& file, const Summary& summary);

/// Each kind of content left out, with its count (controllers by number,
/// with pitch bends by channel); capped velocities, rounded sustain values,
/// the time after the last event, and names that come back as another kind
/// of text.
void reportLosses(Reports& reports, const Summary& summary);

/// The drop line of each store that the rebuild fills beyond its capacity.
void reportDrops(Reports& reports, const Summary& summary, int format);

/// Events that the rounding to 96 ticks per quarter moved, and by how far at
/// most (in microseconds).
void reportMoved(Reports& reports, std::int64_t moved, std::int64_t maxMicros);

}  // namespace mkmid::mklist

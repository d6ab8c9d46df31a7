#pragma once
// The full form of a listing: a line for every event of a MIDI file, its
// time the listing clock nearest to its tick, so that each event comes back
// at its own time wherever that falls on a listing clock and within half a
// clock elsewhere. Channel messages stand on their channel;
// meta and system-exclusive events on the channel whose track holds them,
// or on none for the first track (the tempo map, meters, keys, markers, and
// the texts of tracks that play no channel). Each track of the rebuild
// ends where the tracks it gathers end.

#include <cstdint>

#include "mklist/listing_writer.h"
#include "mklist/midi_reader.h"
#include "mklist/reports.h"
#include "mklist/summary.h"

namespace mkmid::mklist {

/// How the full form times a file: the file's ticks to the quarter note,
/// which its clocks count, the division of its rebuild and, for a file timed
/// in SMPTE frames, the one tempo that keeps its real times.
struct FullTiming {
    std::int64_t ticks = 96;       // the file's ticks per quarter note
    std::int64_t division = 96;    // ticks per quarter note of the rebuild
    std::uint32_t smpteTempo = 0;  // 0: the file's own tempo map
};

/// The full form's timing of a file of this division. Frames and ticks a
/// frame count as ticks per quarter note at a tempo of one quarter note a
/// second (frames of 29.97 a second at the tempo that stretches 30 of them
/// to the second). The rebuild keeps the ticks per quarter note where every
/// listing clock is a whole tick of them (120 or fewer, or a multiple of
/// 120), else takes the next multiple of 120: a clock then never lands
/// between two ticks, so every event comes back within half a clock.
FullTiming fullTimingFor(std::uint16_t division);

/// The listing clock nearest to a tick at `division` ticks per quarter
/// note (halves go up), at most the largest time a line holds.
std::int64_t fullClock(std::uint64_t tick, std::int64_t division);

/// The full listing's head and event lines, in time order; `format` is the
/// rebuild's. Reports what even the full form cannot keep.
void writeFullListing(Sink& sink, const MidiFile& file, const Summary& summary, int format,
                      Reports& reports);

}  // namespace mkmid::mklist

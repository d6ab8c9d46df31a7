#pragma once
// The events of all tracks of a file in time order: each track is read by
// its own cursor, and the track whose next event comes first gives it; at
// equal ticks the earlier track goes first, and within a track the file's
// order stands. The events of one tick are taken track by track; the tick
// that follows is found by a look at every track when there are few, and
// through a heap when there are many.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "mklist/midi_reader.h"

namespace mkmid::mklist {

/// A track with events left, by the tick of its next event.
struct MergeEntry {
    std::uint64_t tick = 0;
    std::size_t track = 0;
};

/// Up to this many tracks, the next tick is found by looking at each.
inline constexpr std::size_t kScannedTracks = 32;

/// The tracks that hold events, in track order; a track without any takes
/// no room.
struct EventMerge {
    std::vector<TrackCursor> cursors;
    std::vector<MidiEvent> next;       // each track's next event
    std::vector<std::size_t> trackOf;  // each one's track in the file
    std::vector<MergeEntry> heap;      // many tracks: a binary heap, the soonest on top
    std::uint64_t tick = 0;            // few tracks: the tick being taken,
    std::size_t track = 0;             // from this one on
    bool inTick = false;
};

/// Starts a merge at the first event of every track.
void startMerge(EventMerge& merge, const MidiFile& file);

/// The next event of the file and its track; false once every track is over.
bool nextMerged(EventMerge& merge, MidiEvent& event, std::size_t& track);

}  // namespace mkmid::mklist

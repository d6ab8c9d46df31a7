/*
 * Keeps one event read ahead per track; taking it refills that slot from the track's cursor, so
 * both search methods work on the same slots. startMerge must run first: it leaves out tracks
 * without events, fills the slots and builds the heap only above kScannedTracks. nextMerged picks
 * the method by the same count, which holds for the whole merge because a finished track keeps its
 * slot. The file must outlive the merge, since the cursors point to it.
 */
#include "mklist/merge.h"

namespace mkmid::mklist {
namespace {

// The tie on track is needed because a heap does not keep equal ticks in order by itself.
bool before(const MergeEntry& a, const MergeEntry& b) {
    return a.tick != b.tick ? a.tick < b.tick : a.track < b.track;
}

// Moves the entry at `i` down until neither child comes before it.
void siftDown(std::vector<MergeEntry>& heap, std::size_t i) {
    std::size_t size = heap.size();
    MergeEntry entry = heap[i];
    for (std::size_t child = 2 * i + 1; child < size; child = 2 * i + 1) {
        if (child + 1 < size && before(heap[child + 1], heap[child])) {
            ++child;
        }
        if (!before(heap[child], entry)) {
            break;
        }
        // The child moves up into the gap; `entry` is written once, where the gap ends.
        heap[i] = heap[child];
        i = child;
    }
    heap[i] = entry;
}

// The next event of a track, which then moves on.
MidiEvent takeNext(EventMerge& merge, std::size_t track) {
    MidiEvent event = merge.next[track];
    merge.next[track] = nextEvent(merge.cursors[track]);
    return event;
}

// Few tracks: the events of the current tick, track by track; then the
// soonest tick of all tracks.
bool nextScanned(EventMerge& merge, MidiEvent& event, std::size_t& track) {
    std::size_t count = merge.next.size();
    for (;;) {
        for (; merge.inTick && merge.track < count; ++merge.track) {
            const MidiEvent& next = merge.next[merge.track];
            if (next.type != EventType::end && next.tick == merge.tick) {
                // merge.track stays put, so a further event of this track at the same tick comes
                // next: ticks {5, 5} and {5} give tracks 0, 0, 1.
                track = merge.track;
                event = takeNext(merge, track);
                return true;
            }
        }
        merge.inTick = false;
        for (std::size_t i = 0; i < count; ++i) {
            const MidiEvent& next = merge.next[i];
            // The strict comparison keeps the earliest track among equal ticks.
            if (next.type != EventType::end && (!merge.inTick || next.tick < merge.tick)) {
                merge.tick = next.tick;
                merge.track = i;
                merge.inTick = true;
            }
        }
        if (!merge.inTick) {
            return false;
        }
    }
}

bool nextFromHeap(EventMerge& merge, MidiEvent& event, std::size_t& track) {
    if (merge.heap.empty()) {
        return false;
    }
    track = merge.heap.front().track;
    event = takeNext(merge, track);
    const MidiEvent& following = merge.next[track];
    if (following.type == EventType::end) {
        merge.heap.front() = merge.heap.back();
        merge.heap.pop_back();
    } else {
        // A track's ticks never decrease, so the top entry can only need to move down.
        merge.heap.front().tick = following.tick;
    }
    if (!merge.heap.empty()) {
        siftDown(merge.heap, 0);
    }
    return true;
}

}  // namespace

void startMerge(EventMerge& merge, const MidiFile& file) {
    merge.cursors.clear();
    merge.next.clear();
    merge.trackOf.clear();
    merge.heap.clear();
    merge.inTick = false;
    for (std::size_t i = 0; i < file.tracks.size(); ++i) {
        TrackCursor cursor = openTrack(file, i);
        MidiEvent first = nextEvent(cursor);
        if (first.type != EventType::end) {
            merge.cursors.push_back(cursor);
            merge.next.push_back(first);
            merge.trackOf.push_back(i);
        }
    }
    std::size_t count = merge.cursors.size();
    for (std::size_t i = 0; count > kScannedTracks && i < count; ++i) {
        merge.heap.push_back({merge.next[i].tick, i});
    }
    // Starts at the last entry with a child: with 33 entries that is 15, whose children are 31 and
    // 32.
    for (std::size_t i = merge.heap.size() / 2; i-- > 0;) {
        siftDown(merge.heap, i);
    }
}

bool nextMerged(EventMerge& merge, MidiEvent& event, std::size_t& track) {
    std::size_t index = 0;
    bool found = merge.next.size() <= kScannedTracks ? nextScanned(merge, event, index)
                                                     : nextFromHeap(merge, event, index);
    if (found) {
        // Slots skip empty tracks, so the index is turned into the file's track number; at the end
        // `track` is left unchanged.
        track = merge.trackOf[index];
    }
    return found;
}

}  // namespace mkmid::mklist

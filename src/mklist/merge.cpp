#include "mklist/merge.h"

namespace mkmid::mklist {
namespace {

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
        heap[i] = heap[child];
        i = child;
    }
    heap[i] = entry;
}

}  // namespace

void startMerge(EventMerge& merge, const MidiFile& file) {
    std::size_t count = file.tracks.size();
    merge.cursors.clear();
    merge.next.assign(count, MidiEvent{});
    merge.heap.clear();
    merge.heap.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        merge.cursors.push_back(openTrack(file, i));
        merge.next[i] = nextEvent(merge.cursors[i]);
        if (merge.next[i].type != EventType::end) {
            merge.heap.push_back({merge.next[i].tick, i});
        }
    }
    for (std::size_t i = merge.heap.size() / 2; i-- > 0;) {
        siftDown(merge.heap, i);
    }
}

bool nextMerged(EventMerge& merge, MidiEvent& event, std::size_t& track) {
    if (merge.heap.empty()) {
        return false;
    }
    track = merge.heap.front().track;
    event = merge.next[track];
    MidiEvent& following = merge.next[track];
    following = nextEvent(merge.cursors[track]);
    if (following.type == EventType::end) {
        merge.heap.front() = merge.heap.back();
        merge.heap.pop_back();
    } else {
        merge.heap.front().tick = following.tick;
    }
    if (!merge.heap.empty()) {
        siftDown(merge.heap, 0);
    }
    return true;
}

}  // namespace mkmid::mklist

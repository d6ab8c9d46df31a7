#include "mklist/merge.h"

#include <algorithm>

namespace mkmid::mklist {
namespace {

// Orders the heap so that its top is the track whose next event comes first.
struct Later {
    const std::vector<MidiEvent>* next;
    bool operator()(std::size_t a, std::size_t b) const {
        std::uint64_t ta = (*next)[a].tick;
        std::uint64_t tb = (*next)[b].tick;
        return ta != tb ? ta > tb : a > b;
    }
};

void pushTrack(EventMerge& merge, std::size_t track) {
    merge.next[track] = nextEvent(merge.cursors[track]);
    if (merge.next[track].type != EventType::end) {
        merge.heap.push_back(track);
        std::push_heap(merge.heap.begin(), merge.heap.end(), Later{&merge.next});
    }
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
    }
    for (std::size_t i = 0; i < count; ++i) {
        pushTrack(merge, i);
    }
}

bool nextMerged(EventMerge& merge, MidiEvent& event, std::size_t& track) {
    if (merge.heap.empty()) {
        return false;
    }
    std::pop_heap(merge.heap.begin(), merge.heap.end(), Later{&merge.next});
    track = merge.heap.back();
    merge.heap.pop_back();
    event = merge.next[track];
    pushTrack(merge, track);
    return true;
}

}  // namespace mkmid::mklist

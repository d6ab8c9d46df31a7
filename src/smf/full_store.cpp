/*
 * Appends events to per-track lists and keeps sysex and meta bytes in one payload list shared by
 * the tracks. Continuation bytes go to the newest payload, so they must arrive before the next
 * data event.
 */
#include "smf/full_store.h"

#include <algorithm>

namespace mkmid::smf {
namespace {

// Marks the track used even if nothing is then stored. A number outside 0..16, such as 17, selects
// track 0.
FullTrack& trackOf(FullStore& store, int track) {
    if (track < 0 || track >= kFullTracks) {
        track = kConductorTrack;
    }
    FullTrack& t = store.tracks[static_cast<std::size_t>(track)];
    t.used = true;
    return t;
}

}  // namespace

void addChannelEvent(FullStore& store, int track, std::int64_t clock, std::uint8_t status,
                     std::uint8_t data1, std::uint8_t data2) {
    trackOf(store, track).events.push_back({clock, 0, status, 0, data1, data2});
}

void addDataEvent(FullStore& store, int track, std::int64_t clock, std::uint8_t status,
                  std::uint8_t type, std::string_view bytes) {
    // Taken before the append, so with three payloads stored the new one is index 3.
    auto index = static_cast<std::uint32_t>(store.payloads.size());
    store.payloads.emplace_back(bytes);
    trackOf(store, track).events.push_back({clock, index, status, type, 0, 0});
    store.lastDataTrack = track;
}

bool continueDataEvent(FullStore& store, std::string_view bytes) {
    if (store.lastDataTrack < 0 || store.payloads.empty()) {
        return false;
    }
    store.payloads.back().append(bytes);
    return true;
}

void endTrackAt(FullStore& store, int track, std::int64_t clock) {
    FullTrack& t = trackOf(store, track);
    t.endClock = std::max(t.endClock, clock);
}

// Channel events also hold index 0, so check the status first.
const std::string& payloadOf(const FullStore& store, const FullEvent& event) {
    return store.payloads[event.payload];
}

}  // namespace mkmid::smf

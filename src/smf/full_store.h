#pragma once
// The store of the listing's full form: every event it is given, in the
// order given, per track (the conductor track and one per channel), in
// memory in proportion to the events: 16 bytes a stored event, and for a
// system-exclusive or meta event its bytes beside. No event is dropped.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mkmid::smf {

/// One stored event. A channel message keeps its status and data bytes; a
/// system-exclusive (status F0 or F7) or meta event (FF, `type`) keeps the
/// index of its bytes among the store's payloads.
struct FullEvent {
    std::int64_t clock = 0;  // listing clocks
    std::uint32_t payload = 0;
    std::uint8_t status = 0;
    std::uint8_t type = 0;
    std::uint8_t data1 = 0;
    std::uint8_t data2 = 0;
};
static_assert(sizeof(FullEvent) == 16);

/// Track 0 is the conductor track; 1..16 hold the channels' events.
inline constexpr int kConductorTrack = 0;
inline constexpr int kFullTracks = 17;

struct FullTrack {
    std::vector<FullEvent> events;
    std::int64_t endClock = -1;  // an end of track given; -1 for none
    bool used = false;           // an event or an end was given to it
};

struct FullStore {
    std::array<FullTrack, kFullTracks> tracks;
    std::vector<std::string> payloads;
    std::int32_t division = 96;  // ticks to the quarter note of the file
    int lastDataTrack = -1;      // the track of the latest sysex or meta event
};

/// A channel message (status 80..EF) at a clock.
void addChannelEvent(FullStore& store, int track, std::int64_t clock, std::uint8_t status,
                     std::uint8_t data1, std::uint8_t data2);

/// A system-exclusive (status F0 or F7, `bytes` behind the status) or meta
/// event (status FF, its type and data) at a clock.
void addDataEvent(FullStore& store, int track, std::int64_t clock, std::uint8_t status,
                  std::uint8_t type, std::string_view bytes);

/// More bytes of the latest system-exclusive or meta event; false when
/// there is none.
bool continueDataEvent(FullStore& store, std::string_view bytes);

/// The end of a track at a clock; the latest given stands.
void endTrackAt(FullStore& store, int track, std::int64_t clock);

/// The bytes of a system-exclusive or meta event.
const std::string& payloadOf(const FullStore& store, const FullEvent& event);

}  // namespace mkmid::smf

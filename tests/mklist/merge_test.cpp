// The merge of a file's tracks gives every event once, in the order of
// tick, then track, then the track's own order, whether it looks at each
// track (few tracks) or keeps a heap (many).

#include "mklist/merge.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace mkmid::mklist {
namespace {

void putVarLen(std::string& out, std::uint32_t v) {
    std::string bytes(1, static_cast<char>(v & 0x7F));
    while ((v >>= 7) != 0) {
        bytes.insert(bytes.begin(), static_cast<char>(0x80 | (v & 0x7F)));
    }
    out += bytes;
}

void putFixed(std::string& out, std::uint32_t v, int n) {
    for (int i = n - 1; i >= 0; --i) {
        out += static_cast<char>(v >> (8 * i));
    }
}

// A format 1 file of `tracks` tracks of random note ons; each note's number
// is its place in its track, its velocity the track's number; every fifth track
// (the fourth, the ninth, ...) holds no event, and the merge passes it over.
std::string randomFile(int tracks, std::mt19937& random) {
    std::string file = "MThd";
    putFixed(file, 6, 4);
    putFixed(file, 1, 2);
    putFixed(file, static_cast<std::uint32_t>(tracks), 2);
    putFixed(file, 96, 2);
    for (int t = 0; t < tracks; ++t) {
        std::string events;
        int count = t % 5 == 3 ? 0 : std::uniform_int_distribution<int>(1, 40)(random);
        for (int i = 0; i < count; ++i) {
            putVarLen(events, std::uniform_int_distribution<std::uint32_t>(0, 3)(random) * 50);
            events += {'\x90', static_cast<char>(i), static_cast<char>(t)};
        }
        events += {'\x00', '\xFF', '\x2F', '\x00'};
        file += "MTrk";
        putFixed(file, static_cast<std::uint32_t>(events.size()), 4);
        file += events;
    }
    return file;
}

TEST(Merge, GivesEveryEventOnceInTickTrackAndFileOrder) {
    std::mt19937 random(7);
    for (int tracks : {1, 2, 17, static_cast<int>(kScannedTracks), 33, 200}) {
        std::string bytes = randomFile(tracks, random);
        MidiFile file;
        ASSERT_EQ(openMidiFile(bytes, file), FileFault::none);
        EventMerge merge;
        startMerge(merge, file);
        std::vector<std::tuple<std::uint64_t, std::size_t, int>> got;
        MidiEvent e;
        std::size_t track = 0;
        while (nextMerged(merge, e, track)) {
            ASSERT_EQ(e.data2, track);
            got.emplace_back(e.tick, track, e.data1);
        }
        std::vector<std::tuple<std::uint64_t, std::size_t, int>> want;
        for (std::size_t t = 0; t < file.tracks.size(); ++t) {
            TrackCursor cursor = openTrack(file, t);
            for (MidiEvent ev = nextEvent(cursor); ev.type != EventType::end;
                 ev = nextEvent(cursor)) {
                want.emplace_back(ev.tick, t, ev.data1);
            }
        }
        std::sort(want.begin(), want.end());
        EXPECT_EQ(got, want) << tracks << " tracks";
    }
}

}  // namespace
}  // namespace mkmid::mklist

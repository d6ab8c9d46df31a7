// Reports that depend on what the rebuild does: a channel with more events
// than a store keeps gets the drop line that mkmid --check gives for the
// listing; a text an answer line cannot carry is changed as little as needed.

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "listing_support.h"
#include "mklist/answers.h"
#include "mklist_support.h"

namespace mkmid {
namespace {

// A file of `notes` program changes, a tick apart, on channel 1 (format 1) or
// alternating between channels 1 and 2 (format 0), at mkmid's tempo 120.
std::string manyEvents(int format, int notes) {
    std::string events = test::bytesFromHex("00 FF 51 03 07 A1 00");
    for (int i = 0; i < notes; ++i) {
        // Program changes: events that leave no note sounding.
        events += {'\x01', static_cast<char>(format == 0 && i % 2 ? 0xC1 : 0xC0), '\x05'};
    }
    events += {'\x00', '\xFF', '\x2F', '\x00'};
    std::string file = test::bytesFromHex("4D 54 68 64 00 00 00 06 00 0" + std::to_string(format) +
                                          " 00 01 00 60 4D 54 72 6B");
    for (int shift = 24; shift >= 0; shift -= 8) {
        file += static_cast<char>(events.size() >> shift);
    }
    return file + events;
}

TEST(Reports, AChannelBeyondAStoreGetsTheCheckersDropLine) {
    struct Drop {
        int format;
        int notes;
        std::string line;
    };
    for (const Drop& d : {Drop{1, 8200, "Channel 1: oldest 9 of 8200 events dropped"},
                          Drop{0, 8192, "Oldest 1 of 8192 events dropped"}, Drop{1, 8191, ""}}) {
        test::TempDir dir;
        std::ofstream(dir.file("song.mid"), std::ios::binary) << manyEvents(d.format, d.notes);
        test::RoundTrip trip = test::roundTrip(dir);
        std::string prefix = dir.file("song.mid") + ": ";
        EXPECT_EQ(trip.listed.reports, d.line.empty() ? "" : prefix + d.line + "\n");
        std::vector<std::string> check = {"--check", "song-list.txt"};
        for (const std::string& option : mklist::rebuildOptions(trip.listed.result.rebuild)) {
            check.push_back(option);
        }
        EXPECT_EQ(test::runMkmidIn(dir, check, "").stdoutBytes,
                  d.line.empty() ? "" : "song-list.txt: " + d.line + "\n");
    }
}

TEST(Answers, TextsAreChangedAsLittleAsNeeded) {
    struct Text {
        std::string in;
        std::string out;
        bool changed;
    };
    const std::string e = "\xC3\xA9";  // a two-byte character
    for (const Text& t : {
             Text{"Prelude: in C", "Prelude: in C", false},
             Text{"line\r\nend", "line  end", true},
             Text{std::string("nul\0here", 8), "nul here", true},
             Text{"tab\there\x7F", "tab here ", true},
             Text{std::string(126, 'a'), std::string(126, 'a'), false},
             Text{std::string(300, 'a'), std::string(126, 'a'), true},
             // Cut before a character rather than through it.
             Text{std::string(125, 'a') + e, std::string(125, 'a'), true},
         }) {
        bool changed = false;
        EXPECT_EQ(mklist::answerText(t.in, changed), t.out);
        EXPECT_EQ(changed, t.changed) << t.in;
    }
}

TEST(Answers, FollowThePromptsOrder) {
    using V = std::vector<std::string_view>;
    EXPECT_EQ(mklist::makeAnswers({}, {"a", "", "c"}, 1).text, "\na\n\nc\n");
    EXPECT_EQ(mklist::makeAnswers({"1", "2", "3", "4", "5"}, {"x"}, 1).text, "1\n2\n3\n4\n5\nx\n");
    EXPECT_EQ(mklist::makeAnswers(V{"t"}, {"x"}, 0).text, "t\n\n");
}

}  // namespace
}  // namespace mkmid

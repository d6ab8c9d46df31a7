// Reports that depend on what the rebuild does: a channel with more events
// than a store keeps gets the drop line that mkmid --check gives for the
// listing; a text an answer line cannot carry is changed as little as needed.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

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

// A format 0 file whose one store would drop events is rebuilt as format
// 1, where each channel has a store; when that drops too, the lines say
// which channel loses how many, as the check of the listing does.
TEST(Reports, AChannelBeyondAStoreGetsTheCheckersDropLine) {
    struct Drop {
        int format;
        int notes;
        std::vector<std::string> listed;   // mklist's reports
        std::vector<std::string> checked;  // mkmid --check on the listing
    };
    const std::string kRebuilt = "format 0 rebuilt as format 1: in format 0 the oldest ";
    const std::vector<std::string> kBoth = {"Channel 1: oldest 9 of 8200 events dropped",
                                            "Channel 2: oldest 9 of 8200 events dropped"};
    for (const Drop& d :
         {Drop{1, 8200, {kBoth[0]}, {kBoth[0]}},
          Drop{0, 8192, {kRebuilt + "1 of 8192 events would be dropped"}, {}},
          Drop{0,
               16400,
               {kRebuilt + "8209 of 16400 events would be dropped", kBoth[0], kBoth[1]},
               kBoth},
          Drop{1, 8191, {}, {}}}) {
        SCOPED_TRACE(d.notes);
        test::TempDir dir;
        std::ofstream(dir.file("song.mid"), std::ios::binary) << manyEvents(d.format, d.notes);
        test::RoundTrip trip = test::roundTrip(dir, "song.mid", {"--plain"});
        std::string listed;
        for (const std::string& line : d.listed) {
            listed += dir.file("song.mid") + ": " + line + "\n";
        }
        EXPECT_EQ(trip.listed.reports, listed);
        EXPECT_EQ(trip.listed.result.status, mklist::kClean);
        std::vector<std::string> check = {"--check", "song-list.txt"};
        for (const std::string& option : mklist::rebuildOptions(trip.listed.result.rebuild)) {
            check.push_back(option);
        }
        std::string checked;
        for (const std::string& line : d.checked) {
            checked += "song-list.txt: " + line + "\n";
        }
        EXPECT_EQ(test::runMkmidIn(dir, check, "").stdoutBytes, checked);
    }
}

// Format 1: a song title as the first track's name; one track named Keys
// plays channels 1 and 2 with volume on channels 1 and 10, a pitch bend,
// loud notes, and an End of Track five seconds after its last note.
TEST(Reports, SayWhatAListenerWillMiss) {
    test::TempDir dir;
    std::ofstream(dir.file("song.mid"), std::ios::binary) << test::bytesFromHex(
        "4D 54 68 64 00 00 00 06 00 01 00 02 00 60 "
        "4D 54 72 6B 00 00 00 13 00 FF 03 04 53 6F 6E 67 00 FF 51 03 07 A1 00 00 FF 2F 00 "
        "4D 54 72 6B 00 00 00 2D 00 FF 03 04 4B 65 79 73 00 B0 07 64 00 B9 07 64 00 B9 07 50 "
        "00 E1 00 40 00 90 3C 78 10 80 3C 40 00 91 3E 64 10 81 3E 40 87 40 FF 2F 00");
    test::RoundTrip trip = test::roundTrip(dir, "song.mid", {"--plain"});
    std::string prefix = dir.file("song.mid") + ": ";
    EXPECT_EQ(trip.listed.reports,
              prefix + "controller 7 (volume) on channels 1, 10: 3 left out\n" + prefix +
                  "pitch bend on channel 2: 1 left out\n" + prefix +
                  "velocity above 99 on channels 1, 2 (highest 120): 2 written as 99\n" + prefix +
                  "the last 5.0 s after the last event left out\n" + prefix +
                  "track name of a channel: 1 written back as an instrument name\n" + prefix +
                  "the first track's name: written back as the first title line\n");
    EXPECT_EQ(trip.answers, "Song\n\nKeys\nKeys\n");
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

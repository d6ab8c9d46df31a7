// Mending a listing: each kind of line that has one right reading, the
// lines that have more than one and stay, the line ends kept, and a listing
// that cannot be replaced left as it was.

#include "converter/listing_fix.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "converter/listing_check.h"
#include "smf/event_store.h"
#include "test_util.h"

namespace mkmid::converter {
namespace {

// A clean note on at 480, and a clean tempo line.
const std::string kNote =
    "0000001b: 90 43 3e                        480      1:note on   67    v62  G4";
const std::string kTempo = "00000000: fd 48                    tempo  72 bpm";
const std::string kPedal = "00000017: b0 40 7f                          5      1:sus  ped p  down";

TEST(ListingFix, LinesWithOneRightReadingAreMended) {
    struct Case {
        std::string written;
        std::string mended;
        std::string report;  // "column: text"
    };
    const Case cases[] = {
        {kNote.substr(1), " " + kNote.substr(1),
         "52: \":note\" moved from column 52 to 53: 1 blank added at the start"},
        {"   " + kNote, kNote,
         "56: \":note\" moved from column 56 to 53: 3 blanks removed at the start"},
        {"\t: 90 43 3e                        480      1:note on   67    v62  G4",
         "        : 90 43 3e                        480      1:note on   67    v62  G4",
         "46: \":note\" moved from column 46 to 53: the tab in column 1 became 8 blanks"},
        {"0000001b:\t\t   480      1:note on   67    v62  G4",
         "0000001b:\t\t   480      1:note on   67    v62  G4", ""},  // two tabs
        {kNote.substr(0, 9) + "\t" + kNote.substr(9), kNote,
         "54: \":note\" moved from column 54 to 53: the tab in column 10 removed"},
        {" " + kTempo, kTempo,
         "10: \": fd\" moved from column 10 to 9: 1 blank removed at the start"},
        {"00000000: fd 48                     tempo  72 bpm", kTempo,
         "37: \"tempo\" moved from column 37 to 36"},
        {"00000000: fd 48                   tempo  72 bpm", kTempo,
         "35: \"tempo\" moved from column 35 to 36"},
        {"00000000: fd 4A                    tempo  74 bpm",
         "00000000: fd 4a                    tempo  74 bpm", "14: tempo \"4A\" written \"4a\""},
        {"00000017: b0 40 7f                          5      1:sus  ped P  down", kPedal,
         "63: pedal \"P\" written \"p\""},
        {"0000001b: 90 43 3e                        480      1:note on   67    v 62 G4", kNote,
         "71: velocity \" 62\" written \"62\""},
        {"0000001b: 90 43 3e                        480      1:note on   67    v  6 G4",
         "0000001b: 90 43 3e                        480      1:note on   67    v6   G4",
         "71: velocity \"  6\" written \"6\""},
        // More than one reading, or none needed: as written.
        {"0000001b: 90 43 3e                        480      1:note on   67    v 6  G4",
         "0000001b: 90 43 3e                        480      1:note on   67    v 6  G4", ""},
        {"0000001b: 90 43 3e                        480      1:note on   67    v 128 G4",
         "0000001b: 90 43 3e                        480      1:note on   67    v 128 G4", ""},
        {"0000001b: 90 43 3e                     100000      1:note on   67    v62  G4",
         "0000001b: 90 43 3e                     100000      1:note on   67    v62  G4", ""},
        {"0000001b: 90 43 3e                        480      1:ctl  on   67    v62  G4",
         "0000001b: 90 43 3e                        480      1:ctl  on   67    v62  G4", ""},
        {"0000001b: 90 43 3e                        480      1:note  on  67    v62  G4",
         "0000001b: 90 43 3e                        480      1:note  on  67    v62  G4", ""},
        {"00000000: fd 100                   tempo 100 bpm",
         "00000000: fd 100                   tempo 100 bpm", ""},
        {"x" + kNote, "x" + kNote, ""},  // shifted right by a letter, not by a blank
        // Behind the "v" in column 79 the digits would still end past column 80.
        {kNote.substr(0, 68) + "          v 50", kNote.substr(0, 68) + "          v 50", ""},
        {kNote, kNote, ""},
        {"; a comment with :note in it", "; a comment with :note in it", ""},
    };
    for (const Case& c : cases) {
        std::vector<Mend> mends;
        EXPECT_EQ(mendLine(c.written, 7, mends), c.mended) << c.written;
        std::string reports;
        for (const Mend& m : mends) {
            EXPECT_EQ(m.line, 7u);
            reports += std::to_string(m.column) + ": " + m.text;
        }
        EXPECT_EQ(reports, c.report) << c.written;
        std::vector<Mend> again;
        EXPECT_EQ(mendLine(c.mended, 7, again), c.mended) << "mended twice: " << c.written;
        EXPECT_TRUE(again.empty()) << c.written;
    }
}

TEST(ListingFix, LineEndsAndTheTailStayAsTheyAre) {
    std::string bytes = "; head\r\n" + kNote.substr(1) + "\r" + kTempo + "\n" + " " + kTempo +
                        "\r\n\x1a" + kNote.substr(1) + "\r\n";
    MendedListing m = mendListing(bytes);
    EXPECT_EQ(m.bytes, "; head\r\n " + kNote.substr(1) + "\r" + kTempo + "\n" + kTempo +
                           "\r\n\x1a" + kNote.substr(1) + "\r\n");
    ASSERT_EQ(m.mends.size(), 2u);
    EXPECT_EQ(m.mends[0].line, 2u);
    EXPECT_EQ(m.mends[1].line, 4u);
    // A last line without a line end is a line as well.
    EXPECT_EQ(mendListing(kNote.substr(1)).bytes, " " + kNote.substr(1));
    EXPECT_EQ(mendListing("").bytes, "");
}

// The replace fails at its write, its rename, or the listing may not be
// written: the listing stays as it was, nothing is reported, exit code 2.
TEST(ListingFix, AListingThatCannotBeReplacedIsNotTouched) {
    const std::string shifted = kNote.substr(1) + "\r\n";
    for (int failure = 0; failure < 3; ++failure) {
        test::TempDir dir;
        std::string path = dir.file("t.txt");
        std::ofstream(path, std::ios::binary) << shifted;
        test::TestRuntime t;
        const test::Fault faults[] = {
            {.call = test::Call::write, .error = -ENOSPC, .onward = true},
            {.call = test::Call::rename, .error = -EACCES, .onward = true},
            {.call = test::Call::mayWrite, .onward = true},
        };
        t.os.faults = {faults[failure]};
        smf::EventStore store;
        smf::initEventStore(store);
        ListingCheck c;
        c.name = path;
        EXPECT_EQ(fixAndCheckListing(t.rt, store, c), kCheckFailed) << failure;
        smf::releaseEventStore(t.rt, store);
        EXPECT_EQ(test::readFile(path).value_or(""), shifted) << failure;
        EXPECT_EQ(t.output(), "") << failure;
    }
}

}  // namespace
}  // namespace mkmid::converter

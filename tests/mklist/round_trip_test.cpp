// The round trip on mkmid's own files: a listing converted by mkmid, listed
// by mklist, rebuilt by mkmid from that listing and answers file with the
// options mklist gives, is the same file byte for byte, and mklist reports
// nothing. The bundled example, the benchmark workloads, a table of tempos,
// jitters, texts and the exact grid, and random listings.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "listing_gen.h"
#include "listing_support.h"
#include "mklist_support.h"

namespace mkmid {
namespace {

struct Listing {
    std::string text;
    std::vector<std::string> options;  // of the first conversion
    std::string answers;
};

struct TripOutcome {
    std::optional<std::string> original;
    test::RoundTrip trip;
    std::string checkOutput;    // mkmid --check on mklist's listing
    std::string originalCheck;  // mkmid --check on the listing converted first
};

TripOutcome runTrip(const Listing& listing, bool check = false,
                    const std::vector<std::string>& mklistOptions = {}) {
    test::TempDir dir;
    std::ofstream(dir.file("song.txt"), std::ios::binary) << listing.text;
    std::vector<std::string> args = {"song.txt", "song.mid"};
    args.insert(args.end(), listing.options.begin(), listing.options.end());
    (void)test::runMkmidIn(dir, args, listing.answers);
    TripOutcome outcome;
    outcome.original = test::readFile(dir.path / "song.mid");
    if (!outcome.original) {
        return outcome;
    }
    outcome.trip = test::roundTrip(dir, "song.mid", mklistOptions);
    if (check) {
        std::vector<std::string> checkArgs = {"--check", "song-list.txt"};
        for (const std::string& option :
             mklist::rebuildOptions(outcome.trip.listed.result.rebuild)) {
            checkArgs.push_back(option);
        }
        outcome.checkOutput = test::runMkmidIn(dir, checkArgs, "").stdoutBytes;
        std::vector<std::string> original = {"--check", "song.txt"};
        original.insert(original.end(), listing.options.begin(), listing.options.end());
        outcome.originalCheck = test::runMkmidIn(dir, original, "").stdoutBytes;
    }
    return outcome;
}

void expectSameFile(const TripOutcome& outcome) {
    ASSERT_TRUE(outcome.original.has_value());
    EXPECT_EQ(outcome.trip.listed.result.status, mklist::kClean);
    EXPECT_EQ(outcome.trip.listed.reports, "");
    ASSERT_TRUE(outcome.trip.rebuilt.has_value());
    EXPECT_EQ(test::hexOf(*outcome.trip.rebuilt), test::hexOf(*outcome.original));
}

std::string fileText(const std::string& path) {
    return test::readFile(path).value_or("");
}

TEST(RoundTrip, TheBundledExampleInBothFormats) {
    std::string text = fileText(MKMID_SOURCE_DIR "/examples/prelude.txt");
    std::string answers = fileText(MKMID_SOURCE_DIR "/examples/prelude.answers");
    ASSERT_FALSE(text.empty());
    for (const char* format : {"-f0", "-f1"}) {
        TripOutcome outcome = runTrip({text, {format}, answers}, true);
        expectSameFile(outcome);
        EXPECT_EQ(outcome.checkOutput, "") << format;
    }
    // The answers give the example's own answers back.
    TripOutcome outcome = runTrip({text, {}, answers});
    EXPECT_EQ(outcome.trip.answers, answers);
}

TEST(RoundTrip, TheBenchmarkWorkloads) {
    // W1: 16 x 8191 event lines, every one reaches the file; W2: a million,
    // of which each store keeps its newest 8191.
    for (auto [steps, clocks] : {std::pair{8191, 10}, std::pair{62500, 1}}) {
        std::string text = bench::joinLines(bench::listingLines(steps, clocks));
        expectSameFile(runTrip({text, {}, ""}));
    }
}

std::string noteLine(int time, int channel, const char* event) {
    return test::eventLine(time, channel, event) + "\r\n";
}

// A listing with times that run backwards, equal times, all four kinds and
// a channel outside 1..16.
std::string mixedListing() {
    return noteLine(0, 1, "pgm      12") + noteLine(0, 1, "note on   60    v99") +
           noteLine(5, 3, "sus  ped p") + noteLine(5, 2, "note on   64    v1") +
           noteLine(3, 2, "note off  64    v0") + noteLine(120, 10, "note on  127    v50") +
           noteLine(119, 1, "note off  60    v64") + noteLine(480, 17, "note on    0    v7") +
           noteLine(480, 3, "sus  ped -") + noteLine(99999, 16, "note off 127    v99");
}

struct TableCase {
    const char* name;
    std::vector<std::string> options;
    std::string head;  // lines before the events
    std::string answers;
};

// A failing case names itself by its name.
void PrintTo(const TableCase& c, std::ostream* out) {
    *out << c.name;
}

class RoundTripTable : public testing::TestWithParam<TableCase> {};

TEST_P(RoundTripTable, GivesTheFileBack) {
    const TableCase& c = GetParam();
    expectSameFile(runTrip({c.head + mixedListing(), c.options, c.answers}));
}

const std::string kTempo72 = "00000000: fd 48                    tempo  72 bpm\r\n";
const std::string kFiveTitles = "one\ntwo: note on\nthree\n  four  \nfive\nA\nB\nC\nD\nE\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, RoundTripTable,
    testing::Values(
        TableCase{"default", {}, "", "Demo\n\nA\nB\nC\nD\nE\n"},
        TableCase{"format0", {"-f0"}, "", "Demo: a title\n"},
        TableCase{"format0NoTitle", {"-f0"}, "", ""},
        TableCase{"fiveTitlesAndNames", {}, "", kFiveTitles},
        TableCase{"tempoLine", {}, kTempo72, "x\n\n"}, TableCase{"tempo10", {"-t10"}, "", ""},
        TableCase{"tempo255", {"-t255"}, "", ""}, TableCase{"tempo256", {"-t256"}, "", ""},
        TableCase{"tempo700", {"-t700"}, "", ""}, TableCase{"tempo999", {"-t999"}, "", ""},
        TableCase{"tempo1000", {"-t1000", "-f0"}, "", ""},
        TableCase{"timeJitter", {"-e7"}, "", "Demo\n\n"},
        TableCase{"timeJitterFormat0", {"-e30", "-f0", "-t333"}, "", ""},
        TableCase{"bigJitterAtSlowTempo", {"-e200", "-t11"}, "", ""},
        TableCase{"longNames", {}, "", std::string(126, 'n') + "\n\n" + std::string(200, 'm')},
        // On the exact grid, where the Set Tempo and the ticks tell such a
        // file from one without the grid.
        TableCase{"grid", {"--grid"}, "", "Demo\n\n"},
        TableCase{"gridTempoLine", {"--grid"}, kTempo72, ""},
        TableCase{"gridTempo10", {"--grid", "-t10", "-f0"}, "", ""},
        TableCase{"gridTempo333Jitter", {"-e30", "--grid", "-f0", "-t333"}, "", ""},
        TableCase{"gridTempo700", {"-t700", "--grid"}, "", ""},
        TableCase{"gridTempo1000", {"-t1000", "--grid"}, "", ""}),
    [](const testing::TestParamInfo<TableCase>& info) { return std::string(info.param.name); });

TEST(RoundTrip, AListingOfTempoLinesOnly) {
    expectSameFile(runTrip({kTempo72, {}, "Title\n\n"}));
}

// What a plain listing cannot give back: the tempo is lowered, and said so;
// the listing still converts. The full form keeps the tempo, and says
// nothing.
TEST(RoundTrip, WhereAListingCannotHoldTheFileTheTempoIsLowered) {
    struct Lowered {
        Listing listing;
        std::string report;
    };
    std::string late;
    for (int i = 0; i < 20; ++i) {
        late += noteLine(99999, 1, "note on   60    v64");  // some jittered beyond 99999
    }
    // A tempo line outside 10..1000 is an event line that changes nothing.
    for (const Lowered& c :
         {Lowered{{"00000000: fd 05                    tempo   5 bpm\r\n", {"-t300"}, ""},
                  "tempo 300 lowered to 255: a listing without events needs its tempo line"},
          Lowered{{late, {"-e50"}, ""}, "tempo 120 lowered to 119: at the higher tempo"}}) {
        TripOutcome outcome = runTrip(c.listing, false, {"--plain"});
        EXPECT_EQ(outcome.trip.listed.result.status, mklist::kClean);
        std::string reports = outcome.trip.listed.reports;
        EXPECT_NE(reports.find(": " + c.report), std::string::npos) << reports;
        EXPECT_TRUE(outcome.trip.rebuilt.has_value());
        TripOutcome full = runTrip(c.listing);
        EXPECT_EQ(full.trip.listed.reports, "");
        EXPECT_TRUE(full.trip.listed.result.rebuild.full);
        EXPECT_TRUE(full.trip.rebuilt.has_value());
    }
}

// Random listings: random kinds, channels (now and then outside 1..16),
// times (now and then backwards), data, tempo by option or tempo line,
// time jitter, format, titles and names. mkmid --check finds nothing to
// report in mklist's listing.
Listing randomListing(std::mt19937& random) {
    auto pick = [&](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(random);
    };
    Listing listing;
    listing.options.push_back(pick(0, 1) ? "-f1" : "-f0");
    if (pick(0, 2) == 0) {
        listing.options.push_back("-e" + std::to_string(pick(1, 60)));
    }
    if (pick(0, 1) == 0) {
        listing.options.push_back("-t" + std::to_string(pick(10, 1000)));
    } else if (pick(0, 1) == 0) {
        char line[80];
        int tempo = pick(10, 255);
        std::snprintf(line, sizeof line, "00000000: fd %02x                    tempo %3d bpm\r\n",
                      tempo, tempo);
        listing.text += line;
    }
    int time = 0;
    int events = pick(1, 300);
    for (int i = 0; i < events; ++i) {
        time = std::min(99999, std::max(0, time + pick(-20, 200)));
        int channel = pick(0, 40) == 0 ? pick(17, 99) : pick(1, 16);
        char event[40];
        switch (pick(0, 5)) {
            case 0:
                std::snprintf(event, sizeof event, "pgm    %4d", pick(1, 128));
                break;
            case 1:
                std::snprintf(event, sizeof event, "sus  ped %c", pick(0, 1) ? 'p' : '-');
                break;
            default:
                std::snprintf(event, sizeof event, "note %s %3d    v%-2d",
                              pick(0, 1) ? "on " : "off", pick(0, 127), pick(0, 99));
                break;
        }
        listing.text += noteLine(time, channel, event);
    }
    for (int i = pick(0, 22); i > 0; --i) {
        listing.answers += "answer " + std::to_string(i) + (pick(0, 3) ? "" : ": fd note") + "\n";
    }
    if (pick(0, 1) == 0) {
        listing.options.push_back("--grid");  // the file on the exact grid
    }
    return listing;
}

// The closing lines of a check, which count what following the notes
// across lines found, without the listing's name; and how many reports
// they count.
std::vector<std::string> noteCounts(const std::string& output, const std::string& name,
                                    std::int64_t& counted) {
    std::vector<std::string> lines;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with(name + ": ")) {
            lines.push_back(line.substr(name.size() + 2));
            counted += std::stoll(lines.back());
        }
    }
    return lines;
}

// mklist's listing holds the notes of the file in the order the file plays
// them: following them finds what it finds on the listing converted first,
// and the check reports nothing else.
void expectTheSameNotes(const TripOutcome& outcome) {
    std::int64_t counted = 0;
    std::int64_t ignored = 0;
    std::vector<std::string> listed = noteCounts(outcome.checkOutput, "song-list.txt", counted);
    EXPECT_EQ(listed, noteCounts(outcome.originalCheck, "song.txt", ignored));
    EXPECT_EQ(static_cast<std::int64_t>(
                  std::count(outcome.checkOutput.begin(), outcome.checkOutput.end(), '\n')),
              counted + static_cast<std::int64_t>(listed.size()))
        << outcome.checkOutput;
}

TEST(RoundTrip, RandomListings) {
    std::mt19937 random(2026);
    for (int i = 0; i < 60; ++i) {
        Listing listing = randomListing(random);
        SCOPED_TRACE("listing " + std::to_string(i));
        TripOutcome outcome = runTrip(listing, true);
        expectSameFile(outcome);
        expectTheSameNotes(outcome);
        if (HasFailure()) {
            break;
        }
    }
}

}  // namespace
}  // namespace mkmid

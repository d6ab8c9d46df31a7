// A few runs of the shipped binary itself, with the real clock and the real
// driver probe (about three seconds each), and the bundled example's output
// read back by an independent MIDI reader (Python's mido).

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>

#include "listing_support.h"
#include "test_util.h"

namespace mkmid {
namespace {

using test::kProbeLine;

const std::string kExampleListing = std::string(MKMID_SOURCE_DIR) + "/examples/prelude.txt";
const std::string kExampleAnswers = std::string(MKMID_SOURCE_DIR) + "/examples/prelude.answers";

using test::quoted;

// Runs mkmid in `dir`, with a time limit, its standard input from `input`.
test::CommandResult runMkmid(const test::TempDir& dir, const std::string& arguments,
                             const std::string& input = "/dev/null") {
    return test::runCommand("cd " + quoted(dir.path.string()) + " && timeout 60 " +
                            quoted(MKMID_BINARY) + " " + arguments + " < " + quoted(input));
}

// What the listing holds, per channel: note-on and note-off lines.
struct NoteCounts {
    std::map<int, int> on;
    std::map<int, int> off;
};

NoteCounts countNotes(const std::string& listingPath) {
    NoteCounts counts;
    std::ifstream in(listingPath);
    std::string line;
    while (std::getline(in, line)) {
        if (line.size() < 60 || line.compare(52, 5, ":note") != 0) {
            continue;
        }
        int channel = std::stoi(line.substr(50, 2));
        (line.compare(58, 2, "on") == 0 ? counts.on : counts.off)[channel] += 1;
    }
    return counts;
}

// The file as mido reads it: "type tracks", then per track "note_on
// note_off channels".
std::string readWithMido(const std::string& path) {
    const char* script =
        "import sys, mido\n"
        "m = mido.MidiFile(sys.argv[1])\n"
        "print(m.type, len(m.tracks), m.ticks_per_beat)\n"
        "for t in m.tracks:\n"
        "    on = sum(1 for x in t if x.type == \"note_on\" and x.velocity > 0)\n"
        "    off = sum(1 for x in t if x.type == \"note_off\")\n"
        "    ch = sorted({x.channel + 1 for x in t if hasattr(x, \"channel\")})\n"
        "    print(on, off, *ch)\n";
    return test::runCommand("timeout 60 /usr/bin/python3 -c " + quoted(script) + " " +
                            quoted(path) + " 2>&1")
        .out;
}

std::string trackLine(int on, int off, const std::set<int>& channels) {
    std::string line = std::to_string(on) + " " + std::to_string(off);
    for (int channel : channels) {
        line += " " + std::to_string(channel);
    }
    return line + "\n";
}

TEST(RealBinary, NoParametersShowsTheUsage) {
    test::TempDir dir;
    test::CommandResult r = runMkmid(dir, "");
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, kProbeLine + test::kUsage);
}

TEST(RealBinary, ReportsAListingThatCannotBeOpened) {
    test::TempDir dir;
    test::CommandResult r = runMkmid(dir, "nothere.txt out.mid -f0");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, kProbeLine + "Error opening file - nothere.txt\r\n");
    EXPECT_FALSE(std::filesystem::exists(dir.path / "out.mid"));
}

// Without the probe the binary starts at once and shows no probe line; a
// script under "set -e" stops at the first conversion that fails.
TEST(RealBinary, WithoutTheProbeAScriptStopsAtAFailedConversion) {
    test::TempDir dir;
    // The script goes in single quotes, so its own words take double ones.
    auto word = [](const std::string& text) { return "\"" + text + "\""; };
    std::string mkmid = word(MKMID_BINARY) + " --no-probe ";
    std::string script = "set -e; " + mkmid + word(kExampleListing) + " prelude.mid < " +
                         word(kExampleAnswers) + "; " + mkmid +
                         "nothere.txt out.mid </dev/null; echo reached";
    test::CommandResult r = test::runCommand("cd " + test::quoted(dir.path.string()) +
                                             " && timeout 60 sh -c " + test::quoted(script));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "Lines:     512\r" + test::titlePrompts(3) + test::trackPrompts(4) +
                         "prelude.mid written\r\n" + "Error opening file - nothere.txt\r\n");
    EXPECT_TRUE(std::filesystem::exists(dir.path / "prelude.mid"));
    EXPECT_FALSE(std::filesystem::exists(dir.path / "out.mid"));
}

// The example in either format, as mido reads it back: format 1 has the
// tempo track and a track per channel, asked for by name; format 0 has one
// track with every channel's notes.
TEST(RealBinary, ConvertsTheExampleInEitherFormat) {
    NoteCounts notes = countNotes(kExampleListing);
    ASSERT_EQ(notes.on.size(), 4u);
    std::string format1 = "1 5 96\n0 0\n";
    int on = 0;
    int off = 0;
    for (int channel = 1; channel <= 4; ++channel) {
        format1 += trackLine(notes.on[channel], notes.off[channel], {channel});
        on += notes.on[channel];
        off += notes.off[channel];
    }
    struct Case {
        std::string output;
        const char* options;
        std::string trackPrompts;
        std::string readBack;  // what mido reads in the file
    };
    const Case cases[] = {
        {"prelude.mid", "", test::trackPrompts(4), format1},
        {"prelude0.mid", " -f0", "", "0 1 96\n" + trackLine(on, off, {1, 2, 3, 4})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        test::TempDir dir;
        test::CommandResult r =
            runMkmid(dir, quoted(kExampleListing) + " " + c.output + c.options, kExampleAnswers);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.out, kProbeLine + "Lines:     512\r" + test::titlePrompts(3) + c.trackPrompts +
                             c.output + " written\r\n");
        ASSERT_TRUE(std::filesystem::exists(dir.path / c.output));
        if (test::haveMido()) {
            EXPECT_EQ(readWithMido((dir.path / c.output).string()), c.readBack);
        }
    }
    REQUIRE_TOOL(test::haveMido(), "python3-mido");
}

}  // namespace
}  // namespace mkmid

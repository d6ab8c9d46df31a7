// Files that are damaged or no MIDI files at all. A damaged track is read
// up to the damage, which is named with its byte offset, and the rest of the
// file is still listed (exit 0, the damage reported); a file that cannot be
// listed at all is refused with a message that says why and nothing is
// written (exit 1).

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "listing_support.h"
#include "mklist_support.h"

namespace mkmid {
namespace {

// Format 0, 96 ticks per quarter; the track's bytes begin at offset 22.
std::string header(int format = 0, int tracks = 1) {
    return "4D 54 68 64 00 00 00 06 00 0" + std::to_string(format) + " 00 0" +
           std::to_string(tracks) + " 00 60 ";
}

std::string track(const std::string& lengthHex, const std::string& events) {
    return "4D 54 72 6B " + lengthHex + " " + events;
}

// Set Tempo 499968 (tempo 120 as mkmid writes it) at byte 22, note on at 29
// and note off at 33 a sixth of a quarter apart, End of Track at 37.
const std::string kTempo = "00 FF 51 03 07 A1 00 ";
const std::string kEvents = kTempo + "00 90 3C 40 10 80 3C 40 00 FF 2F 00";

struct DamageCase {
    const char* name;
    std::string hex;
    int status;
    std::vector<std::string> reports;  // each behind "FILE: "
    int eventLines;
};

int eventLines(const std::string& listing) {
    std::istringstream lines(listing);
    int count = 0;
    for (std::string line; std::getline(lines, line);) {
        count += line.size() >= 53 && line[52] == ':' ? 1 : 0;
    }
    return count;
}

class DamagedFiles : public testing::TestWithParam<DamageCase> {};

TEST_P(DamagedFiles, AreReadUpToTheDamageWhichIsNamed) {
    const DamageCase& c = GetParam();
    test::TempDir dir;
    std::string song = dir.file("song.mid");
    std::ofstream(song, std::ios::binary) << test::bytesFromHex(c.hex);
    test::MklistRun run = test::runMklistHere({song});
    EXPECT_EQ(run.result.status, c.status);
    std::string expected;
    for (const std::string& line : c.reports) {
        expected += song + ": " + line + "\n";
    }
    EXPECT_EQ(run.reports, expected);
    EXPECT_EQ(eventLines(run.out), c.eventLines);
    if (c.status == mklist::kFailed) {
        EXPECT_EQ(run.out, "");
    }
}

const std::string kRest = ", the rest of the track left out";

INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedFiles,
    testing::Values(
        DamageCase{"whole", header() + track("00 00 00 13", kEvents), 0, {}, 2},
        DamageCase{"endsInsideEvent",
                   header() + track("00 00 00 0E", kTempo + "00 90 3C 40 10 80 3C"),
                   mklist::kClean,
                   {"track 1: the track ends inside an event at byte 33" + kRest},
                   1},
        DamageCase{
            "chunkPastEnd",
            header() + track("00 00 01 00", kTempo + "00 90 3C 40 10 80 3C"),
            mklist::kClean,
            {"track 1: the chunk length reaches past the end of the file at byte 14" + kRest},
            1},
        DamageCase{"noEndOfTrack",
                   header() + track("00 00 00 0F", kTempo + "00 90 3C 40 10 80 3C 40"),
                   mklist::kClean,
                   {"track 1: no End of Track at byte 37"},
                   2},
        DamageCase{"dataForStatus",
                   header() + track("00 00 00 0E", kTempo + "00 3C 40 00 FF 2F 00"),
                   mklist::kClean,
                   {"track 1: a data byte where a status byte is needed at byte 30" + kRest},
                   0},
        DamageCase{"statusForData",
                   header() + track("00 00 00 13", kTempo + "00 90 3C 90 10 80 3C 40 00 FF 2F 00"),
                   mklist::kClean,
                   {"track 1: a status byte where a data byte is needed at byte 32" + kRest},
                   0},
        DamageCase{
            "longNumber",
            header() + track("00 00 00 14", kTempo + "00 90 3C 40 81 81 81 81 00 80 3C 40 00"),
            mklist::kClean,
            {"track 1: a variable-length number longer than four bytes at byte 33" + kRest},
            1},
        DamageCase{"unknownStatus",
                   header() + track("00 00 00 0F", kTempo + "00 90 3C 40 10 F8 00 00"),
                   mklist::kClean,
                   {"track 1: a status byte that no track may hold at byte 34" + kRest},
                   1},
        DamageCase{"missingTrack",
                   header(1, 2) + track("00 00 00 13", kEvents),
                   mklist::kClean,
                   {"the header declares 2 tracks, the file holds 1"},
                   2},
        DamageCase{"notMidi",
                   "52 49 46 46 04 00 00 00 52 4D 49 44",
                   mklist::kFailed,
                   {"not a Standard MIDI File"},
                   0},
        DamageCase{"shortHeader",
                   "4D 54 68 64 00 00 00 06 00 00",
                   mklist::kFailed,
                   {"not a Standard MIDI File"},
                   0},
        DamageCase{"divisionZero",
                   "4D 54 68 64 00 00 00 06 00 00 00 01 00 00 " + track("00 00 00 13", kEvents),
                   mklist::kFailed,
                   {"not a Standard MIDI File"},
                   0},
        DamageCase{"format2",
                   header(2) + track("00 00 00 13", kEvents),
                   mklist::kFailed,
                   {"format 2 (independent sequences): not converted"},
                   0},
        DamageCase{"noTracks",
                   header(1, 1) + "58 59 5A 5A 00 00 00 00",
                   mklist::kFailed,
                   {"no tracks"},
                   0},
        // Division 1 at the slowest tempo: far beyond 99999 clocks at tempo 10.
        DamageCase{
            "tooLong",
            "4D 54 68 64 00 00 00 06 00 00 00 01 00 01 " +
                track("00 00 00 12", "00 FF 51 03 FF FF FF 8F FF FF 7F 90 3C 40 00 FF 2F 00"),
            mklist::kFailed,
            {"too long for a listing: even at tempo 10 the last event lies beyond 99999 clocks"},
            0},
        // A note 1000 quarters in: beyond 99999 clocks at tempo 120.
        DamageCase{"lowered",
                   header() + track("00 00 00 11", kTempo + "85 EE 00 90 3C 40 00 FF 2F 00"),
                   mklist::kClean,
                   {"tempo 120 lowered to 100: at the higher tempo the last event lies beyond "
                    "99999 clocks",
                    "rounding to 96 ticks per quarter note: 1 events moved, by at most 0.750 ms"},
                   1}),
    [](const testing::TestParamInfo<DamageCase>& info) { return std::string(info.param.name); });

TEST(UnreadableFiles, AreRefusedWithTheReason) {
    test::TempDir dir;
    test::MklistRun missing = test::runMklistHere({dir.file("missing.mid")});
    EXPECT_EQ(missing.result.status, mklist::kFailed);
    EXPECT_EQ(missing.reports,
              dir.file("missing.mid") + ": cannot open: No such file or directory\n");
    test::MklistRun directory = test::runMklistHere({dir.path.string()});
    EXPECT_EQ(directory.result.status, mklist::kFailed);
    EXPECT_EQ(directory.reports.rfind(dir.path.string() + ": cannot open: ", 0), 0u);
}

// A file that is no MIDI file is refused on its first bytes, never read
// whole.
TEST(UnreadableFiles, AreRefusedOnTheirFirstBytes) {
    test::TempDir dir;
    std::ofstream(dir.file("zeros.mid"), std::ios::binary) << std::string(1 << 20, '\0');
    test::MklistOs os;
    mklist::RunResult result = mklist::runMklist(os, {dir.file("zeros.mid")});
    EXPECT_EQ(result.status, mklist::kFailed);
    EXPECT_EQ(os.stderrBytes, dir.file("zeros.mid") + ": not a Standard MIDI File\n");
    EXPECT_LE(os.bytesRead, 4);
}

TEST(Parameters, BadOnesWriteNothingAndExit2) {
    for (const std::vector<std::string>& args : {std::vector<std::string>{},
                                                 {"song.mid", "-x"},
                                                 {"a", "b", "c", "d"},
                                                 {""},
                                                 {"song.mid", "", "a.answers"}}) {
        test::MklistRun run = test::runMklistHere(args);
        EXPECT_EQ(run.result.status, mklist::kUsage);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.reports, "");
    }
}

}  // namespace
}  // namespace mkmid

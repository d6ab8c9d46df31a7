// Files that are damaged or no MIDI files at all. A damaged track is read
// up to the damage, which is named with its byte offset, and the rest of the
// file is still listed (exit 0, the damage reported); a file that cannot be
// listed at all is refused with a message that says why and nothing is
// written (exit 1).

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "listing_support.h"
#include "mklist/midi_reader.h"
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
const std::string kNotes = "00 90 3C 40 10 80 3C 40 00 FF 2F 00";
const std::string kEvents = kTempo + kNotes;

struct DamageCase {
    const char* name;
    std::string hex;
    int status;
    std::vector<std::string> reports;  // each behind "FILE: "
    int eventLines;
};

// A failing case names itself by its name.
void PrintTo(const DamageCase& c, std::ostream* out) {
    *out << c.name;
}

int eventLines(const std::string& listing) {
    std::istringstream lines(listing);
    int count = 0;
    for (std::string line; std::getline(lines, line);) {
        count += line.size() >= 53 && line[52] == ':' ? 1 : 0;
    }
    return count;
}

// mklist on the bytes as dir/song.mid; `expected` gets the reports, each
// line behind the file's name.
test::MklistRun listHex(const test::TempDir& dir, const std::string& hex,
                        const std::vector<std::string>& reports, std::string& expected) {
    std::string song = dir.file("song.mid");
    std::ofstream(song, std::ios::binary) << test::bytesFromHex(hex);
    expected.clear();
    for (const std::string& line : reports) {
        expected += song + ": " + line + "\n";
    }
    return test::runMklistHere({"--plain", song});
}

class DamagedFiles : public testing::TestWithParam<DamageCase> {};

TEST_P(DamagedFiles, AreReadUpToTheDamageWhichIsNamed) {
    const DamageCase& c = GetParam();
    test::TempDir dir;
    std::string expected;
    test::MklistRun run = listHex(dir, c.hex, c.reports, expected);
    EXPECT_EQ(run.result.status, c.status);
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
            {"track 1: the chunk length reaches past the end of the file at byte 14, read to the "
             "end of the file",
             "track 1: the track ends inside an event at byte 33" + kRest},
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
        // The real-time byte is passed over, and the bytes behind it are read
        // on: a delta time and half a note under running status.
        DamageCase{"unknownStatus",
                   header() + track("00 00 00 0F", kTempo + "00 90 3C 40 10 F8 00 00"),
                   mklist::kClean,
                   {"track 1: status byte that no track may hold: 1 skipped with its data "
                    "bytes, the first at byte 34",
                    "track 1: the track ends inside an event at byte 35" + kRest},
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
        // A first tempo slower or faster than a listing holds: the nearest
        // it holds, and a report.
        DamageCase{"tooSlow",
                   header() + track("00 00 00 13", "00 FF 51 03 B7 1B 00 " + kNotes),
                   mklist::kClean,
                   {"tempo 5 outside 10..1000: tempo 10 in the listing"},
                   2},
        DamageCase{"tooFast",
                   header() + track("00 00 00 13", "00 FF 51 03 00 75 30 " + kNotes),
                   mklist::kClean,
                   {"tempo 2000 outside 10..1000: tempo 1000 in the listing"},
                   2},
        // A note 1000 quarters in: beyond 99999 clocks at tempo 120.
        DamageCase{"lowered",
                   header() + track("00 00 00 11", kTempo + "85 EE 00 90 3C 40 00 FF 2F 00"),
                   mklist::kClean,
                   {"tempo 120 lowered to 100: at the higher tempo the last event lies beyond "
                    "99999 clocks",
                    "rounding to 96 ticks per quarter note: 1 events moved, by at most 0.750 ms"},
                   1}),
    [](const testing::TestParamInfo<DamageCase>& info) { return std::string(info.param.name); });

// Files with bytes a tolerant reader passes over: every note outside what
// it skips comes back, and each skip is named where its first one lies.
struct TrickyCase {
    const char* name;
    std::string hex;
    std::vector<std::string> reports;  // each behind "FILE: "
    std::vector<std::string> notes;    // "CLOCK CHANNEL:note on|off KEY", in listing order
};

// The notes of a listing as "CLOCK CHANNEL:KIND KEY".
std::vector<std::string> notesOf(const std::string& listing) {
    static const std::regex kNote(R"(^\S+:[ 0-9a-f]+?\s+(\d+)\s+(\d+):(note o[nf]+)\s+(\d+))");
    std::vector<std::string> notes;
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (std::regex_search(line, m, kNote)) {
            notes.push_back(m[1].str() + " " + m[2].str() + ":" + m[3].str() + " " + m[4].str());
        }
    }
    return notes;
}

class TrickyFiles : public testing::TestWithParam<TrickyCase> {};

TEST_P(TrickyFiles, KeepEveryNoteBesideWhatIsSkipped) {
    const TrickyCase& c = GetParam();
    test::TempDir dir;
    std::string expected;
    test::MklistRun run = listHex(dir, c.hex, c.reports, expected);
    EXPECT_EQ(run.reports, expected);
    EXPECT_EQ(notesOf(run.out), c.notes);
}

// A note of key `key` on channel 1: on, and off a sixth of a quarter later.
std::string noteHex(const std::string& key) {
    return "00 90 " + key + " 40 10 80 " + key + " 40 ";
}
const std::string kEnd = "00 FF 2F 00";
const std::vector<std::string> kOneNote = {"0 1:note on 60", "21 1:note off 60"};

// Header, then tracks from byte 22; the tempo and note events from byte 30.
INSTANTIATE_TEST_SUITE_P(
    Cases, TrickyFiles,
    testing::Values(
        // F1 and its data byte; the data byte before the next status is its
        // delta time.
        TrickyCase{
            "quarterFrame",
            header() + track("00 00 00 16", kTempo + "00 F1 05 00 90 3C 40 10 80 3C 40 " + kEnd),
            {"track 1: status byte that no track may hold: 1 skipped with its data bytes, "
             "the first at byte 30"},
            kOneNote},
        // F2 with two data bytes, F3 with one and two bytes too many.
        TrickyCase{"songPositionAndSelect",
                   header() + track("00 00 00 1D", kTempo + "00 F2 01 02 00 F3 01 7F 7F 00 " +
                                                       noteHex("3C") + kEnd),
                   {"track 1: status byte that no track may hold: 2 skipped with its data bytes, "
                    "the first at byte 30"},
                   kOneNote},
        // Real-time bytes leave running status as it was.
        TrickyCase{"realTimeInRunningStatus",
                   header() + track("00 00 00 18",
                                    kTempo + "00 90 3C 40 00 F8 00 FE 10 3C 00 " + "00 F4 " + kEnd),
                   {"track 1: status byte that no track may hold: 3 skipped with its data bytes, "
                    "the first at byte 34"},
                   {"0 1:note on 60", "21 1:note on 60"}},
        TrickyCase{"eventsAfterEndOfTrack",
                   header() + track("00 00 00 17",
                                    kTempo + "00 90 3C 40 " + kEnd + " 10 80 3C 40 " + kEnd),
                   {"track 1: event after End of Track: 1 read, the first at byte 37"},
                   kOneNote},
        TrickyCase{"zerosAfterEndOfTrack",
                   header() + track("00 00 00 16", kTempo + noteHex("3C") + kEnd + " 00 00 00"),
                   {},
                   kOneNote},
        TrickyCase{"trailingBytes",
                   header() + track("00 00 00 13", kTempo + noteHex("3C") + kEnd) + " 00 00 1A",
                   {"bytes after the last chunk: 3 left out, the first at byte 41"},
                   kOneNote},
        // An unknown chunk whose length runs past the end would swallow the
        // track behind it.
        TrickyCase{"runawayChunk",
                   header(1, 1) + "58 59 5A 5A FF FF FF FF 01 02 " +
                       track("00 00 00 13", kTempo + noteHex("3C") + kEnd),
                   {"chunk whose length reaches past the end of the file: 1 passed over up to "
                    "the next track, the first at byte 14"},
                   kOneNote},
        // Behind the last track nothing is swallowed: its bytes are left out.
        TrickyCase{"runawayLastChunk",
                   header() + track("00 00 00 13", kTempo + noteHex("3C") + kEnd) +
                       " 58 59 5A 5A FF FF FF FF 01 02",
                   {"bytes after the last chunk: 10 left out, the first at byte 41"},
                   kOneNote},
        TrickyCase{"runawayTrack",
                   header(1, 2) + track("FF FF FF FF", kTempo + noteHex("3C") + kEnd) + " " +
                       track("00 00 00 0C", noteHex("3E") + kEnd),
                   {"track 1: the chunk length reaches past the end of the file at byte 14, read "
                    "up to the next track at byte 41"},
                   {"0 1:note on 60", "0 1:note on 62", "21 1:note off 60", "21 1:note off 62"}},
        TrickyCase{"format0WithThreeTracks",
                   header(0, 3) + track("00 00 00 13", kTempo + noteHex("3C") + kEnd) + " " +
                       track("00 00 00 0C", noteHex("3E") + kEnd) + " " +
                       track("00 00 00 0C", "10 90 40 40 10 80 40 40 " + kEnd),
                   {"format 0 with 3 tracks: all read"},
                   {"0 1:note on 60", "0 1:note on 62", "21 1:note off 60", "21 1:note off 62",
                    "21 1:note on 64", "41 1:note off 64"}},
        // The second sequence begins where the first one's End of Track lies.
        TrickyCase{"format2",
                   header(2, 2) + track("00 00 00 13", kTempo + noteHex("3C") + "10 FF 2F 00") +
                       " " + track("00 00 00 0C", noteHex("3E") + kEnd),
                   {"format 2 (independent sequences): 2 listed one after another"},
                   {"0 1:note on 60", "21 1:note off 60", "41 1:note on 62", "61 1:note off 62"}},
        TrickyCase{"shortRiffData",
                   "52 49 46 46 24 00 00 00 52 4D 49 44 64 61 74 61 10 00 00 00 " + header() +
                       track("00 00 00 13", kTempo + noteHex("3C") + kEnd),
                   {"the RIFF data chunk ends at byte 36, inside the MIDI file it holds: read up "
                    "to byte 61"},
                   kOneNote},
        TrickyCase{"moreTracksThanDeclared",
                   header(1, 1) + track("00 00 00 13", kTempo + noteHex("3C") + kEnd) + " " +
                       track("00 00 00 0C", noteHex("3E") + kEnd),
                   {"the header declares 1 tracks, the file holds 2"},
                   {"0 1:note on 60", "0 1:note on 62", "21 1:note off 60", "21 1:note off 62"}}),
    [](const testing::TestParamInfo<TrickyCase>& info) { return std::string(info.param.name); });

// The first bytes decide on a file that cannot be a MIDI file, so that it is
// refused before the rest is read; what they cannot decide on they let
// through, and the whole file is read as ever.
TEST(FirstBytes, RefuseWhatCannotBeginAMidiFile) {
    const std::string riff = "52 49 46 46 40 00 00 00 52 4D 49 44 ";
    struct Start {
        std::string hex;
        mklist::FileFault fault;
    };
    for (const Start& start : std::vector<Start>{
             {header(), mklist::FileFault::none},
             {"4D 54 68 64 00 00 00 06 00 00", mklist::FileFault::notMidi},
             {"4D 54 68 64 00 00 00 06 00 03 00 01 00 60", mklist::FileFault::notMidi},
             {"4D 54 68 64 00 00 00 06 00 00 00 01 00 00", mklist::FileFault::notMidi},
             {"4D 54 68 64 00 00 00 05 00 00 00 01 00 60", mklist::FileFault::notMidi},
             {riff + "64 61 74 61 20 00 00 00 " + header() + "4D 54", mklist::FileFault::none},
             {riff + "64 61 74 61 20 00 00 00 " + header(0, 1).replace(0, 2, "00") + "4D 54",
              mklist::FileFault::notMidi},
             // A chunk before the data chunk: the first bytes cannot tell.
             {riff + "4C 49 53 54 40 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00",
              mklist::FileFault::none},
             {riff, mklist::FileFault::notMidi},
         }) {
        std::string bytes = test::bytesFromHex(start.hex);
        EXPECT_EQ(mklist::checkMidiStart(bytes.substr(0, mklist::kMidiStartBytes)), start.fault)
            << start.hex;
    }
    std::string zeros(500, '\0');
    EXPECT_EQ(mklist::checkMidiStart(zeros.substr(0, mklist::kMidiStartBytes)),
              mklist::FileFault::notMidi);
}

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

// A read that fails is reported and nothing is written, whether it cuts the
// file short (the second read, behind the header) or ends it (the read that
// would have found the end): the bytes read are not listed as the file.
TEST(UnreadableFiles, AFailedReadIsRefusedWithItsReason) {
    for (int nth : {2, 3}) {
        SCOPED_TRACE(nth);
        test::TempDir dir;
        std::ofstream(dir.file("song.mid"), std::ios::binary)
            << test::bytesFromHex(header() + track("00 00 00 13", kEvents));
        test::MklistOs os;
        os.faults = {{.call = test::Call::read, .nth = nth, .onward = true}};
        mklist::RunResult result =
            mklist::runMklist(os, {dir.file("song.mid"), dir.file("song.txt")});
        EXPECT_EQ(result.status, mklist::kFailed);
        EXPECT_EQ(os.stderrBytes, dir.file("song.mid") + ": cannot open: Input/output error\n");
        EXPECT_FALSE(test::readFile(dir.path / "song.txt"));
    }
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
    EXPECT_LE(os.bytesRead, static_cast<long>(mklist::kMidiStartBytes));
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

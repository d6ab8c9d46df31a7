// The full form: MIDI files of independent tools (mido, abc2midi) that a
// plain listing cannot hold are listed in the full form, rebuilt with the
// command mklist prints, and compared with their source event by event by a
// Python helper reading both with mido: every channel message with its
// values, system exclusive, the tempo map, meters, keys, texts, names and
// the end, within half a listing clock. fluidsynth renders of source and
// rebuild are equally loud.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "listing_support.h"
#include "mklist_support.h"

namespace mkmid {
namespace {

const std::string kPython = "/usr/bin/python3";
const std::string kFiles = MKMID_SOURCE_DIR "/tests/mklist/midi_files.py";
const std::string kCompare = MKMID_SOURCE_DIR "/tests/mklist/full_compare.py";
const std::string kRender = MKMID_SOURCE_DIR "/tests/mklist/render_compare.py";
const std::string kSoundFont = "/usr/share/sounds/sf2/FluidR3_GM.sf2";

bool haveFluidsynth() {
    return test::haveCommand("fluidsynth") && std::filesystem::exists(kSoundFont);
}

// The helper's verdict on a file and its rebuild: "OK <events>" or what
// differs.
std::string compared(const test::TempDir& dir, const std::string& song) {
    return test::runCommand(kPython + " " + kCompare + " " + test::quoted(dir.file(song)) + " " +
                            test::quoted(dir.file("rebuilt.mid")))
        .out;
}

// How far apart the loudness of the renders of a file and its rebuild is, in
// dB.
double loudnessApart(const test::TempDir& dir, const std::string& song) {
    std::string out =
        test::runCommand(kPython + " " + kRender + " " + kSoundFont + " " +
                         test::quoted(dir.file(song)) + " " + test::quoted(dir.file("rebuilt.mid")))
            .out;
    return out.empty() ? 1e9 : std::stod(out);
}

// The listing in the full form, rebuilt with its own command and compared.
void expectBackWhole(const test::TempDir& dir, const std::string& song,
                     const std::string& reports = "") {
    test::RoundTrip trip = test::roundTrip(dir, song);
    EXPECT_EQ(trip.listed.result.status, mklist::kClean);
    EXPECT_TRUE(trip.listed.result.rebuild.full);
    EXPECT_NE(trip.listed.out.find(" --full "), std::string::npos) << trip.listed.out;
    EXPECT_EQ(trip.listed.reports, reports);
    ASSERT_TRUE(trip.rebuilt.has_value()) << trip.listed.out;
    std::string verdict = compared(dir, song);
    EXPECT_EQ(verdict.substr(0, 3), "OK ") << verdict;
}

struct ToolFile {
    const char* name;
    const char* report;  // behind "NAME: "; empty for none
};

void PrintTo(const ToolFile& c, std::ostream* out) {
    *out << c.name;
}

class MidoFullFiles : public testing::TestWithParam<ToolFile> {};

TEST_P(MidoFullFiles, ComeBackEventByEvent) {
    REQUIRE_TOOL(test::haveMido(), "python3-mido");
    test::TempDir dir;
    ASSERT_EQ(test::runCommand(kPython + " " + kFiles + " make " + dir.path.string()).exitCode, 0);
    std::string report = *GetParam().report == '\0'
                             ? ""
                             : dir.file(GetParam().name) + ": " + GetParam().report + "\n";
    expectBackWhole(dir, GetParam().name, report);
}

INSTANTIATE_TEST_SUITE_P(
    Files, MidoFullFiles,
    testing::Values(ToolFile{"every_kind.mid", ""}, ToolFile{"every_kind_f0.mid", ""},
                    ToolFile{"every_kind_192.mid", ""}, ToolFile{"long_piece.mid", ""},
                    ToolFile{"tempo_map.mid", ""}, ToolFile{"song.rmi", ""},
                    ToolFile{"one_channel.mid", ""}, ToolFile{"busy_channels.mid", ""},
                    ToolFile{"smpte.mid",
                             "tempo change in a file timed in SMPTE frames: 1 left out (the frames "
                             "set the time)"}),
    [](const testing::TestParamInfo<ToolFile>& info) {
        std::string name = info.param.name;
        return name.substr(0, name.find('.')) +
               (name.find(".rmi") != std::string::npos ? "_rmid" : "");
    });

// Tunes for abc2midi: meters and keys that change, a tempo change,
// dynamics up to fff, a volume controller, pitch bends and lyrics; two
// voices; a drum part.
const char* const kTunes = R"(X:1
T:Meters and bends
C:Nobody
M:6/8
L:1/8
Q:3/8=60
K:G
%%MIDI program 40
%%MIDI control 7 90
!p!GAB cde | !f!d2B G2A |
%%MIDI pitchbend 0 80
!ff!B3 A3 |
%%MIDI pitchbend 0 64
[M:3/4][K:Bb] !mp!B2 c2 d2 |
w: la la la
Q:1/4=100
[M:2/4][K:Em] !fff!e4 |]

X:2
T:Two voices
M:3/4
L:1/8
Q:1/4=132
K:G
V:1
!fff!d2 [GB]2 d2 | !p!e>f g2 (3fed | B4 z2 |
Q:1/4=80
!mf!G6 |]
V:2
%%MIDI program 33
G,6 | C,4 D,2 | G,,6 | G,,6 |]

X:3
T:Drums
M:4/4
L:1/8
Q:1/4=100
K:C
%%MIDI channel 10
%%MIDI program 1
!ff!C2 E2 C2 E2 | C E C E C2 E2 |]
)";

class Abc2midiFullFiles : public testing::TestWithParam<const char*> {};

TEST_P(Abc2midiFullFiles, ComeBackEventByEvent) {
    REQUIRE_TOOL(test::haveCommand("abc2midi"), "abcmidi");
    REQUIRE_TOOL(test::haveMido(), "python3-mido");
    test::TempDir dir;
    std::ofstream(dir.file("tunes.abc")) << kTunes;
    std::string song = std::string("tune") + GetParam() + ".mid";
    ASSERT_EQ(test::runCommand("cd " + dir.path.string() + " && abc2midi tunes.abc " + GetParam() +
                               " -o " + song + " >/dev/null 2>&1")
                  .exitCode,
              0);
    expectBackWhole(dir, song);
}

INSTANTIATE_TEST_SUITE_P(Tunes, Abc2midiFullFiles, testing::Values("1", "2", "3"));

// What the plain form loses is heard: the volume controller, velocities
// above 99, the tempo map. The full form's rebuild sounds as loud as its
// source.
TEST(FullFormRenders, AreAsLoudAsTheirSources) {
    REQUIRE_TOOL(test::haveMido(), "python3-mido");
    REQUIRE_TOOL(test::haveCommand("abc2midi"), "abcmidi");
    REQUIRE_TOOL(haveFluidsynth(), "fluidsynth and fluid-soundfont-gm");
    test::TempDir dir;
    ASSERT_EQ(test::runCommand(kPython + " " + kFiles + " make " + dir.path.string()).exitCode, 0);
    std::ofstream(dir.file("tunes.abc")) << kTunes;
    ASSERT_EQ(test::runCommand("cd " + dir.path.string() +
                               " && abc2midi tunes.abc 1 -o tune1.mid >/dev/null 2>&1 && "
                               "abc2midi tunes.abc 2 -o tune2.mid >/dev/null 2>&1")
                  .exitCode,
              0);
    for (const char* song : {"every_kind.mid", "tempo_map.mid", "tune1.mid", "tune2.mid"}) {
        SCOPED_TRACE(song);
        test::RoundTrip trip = test::roundTrip(dir, song);
        ASSERT_TRUE(trip.rebuilt.has_value());
        EXPECT_LE(loudnessApart(dir, song), 0.5);
    }
}

// mkmid's own files lose nothing in the plain form, which they keep; --plain
// writes the plain form of any file with its reports, and its rebuild
// command has no --full.
TEST(ChoiceOfForm, PlainWhereItLosesNothingElseFullUnlessPlainIsAsked) {
    REQUIRE_TOOL(test::haveMido(), "python3-mido");
    test::TempDir dir;
    ASSERT_EQ(test::runCommand(kPython + " " + kFiles + " make " + dir.path.string()).exitCode, 0);
    test::RoundTrip plain = test::roundTrip(dir, "every_kind.mid", {"--plain"});
    EXPECT_FALSE(plain.listed.result.rebuild.full);
    EXPECT_EQ(plain.listed.out.find("--full"), std::string::npos);
    EXPECT_NE(plain.listed.reports.find(": pitch bend on channels 1, 2, 10, 16: "),
              std::string::npos)
        << plain.listed.reports;
    ASSERT_TRUE(plain.rebuilt.has_value());
    // The full form keeps what the plain form reports: --strict, which
    // fails on any report, writes it.
    test::MklistRun strict = test::runMklistHere({"--strict", dir.file("every_kind.mid")});
    EXPECT_EQ(strict.result.status, mklist::kClean);
    EXPECT_EQ(strict.reports, "");
    EXPECT_NE(strict.out.find(":head division   480"), std::string::npos);
    // The plain rebuild, listed again, loses nothing more: plain it stays,
    // and byte for byte it comes back.
    test::TempDir again;
    std::ofstream(again.file("song.mid"), std::ios::binary) << *plain.rebuilt;
    test::RoundTrip second = test::roundTrip(again);
    EXPECT_FALSE(second.listed.result.rebuild.full);
    EXPECT_EQ(second.listed.reports, "");
    EXPECT_EQ(second.rebuilt, plain.rebuilt);
}

// Events that even the full form cannot write as they stand, each reported
// by name, and events that stand on a meta line as no other kind of line
// holds them; each listing rebuilds, and the rebuild, listed again, needs no
// report.
struct OddEvent {
    const char* name;
    const char* division;  // two bytes of the header, hex
    const char* events;    // the track's events but its End of Track, hex
    const char* line;      // a line's kind and fields, from column 54; "" for none
    const char* report;    // behind "NAME: "; "" for none
};

void PrintTo(const OddEvent& c, std::ostream* out) {
    *out << c.name;
}

class OddEvents : public testing::TestWithParam<OddEvent> {};

TEST_P(OddEvents, AreKeptOnALineOrReportedByName) {
    const OddEvent& c = GetParam();
    std::string body = test::bytesFromHex(std::string(c.events) + " 00 FF 2F 00");
    std::string length;
    for (int shift = 24; shift >= 0; shift -= 8) {
        length += static_cast<char>(body.size() >> shift);
    }
    test::TempDir dir;
    std::ofstream(dir.file("song.mid"), std::ios::binary)
        << test::bytesFromHex(std::string("4D 54 68 64 00 00 00 06 00 01 00 01 ") + c.division +
                              " 4D 54 72 6B")
        << length << body;
    test::RoundTrip trip = test::roundTrip(dir);
    EXPECT_TRUE(trip.listed.result.rebuild.full);
    std::string report = *c.report == '\0' ? "" : dir.file("song.mid") + ": " + c.report + "\n";
    EXPECT_EQ(trip.listed.reports, report);
    ASSERT_TRUE(trip.listing.has_value());
    if (*c.line != '\0') {
        EXPECT_NE(trip.listing->find(std::string(":") + c.line + "\r\n"), std::string::npos)
            << *trip.listing;
    }
    ASSERT_TRUE(trip.rebuilt.has_value()) << trip.listed.out;
    test::TempDir again;
    std::ofstream(again.file("song.mid"), std::ios::binary) << *trip.rebuilt;
    EXPECT_EQ(test::roundTrip(again).listed.reports, "");
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, OddEvents,
    testing::Values(
        OddEvent{"sysexWithAStatusInside", "01 E0", "00 F0 04 01 90 02 F7", "",
                 "system exclusive with a byte above 7f inside: 1 left out"},
        OddEvent{"shortTempo", "01 E0", "00 FF 51 02 07 A1", "",
                 "Set Tempo shorter than 3 bytes: 1 left out"},
        OddEvent{"longTempo", "01 E0", "00 FF 51 04 07 A1 20 00 00 B0 07 64",
                 "tmpo   500000        120 bpm",
                 "Set Tempo longer than 3 bytes: 1 written with its first 3"},
        OddEvent{"metaTypeAbove7f", "01 E0", "00 FF 90 01 00", "",
                 "meta event of a type above 7f: 1 left out"},
        OddEvent{"tempoZero", "01 E0", "00 FF 51 03 00 00 00", "meta 51 00 00 00", ""},
        OddEvent{"meterOfAWholeNoteBy256", "01 E0", "00 FF 58 04 03 08 18 08",
                 "meta 58 03 08 18 08", ""},
        OddEvent{"keyOfNineSharps", "01 E0", "00 FF 59 02 09 00", "meta 59 09 00", ""},
        OddEvent{"escapeWithARealTimeByte", "01 E0", "00 F7 02 F8 01", "",
                 "system exclusive with a byte above 7f inside: 1 left out"},
        // At one tick to the quarter note the latest tick a ten-digit
        // clock reaches is 83333333.
        OddEvent{"laterThanAListingHolds", "00 01",
                 "00 90 3C 40 FF FF FF 7F 80 3C 40 FF FF FF 7F 90 3C 40 00 80 3C 40", "",
                 "event later than a listing holds (tick 83333333): 3 written at that tick"}),
    [](const testing::TestParamInfo<OddEvent>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace mkmid

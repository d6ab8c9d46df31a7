// MIDI files written by independent tools (mido, abc2midi), listed by mklist
// and rebuilt by mkmid: every note on, note off, program change and sustain
// pedal event comes back with its channel, note and velocity (capped at 99)
// within half a tick of its real time, as a Python helper that reads both
// files with mido finds; and every loss is reported by kind with its count.
// Damaged as other readers meet such files, they still come back whole, in
// either form. Their key signatures spell the listing's note names.

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "mklist_support.h"

namespace mkmid {
namespace {

const std::string kPython = "/usr/bin/python3";
const std::string kHelper = MKMID_SOURCE_DIR "/tests/mklist/midi_files.py";
const std::string kFullCompare = MKMID_SOURCE_DIR "/tests/mklist/full_compare.py";

// The helper's verdict on a file and its rebuild.
std::string compared(const test::TempDir& dir, const std::string& song) {
    return test::runCommand(kPython + " " + kHelper + " compare " + test::quoted(dir.file(song)) +
                            " " + test::quoted(dir.file("rebuilt.mid")))
        .out;
}

struct ToolFile {
    const char* name;
    int status;
    std::vector<std::string> reports;  // lines behind "NAME: ", in order; prefixes suffice
};

// A failing case names itself by its name.
void PrintTo(const ToolFile& c, std::ostream* out) {
    *out << c.name;
}

class MidoFiles : public testing::TestWithParam<ToolFile> {};

TEST_P(MidoFiles, ComeBackNoteByNoteWithEveryLossReported) {
    REQUIRE_TOOL(test::haveMido(), "python3-mido");
    const ToolFile& f = GetParam();
    test::TempDir dir;
    ASSERT_EQ(test::runCommand(kPython + " " + kHelper + " make " + dir.path.string()).exitCode, 0);
    test::RoundTrip trip = test::roundTrip(dir, f.name, {"--plain"});
    EXPECT_EQ(trip.listed.result.status, f.status) << trip.listed.reports;
    ASSERT_TRUE(trip.rebuilt.has_value());
    EXPECT_EQ(compared(dir, f.name).substr(0, 3), "OK ") << compared(dir, f.name);
    std::string expected;
    std::string got;
    std::istringstream lines(trip.listed.reports);
    std::string prefix = dir.file(f.name) + ": ";
    std::size_t i = 0;
    for (std::string line; std::getline(lines, line); ++i) {
        ASSERT_EQ(line.rfind(prefix, 0), 0u) << line;
        ASSERT_LT(i, f.reports.size()) << "unexpected report: " << line;
        EXPECT_EQ(line.substr(prefix.size(), f.reports[i].size()), f.reports[i]);
    }
    EXPECT_EQ(i, f.reports.size());
}

const std::vector<std::string> kTempoMapReports = {
    "polyphonic key pressure: 1 left out",
    "controller 7 (volume) on channel 1: 1 left out",
    "channel pressure: 1 left out",
    "pitch bend on channel 1: 2 left out",
    "system exclusive: 1 left out",
    "lyric: 1 left out",
    "marker: 1 left out",
    "time signature: 1 left out",
    "key signature: 1 left out",
    "velocity above 99 on channels 1, 10 (highest 127): 84 written as 99",
    "sustain value other than 0 and 127: 2 written as pedal down (64 and above) or up",
    "tempo change: 2 folded into the event times",
    "the last 9 ms after the last event left out",
    "track name of a channel: 1 written back as an instrument name",
    "the first track's name: written back as the first title line",
    "rounding to 96 ticks per quarter note: 130 events moved, by at most 2.577 ms",
    "title or track name: 1 changed to fit an answer line",
};

INSTANTIATE_TEST_SUITE_P(
    Files, MidoFiles,
    testing::Values(
        ToolFile{"tempo_map.mid", mklist::kClean, kTempoMapReports},
        ToolFile{"song.rmi", mklist::kClean, kTempoMapReports},
        ToolFile{"one_track.mid", mklist::kClean, {}},
        ToolFile{"one_channel.mid",
                 mklist::kClean,
                 {"track name: 3 left out",
                  "track name of a channel: 1 written back as an instrument name",
                  "rounding to 96 ticks per quarter note: 145 events"}},
        // Two busy channels in format 0: whole only when rebuilt as format 1.
        ToolFile{"busy_channels.mid",
                 mklist::kClean,
                 {"format 0 rebuilt as format 1: in format 0 the oldest 209 of 8400 events would "
                  "be dropped"}},
        ToolFile{"smpte.mid",
                 mklist::kClean,
                 {"rounding to 96 ticks per quarter note: 192 events moved, by at most 3.000 ms"}}),
    [](const testing::TestParamInfo<ToolFile>& info) {
        std::string name = info.param.name;
        return name.substr(0, name.find('.')) +
               (name.find(".rmi") != std::string::npos ? "_rmid" : "");
    });

TEST(MidoFiles, TheAnswersCarryTitlesAndTrackNames) {
    REQUIRE_TOOL(test::haveMido(), "python3-mido");
    test::TempDir dir;
    ASSERT_EQ(test::runCommand(kPython + " " + kHelper + " make " + dir.path.string()).exitCode, 0);
    // Format 1: the first track's name and texts (a line end as a blank),
    // then the channels' names: an instrument name, none, a track name.
    EXPECT_EQ(test::roundTrip(dir, "tempo_map.mid", {"--plain"}).answers,
              "Song: title\nFirst title\nline break\n\nPiano\n\nDrums\n");
    // Format 0: the track name is the title.
    EXPECT_EQ(test::roundTrip(dir, "one_track.mid", {"--plain"}).answers, "Format 0 song\n\n");
    // Format 0 rebuilt as format 1: every title line, and an empty name for
    // each of its two channels.
    EXPECT_EQ(test::roundTrip(dir, "busy_channels.mid", {"--plain"}).answers,
              "Busy\ntwo channels\n\n\n\n");
}

// Two tunes for abc2midi: two voices with chords, dynamics up to fff
// (velocities above 99) and a tempo change; and a drum part.
const char* const kTunes = R"(X:1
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

X:2
T:Drums
M:4/4
L:1/8
Q:1/4=100
K:C
%%MIDI channel 10
%%MIDI program 1
!ff!C2 E2 C2 E2 | C E C E C2 E2 |]
)";

TEST(Abc2midiFiles, ComeBackNoteByNote) {
    REQUIRE_TOOL(test::haveCommand("abc2midi"), "abcmidi");
    REQUIRE_TOOL(test::haveMido(), "python3-mido");
    test::TempDir dir;
    std::ofstream(dir.file("tunes.abc")) << kTunes;
    for (const char* tune : {"1", "2"}) {
        std::string song = std::string("tune") + tune + ".mid";
        ASSERT_EQ(test::runCommand("cd " + dir.path.string() + " && abc2midi tunes.abc " + tune +
                                   " -o " + song + " >/dev/null 2>&1")
                      .exitCode,
                  0);
        test::RoundTrip trip = test::roundTrip(dir, song, {"--plain"});
        EXPECT_EQ(trip.listed.result.status, mklist::kClean);
        ASSERT_TRUE(trip.rebuilt.has_value());
        EXPECT_EQ(compared(dir, song).substr(0, 3), "OK ") << compared(dir, song);
        EXPECT_NE(trip.listed.reports.find("time signature: 1 left out"), std::string::npos)
            << trip.listed.reports;
    }
}

// Tunes whose key signatures abc2midi writes: F major changing to D major
// mid-tune, B minor and C minor, each with a note foreign to its key.
const char* const kKeyedTunes = R"(X:1
T:F then D
M:4/4
L:1/4
K:F
B ^c d2 | [K:D] F ^A c2 |]

X:2
T:B minor
M:4/4
L:1/4
K:Bm
F _B c2 |]

X:3
T:C minor
M:4/4
L:1/4
K:Cm
E A ^F G |]
)";

// The names the note-on lines of a listing end with, in order.
std::string noteOnNames(const std::string& listing) {
    std::string names;
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.find(":note on ") != std::string::npos) {
            names += (names.empty() ? "" : " ") + line.substr(line.find_last_of(' ') + 1);
        }
    }
    return names;
}

TEST(Abc2midiFiles, NoteNamesAreSpelledForTheKeyInForceInEitherForm) {
    REQUIRE_TOOL(test::haveCommand("abc2midi"), "abcmidi");
    struct Case {
        const char* tune;
        const char* names;
    };
    const Case cases[] = {
        {"1", "Bb4 Db5 D5 F#4 A#4 C#5"},  // flats until the key of sharps
        {"2", "F#4 A#4 C#5"},
        {"3", "Eb4 Ab4 Gb4 G4"},
    };
    test::TempDir dir;
    std::ofstream(dir.file("tunes.abc")) << kKeyedTunes;
    for (const Case& c : cases) {
        std::string song = std::string("tune") + c.tune + ".mid";
        ASSERT_EQ(test::runCommand("cd " + dir.path.string() + " && abc2midi tunes.abc " + c.tune +
                                   " -o " + song + " >/dev/null 2>&1")
                      .exitCode,
                  0);
        for (const std::vector<std::string>& form :
             {std::vector<std::string>{}, std::vector<std::string>{"--plain"}}) {
            std::vector<std::string> args = form;
            args.push_back(dir.file(song));
            args.push_back(dir.file("list.txt"));
            test::MklistRun run = test::runMklistHere(args);
            ASSERT_NE(run.result.status, mklist::kFailed) << run.reports;
            std::optional<std::string> listing = test::readFile(dir.path / "list.txt");
            ASSERT_TRUE(listing.has_value());
            EXPECT_EQ(noteOnNames(*listing), c.names) << song << (form.empty() ? "" : " --plain");
        }
    }
}

// A key stated at a note's tick spells it, whichever track states it: here
// the notes' track comes first and the key signature (F major) stands in the
// track after it, so the merge meets each note before the key.
TEST(MidoFiles, AKeyAtTheNotesTickSpellsItFromAnyTrack) {
    REQUIRE_TOOL(test::haveMido(), "python3-mido");
    test::TempDir dir;
    const std::string make = R"(
import mido, sys
f = mido.MidiFile(type=1, ticks_per_beat=96)
notes = mido.MidiTrack(); f.tracks.append(notes)
keys = mido.MidiTrack(); f.tracks.append(keys)
notes.append(mido.Message('note_on', note=70, velocity=64, time=0))
notes.append(mido.Message('note_off', note=70, velocity=64, time=96))
notes.append(mido.Message('note_on', note=70, velocity=64, time=0))
notes.append(mido.Message('note_off', note=70, velocity=64, time=96))
keys.append(mido.MetaMessage('key_signature', key='F', time=0))
keys.append(mido.MetaMessage('key_signature', key='D', time=96))
f.save(sys.argv[1])
)";
    std::ofstream(dir.file("make.py")) << make;
    ASSERT_EQ(
        test::runCommand(kPython + " " + dir.file("make.py") + " " + dir.file("keys.mid")).exitCode,
        0);
    for (const std::vector<std::string>& form :
         {std::vector<std::string>{}, std::vector<std::string>{"--plain"}}) {
        std::vector<std::string> args = form;
        args.push_back(dir.file("keys.mid"));
        args.push_back(dir.file("list.txt"));
        test::MklistRun run = test::runMklistHere(args);
        ASSERT_NE(run.result.status, mklist::kFailed) << run.reports;
        std::optional<std::string> listing = test::readFile(dir.path / "list.txt");
        ASSERT_TRUE(listing.has_value());
        EXPECT_EQ(noteOnNames(*listing), "Bb4 A#4") << (form.empty() ? "" : "--plain");
    }
    // At 480 ticks to the quarter a key one tick after a note stands on the
    // note's listing clock: the full listing spells the note for it, as the
    // rebuild, where both share one tick, does too.
    std::ofstream(dir.file("late.py"))
        << "import mido, sys\n"
           "f = mido.MidiFile(type=1, ticks_per_beat=480)\n"
           "notes = mido.MidiTrack(); f.tracks.append(notes)\n"
           "keys = mido.MidiTrack(); f.tracks.append(keys)\n"
           "notes.append(mido.Message('note_on', note=70, velocity=64, time=0))\n"
           "notes.append(mido.Message('note_off', note=70, velocity=64, time=480))\n"
           "keys.append(mido.MetaMessage('key_signature', key='F', time=1))\n"
           "f.save(sys.argv[1])\n";
    ASSERT_EQ(
        test::runCommand(kPython + " " + dir.file("late.py") + " " + dir.file("late.mid")).exitCode,
        0);
    test::MklistRun run = test::runMklistHere({dir.file("late.mid"), dir.file("late.txt")});
    ASSERT_TRUE(run.result.rebuild.full) << run.reports;
    std::optional<std::string> listing = test::readFile(dir.path / "late.txt");
    ASSERT_TRUE(listing.has_value());
    EXPECT_EQ(noteOnNames(*listing), "Bb4");
}

// A damage the helper makes of abc2midi's first tune, and the report that
// names it.
struct ToolDamage {
    const char* kind;
    const char* report;
};

class DamagedToolFiles : public testing::TestWithParam<ToolDamage> {};

TEST_P(DamagedToolFiles, KeepEveryEventOfTheOriginal) {
    REQUIRE_TOOL(test::haveCommand("abc2midi"), "abcmidi");
    REQUIRE_TOOL(test::haveMido(), "python3-mido");
    test::TempDir dir;
    std::ofstream(dir.file("tunes.abc")) << kTunes;
    ASSERT_EQ(test::runCommand("cd " + dir.path.string() +
                               " && abc2midi tunes.abc 1 -o tune.mid >/dev/null 2>&1")
                  .exitCode,
              0);
    ASSERT_EQ(test::runCommand(kPython + " " + kHelper + " damage " + dir.file("tune.mid") + " " +
                               dir.file("damaged.mid") + " " + GetParam().kind)
                  .exitCode,
              0);
    test::RoundTrip trip = test::roundTrip(dir, "damaged.mid", {"--plain"});
    ASSERT_TRUE(trip.rebuilt.has_value()) << trip.listed.reports;
    EXPECT_EQ(compared(dir, "tune.mid").substr(0, 3), "OK ") << compared(dir, "tune.mid");
    EXPECT_NE(trip.listed.reports.find(dir.file("damaged.mid") + ": " + GetParam().report),
              std::string::npos)
        << trip.listed.reports;
    // In the full form every event of the original comes back, and the
    // damage is reported as in the plain form.
    test::RoundTrip full = test::roundTrip(dir, "damaged.mid");
    ASSERT_TRUE(full.rebuilt.has_value()) << full.listed.reports;
    EXPECT_TRUE(full.listed.result.rebuild.full);
    std::string verdict =
        test::runCommand(kPython + " " + kFullCompare + " " + test::quoted(dir.file("tune.mid")) +
                         " " + test::quoted(dir.file("rebuilt.mid")))
            .out;
    EXPECT_EQ(verdict.substr(0, 3), "OK ") << verdict;
    EXPECT_NE(full.listed.reports.find(dir.file("damaged.mid") + ": " + GetParam().report),
              std::string::npos)
        << full.listed.reports;
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, DamagedToolFiles,
    testing::Values(
        ToolDamage{"stray", "track 3: status byte that no track may hold: 3 skipped"},
        ToolDamage{"after_end", "track 3: event after End of Track: 12 read"},
        ToolDamage{"trailing", "bytes after the last chunk: 6 left out"},
        ToolDamage{"runaway",
                   "track 1: the chunk length reaches past the end of the file at byte 14, read "
                   "up to the next track"},
        ToolDamage{"format0", "format 0 with 3 tracks: all read"},
        ToolDamage{"count", "the header declares 6 tracks, the file holds 3"},
        ToolDamage{"short_riff", "the RIFF data chunk ends at byte"}),
    [](const testing::TestParamInfo<ToolDamage>& info) { return std::string(info.param.kind); });

// Quarter notes at 480 ticks to the quarter and tempo 90, where a
// conversion without the grid would need clocks 121, 241, ... to hit the
// beats: on the grid every beat is a multiple of 120 clocks.
TEST(Abc2midiFiles, BeatsComeOutOnTheGrid) {
    REQUIRE_TOOL(test::haveCommand("abc2midi"), "abcmidi");
    REQUIRE_TOOL(test::haveMido(), "python3-mido");
    test::TempDir dir;
    std::ofstream(dir.file("beats.abc")) << "X:1\nT:Beats\nM:4/4\nL:1/4\nQ:1/4=90\nK:C\n"
                                            "C D E F | G A B c | c B A G | F E D C |]\n";
    ASSERT_EQ(test::runCommand("cd " + dir.path.string() +
                               " && abc2midi beats.abc -o beats.mid >/dev/null 2>&1")
                  .exitCode,
              0);
    test::RoundTrip trip = test::roundTrip(dir, "beats.mid", {"--plain"});
    ASSERT_TRUE(trip.listing.has_value());
    EXPECT_TRUE(trip.listed.result.rebuild.grid);
    std::istringstream lines(*trip.listing);
    std::vector<int> onsets;
    for (std::string line; std::getline(lines, line);) {
        if (line.size() > 60 && line.compare(52, 8, ":note on") == 0) {
            onsets.push_back(std::stoi(line.substr(40, 5)));
        }
    }
    std::vector<int> beats;
    for (int i = 0; i < 16; ++i) {
        beats.push_back(120 * i);
    }
    EXPECT_EQ(onsets, beats);
    ASSERT_TRUE(trip.rebuilt.has_value());
    EXPECT_EQ(compared(dir, "beats.mid").substr(0, 3), "OK ") << compared(dir, "beats.mid");
}

}  // namespace
}  // namespace mkmid

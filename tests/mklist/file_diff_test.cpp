// mklist --diff as a user runs it, on MIDI files that abc2midi and mido
// wrote (tests/mklist/diff_files.py): each known edit reported exactly, at
// the bar and beat of the file's own meter and division, without a line
// or column; the same music written otherwise is no difference; files
// that cannot be read, a bad command line and outputs that cannot be
// written give exit 2; the picture names the differences.

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "listing_support.h"
#include "mklist_support.h"

namespace mkmid {
namespace {

const std::string kMklist = MKLIST_BINARY;
const std::string kPython = "/usr/bin/python3";
const std::string kMaker = MKMID_SOURCE_DIR "/tests/mklist/diff_files.py";

bool haveTools() {
    return test::haveMido() && test::haveCommand("abc2midi");
}

struct Compared {
    int status = -1;
    std::string out;
    std::string err;
};

class FileDiff : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (!haveTools()) {
            return;
        }
        files = std::make_unique<test::TempDir>();
        made =
            test::runCommand(kPython + " " + kMaker + " make " + files->path.string()).exitCode ==
            0;
    }
    static void TearDownTestSuite() { files.reset(); }
    void SetUp() override {
        REQUIRE_TOOL(haveTools(), "abcmidi and python3-mido");
        ASSERT_TRUE(made);
    }
    // mklist --diff with the words given, in the folder of the files.
    static Compared diff(const std::string& words) {
        std::string err = files->file("err.txt");
        test::CommandResult run = test::runCommand("cd " + files->path.string() + " && " + kMklist +
                                                   " --diff " + words + " 2>err.txt");
        return {run.exitCode, run.out, test::readFile(err).value_or("(no err.txt)")};
    }
    static inline std::unique_ptr<test::TempDir> files;
    static inline bool made = false;
};

struct Edit {
    const char* old;
    const char* now;
    const char* out;
    int status;
};

TEST_F(FileDiff, EachKnownEditIsReportedAtItsBarAndBeat) {
    const Edit edits[] = {
        {"tune.mid", "moved.mid",
         "moved.mid: bar 1, beat 3: D5 on channel 1 moved an eighth later (60 clocks)\n"
         "moved.mid: 1 note moved\n",
         1},
        {"moved.mid", "tune.mid",
         "tune.mid: bar 1, beat 3: D5 on channel 1 moved an eighth earlier (60 clocks)\n"
         "tune.mid: 1 note moved\n",
         1},
        // A removal names the old file.
        {"tune.mid", "removed.mid",
         "tune.mid: bar 1, beat 3: D5 on channel 1 removed\n"
         "removed.mid: 1 note removed\n",
         1},
        {"tune.mid", "added.mid",
         "added.mid: bar 1, beat 4: E5 on channel 1 added\n"
         "added.mid: 1 note added\n",
         1},
        {"tune.mid", "lengthened.mid",
         "lengthened.mid: bar 1, beat 3: D5 on channel 1 lengthened by an eighth (60 clocks)\n"
         "lengthened.mid: 1 note lengthened\n",
         1},
        {"lengthened.mid", "tune.mid",
         "tune.mid: bar 1, beat 3: D5 on channel 1 shortened by an eighth (60 clocks)\n"
         "tune.mid: 1 note shortened\n",
         1},
        {"tune.mid", "velocity.mid",
         "velocity.mid: bar 1, beat 2: B4 on channel 1 velocity changed from 95 to 44\n"
         "velocity.mid: 1 velocity changed\n",
         1},
        {"tune.mid", "program.mid",
         "program.mid: bar 1, beat 1: program on channel 1 changed from 2 to 42\n"
         "program.mid: 1 program change changed\n",
         1},
        {"tune.mid", "tempo.mid",
         "tempo.mid: bar 1, beat 1: tempo changed from 500000 to 600000 microseconds a quarter\n"
         "tempo.mid: 1 tempo change changed\n",
         1},
        // Two edits: in the order of the music, then a count per kind.
        {"tune.mid", "edited.mid",
         "edited.mid: bar 1, beat 3: D5 on channel 1 moved an eighth later (60 clocks)\n"
         "tune.mid: bar 3, beat 4: F#4 on channel 1 removed\n"
         "edited.mid: 1 note removed\n"
         "edited.mid: 1 note moved\n",
         1},
        // 384 ticks to the quarter, two bars of 3/4 (the tempo doubled in
        // the second), then 6/8: the moved note is on the second eighth of
        // bar 3, whatever the tempo.
        {"meters.mid", "meters_moved.mid",
         "meters_moved.mid: bar 3, beat 2: C3 on channel 2 moved an eighth later (60 clocks)\n"
         "meters_moved.mid: 1 note moved\n",
         1},
        // The same music written otherwise: format 0, no running status and
        // note offs as note ons of velocity 0, 480 ticks to the quarter.
        {"meters.mid", "meters0.mid", "", 0},
        {"meters.mid", "meters_plain.mid", "", 0},
        {"meters0.mid", "meters480.mid", "", 0},
    };
    for (const Edit& e : edits) {
        Compared got = diff(std::string(e.old) + " " + e.now);
        EXPECT_EQ(got.out, e.out) << e.old << " " << e.now;
        EXPECT_EQ(got.status, e.status) << e.old << " " << e.now;
        EXPECT_EQ(got.err, "") << e.old << " " << e.now;
    }
}

TEST_F(FileDiff, AFileComparedWithItselfIsTheSame) {
    for (const char* name : {"tune.mid", "edited.mid", "meters.mid", "meters_plain.mid"}) {
        Compared got = diff(std::string(name) + " " + name);
        EXPECT_EQ(got.out, "") << name;
        EXPECT_EQ(got.status, 0) << name;
    }
}

TEST_F(FileDiff, FilesThatCannotBeReadAndBadCommandLinesGiveTwo) {
    std::ofstream(files->file("text.mid")) << "MThd is no header\n";
    const std::string usage =
        "Usage:  mklist --diff <old MIDI file> <new MIDI file> [<SVG file>]\n";
    struct Case {
        const char* words;
        std::string err;
    };
    const Case cases[] = {
        {"tune.mid missing.mid", "missing.mid: cannot open: No such file or directory\n"},
        {"missing.mid tune.mid", "missing.mid: cannot open: No such file or directory\n"},
        {"text.mid tune.mid", "text.mid: not a Standard MIDI File\n"},
        {"tune.mid", usage},
        {"tune.mid moved.mid a.svg extra", usage},
        {"--plain tune.mid moved.mid", usage},
        {"tune.mid '' ", usage},
        // The picture is never one of the files compared.
        {"tune.mid moved.mid ./moved.mid",
         "./moved.mid: is a MIDI file compared: nothing written\n"},
    };
    for (const Case& c : cases) {
        Compared got = diff(c.words);
        EXPECT_EQ(got.status, 2) << c.words;
        EXPECT_EQ(got.out, "") << c.words;
        EXPECT_EQ(got.err, c.err) << c.words;
    }
    EXPECT_TRUE(test::readFile(files->path / "moved.mid").value_or("").starts_with("MThd"));
}

// A damaged file is compared as far as mklist reads it, its damage told
// as mklist tells it.
TEST_F(FileDiff, ADamagedFileIsComparedAsFarAsItIsRead) {
    std::string whole = test::readFile(files->path / "meters0.mid").value_or("");
    ASSERT_GT(whole.size(), 100u);
    std::ofstream(files->file("cut.mid"), std::ios::binary) << whole.substr(0, whole.size() - 20);
    Compared got = diff("meters0.mid cut.mid");
    EXPECT_EQ(got.status, 1);
    EXPECT_NE(got.err.find("cut.mid: track 1: "), std::string::npos) << got.err;
    EXPECT_NE(got.out.find(" removed\n"), std::string::npos) << got.out;
    EXPECT_EQ(got.out.find("added"), std::string::npos) << got.out;
}

TEST_F(FileDiff, OutputsThatCannotBeWrittenGiveTwo) {
    Compared full = diff("tune.mid moved.mid >/dev/full");
    EXPECT_EQ(full.status, 2);
    EXPECT_EQ(full.err, "standard output: cannot write: No space left on device\n");
    Compared picture = diff("tune.mid moved.mid no/such/folder.svg");
    EXPECT_EQ(picture.status, 2);
    EXPECT_NE(picture.out.find("moved an eighth later"), std::string::npos);
    EXPECT_EQ(picture.err.rfind("no/such/folder.svg: cannot write: ", 0), 0u) << picture.err;
}

// A small file of a million note ons, whose listing outgrows the memory
// the run may take: a file that cannot be read, not a difference.
TEST_F(FileDiff, MemoryThatRunsOutIsAFileThatCannotBeRead) {
    if (test::kSanitized) {
        GTEST_SKIP() << "a memory limit does not hold under the sanitizer";
    }
    std::string events = test::bytesFromHex("00 90 3c 40");
    for (int i = 0; i < 1000000; ++i) {
        events += test::bytesFromHex("00 3c 40");
    }
    events += test::bytesFromHex("00 ff 2f 00");
    std::string song = test::bytesFromHex("4D 54 68 64 00 00 00 06 00 00 00 01 00 60 4D 54 72 6B");
    for (int shift = 24; shift >= 0; shift -= 8) {
        song += static_cast<char>((events.size() >> shift) & 0xFF);
    }
    std::ofstream(files->file("many.mid"), std::ios::binary) << song << events;
    test::CommandResult run =
        test::runCommand("cd " + files->path.string() + " && (ulimit -v 60000; " + kMklist +
                         " --diff tune.mid many.mid limited.svg 2>&1)");
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.out, "mklist --diff: out of memory\n");
    EXPECT_FALSE(test::readFile(files->path / "limited.svg").has_value());
}

TEST_F(FileDiff, ThePictureDrawsTheNewFileWithEachDifferenceAsATooltip) {
    Compared got = diff("tune.mid edited.mid edited.svg");
    EXPECT_EQ(got.status, 1);
    EXPECT_EQ(got.err, "");
    std::string svg = test::readFile(files->path / "edited.svg").value_or("");
    EXPECT_NE(svg.find("<title>Piano roll of edited.mid</title>"), std::string::npos);
    for (const char* line :
         {"<title>edited.mid: bar 1, beat 3: D5 on channel 1 moved an eighth later (60 "
          "clocks)</title>",
          "<title>tune.mid: bar 3, beat 4: F#4 on channel 1 removed</title>"}) {
        EXPECT_NE(svg.find(line), std::string::npos) << line;
    }
    // The removed note an outline where it stood; no note names a line of
    // a listing no one sees.
    EXPECT_NE(svg.find("class=\"c1 r\""), std::string::npos);
    EXPECT_NE(svg.find("F#4 on channel 1 at bar 3, beat 4: velocity 95, 120 clocks long (1320 "
                       "to 1440), removed</title>"),
              std::string::npos);
    EXPECT_EQ(svg.find(", line "), std::string::npos);
    // The same music draws no mark.
    EXPECT_EQ(diff("meters.mid meters0.mid same.svg").status, 0);
    std::string same = test::readFile(files->path / "same.svg").value_or("");
    EXPECT_NE(same.find("<svg"), std::string::npos);
    EXPECT_EQ(same.find("class=\"f\""), std::string::npos);
}

}  // namespace
}  // namespace mkmid

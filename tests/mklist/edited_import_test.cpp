// A musician's way with an imported tune: abc2midi writes the file, mklist
// lists it in the full form, the listing is edited by hand, and mkmid says
// what the edit changed (--diff) and what mistakes it brought (--check
// --since), each with its exact reports.

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "listing_edits.h"
#include "test_util.h"

namespace mkmid {
namespace {

using test::eraseLine;
using test::insertLine;
using test::Lines;
using test::moveLine;
using test::replaceIn;

// The listing mklist writes of an abc tune, as its lines without CR LF.
Lines importedListing(const test::TempDir& dir, const std::string& abc) {
    std::ofstream(dir.file("tune.abc")) << abc;
    EXPECT_EQ(test::runCommand("cd " + dir.path.string() +
                               " && abc2midi tune.abc -o tune.mid >/dev/null 2>&1")
                  .exitCode,
              0);
    test::ChildResult listed = test::runBinaryIn(dir.path, {MKLIST_BINARY, "tune.mid", "old.txt"});
    EXPECT_EQ(listed.exitCode, 0);
    return test::linesOf(test::readFile(dir.path / "old.txt").value_or(""));
}

// A full-form event line on channel 1 as a hand writes it: no offset, no
// bytes, the clock in its columns.
std::string handLine(int clock, const std::string& event) {
    std::string time = std::to_string(clock);
    return std::string(45 - time.size(), ' ') + time + "      1:" + event;
}

// One voice in F major with a chord, which abc2midi strikes a few ticks
// apart (clocks 360 and 363).
const char* const kAir =
    "X:1\nT:Air\nM:3/4\nL:1/8\nQ:1/4=100\nK:F\nA2 c2 f2|[Ac]4 B2|A2 G2 F2|F6|]\n";

struct Edit {
    const char* name;
    std::function<void(Lines&)> apply;
    int exitCode;
    std::string out;
};

void PrintTo(const Edit& e, std::ostream* out) {
    *out << e.name;
}

const std::vector<Edit> kAirEdits = {
    {"NoteMoved",
     [](Lines& l) {
         replaceIn(l, 16, "  240 ", "  270 ");
         replaceIn(l, 17, "  360 ", "  390 ");
         moveLine(l, 17, 19);
     },
     1,
     "new.txt:16:36: bar 1, beat 3: F5 on channel 1 moved a sixteenth later (30 clocks)\n"
     "new.txt: 1 note moved\n"},
    {"NoteRemoved",
     [](Lines& l) {
         eraseLine(l, 22);
         eraseLine(l, 22);
     },
     1,
     "old.txt:22:63: bar 2, beat 3: Bb4 on channel 1 removed\n"
     "new.txt: 1 note removed\n"},
    {"NoteAdded",
     [](Lines& l) {
         insertLine(l, 29, handLine(960, "note on   76    v80"));
         insertLine(l, 31, handLine(1080, "note off  76    v0"));
     },
     1,
     "new.txt:29:63: bar 3, beat 3: E5 on channel 1 added\n"
     "new.txt: 1 note added\n"},
    {"NoteLengthened",
     [](Lines& l) {
         replaceIn(l, 15, "  240 ", "  270 ");
         moveLine(l, 15, 16);
     },
     1,
     "new.txt:16:36: bar 1, beat 2: C5 on channel 1 lengthened by a sixteenth (30 clocks)\n"
     "new.txt: 1 note lengthened\n"},
    {"VelocityChanged", [](Lines& l) { replaceIn(l, 24, "v105", "v90 "); }, 1,
     "new.txt:24:71: bar 3, beat 1: A4 on channel 1 velocity changed from 105 to 90\n"
     "new.txt: 1 velocity changed\n"},
    {"ProgramAdded", [](Lines& l) { insertLine(l, 12, handLine(0, "pgm      41")); }, 1,
     "new.txt:12:63: bar 1, beat 1: program 41 on channel 1 added\n"
     "new.txt: 1 program change added\n"},
    {"TwoNoteOffsOfOneClockSwappedInTheFile", [](Lines& l) { moveLine(l, 21, 20); }, 0, ""},
    {"BytesColumnReSpelt", [](Lines& l) { replaceIn(l, 24, "90 45 69", "90 45 5a"); }, 0, ""},
    {"NoteNameReSpelt", [](Lines& l) { replaceIn(l, 22, "Bb4", "A#4"); }, 0, ""},
};

class EditedAir : public testing::TestWithParam<Edit> {};

TEST_P(EditedAir, TheDiffReportsTheEditAsMusic) {
    REQUIRE_TOOL(test::haveCommand("abc2midi"), "abcmidi");
    test::TempDir dir;
    Lines lines = importedListing(dir, kAir);
    // The lines the edits name, as abc2midi and mklist write them.
    ASSERT_GE(lines.size(), 31u);
    ASSERT_NE(lines[15].find("  240      1:note on   77"), std::string::npos) << lines[15];
    ASSERT_NE(lines[21].find("  600      1:note on   70    v80  Bb4"), std::string::npos)
        << lines[21];
    const Edit& edit = GetParam();
    edit.apply(lines);
    test::writeListing(dir.path / "new.txt", lines);
    test::ChildResult r =
        test::runBinaryIn(dir.path, {MKMID_BINARY, "--diff", "old.txt", "new.txt", "--full"});
    EXPECT_EQ(r.stdoutBytes, edit.out);
    EXPECT_EQ(r.exitCode, edit.exitCode);
    // Each edit is one a check finds nothing wrong with.
    r = test::runBinaryIn(dir.path, {MKMID_BINARY, "--check", "new.txt", "--full"});
    EXPECT_EQ(r.stdoutBytes, "");
}

INSTANTIATE_TEST_SUITE_P(Abc2midi, EditedAir, testing::ValuesIn(kAirEdits),
                         [](const testing::TestParamInfo<Edit>& info) {
                             return std::string(info.param.name);
                         });

// Two voices in unison on one channel: every note is struck twice at once,
// so the check finds twenty faults in the untouched import.
const char* const kUnison =
    "X:1\nT:Unison\nM:3/4\nL:1/8\nQ:1/4=100\nK:G\n"
    "V:1\n%%MIDI channel 1\n%%MIDI program 0\nGABc d2|e2 d2 B2|c2 A2 F2|G6|\n"
    "V:2\n%%MIDI channel 1\n%%MIDI program 0\nG2 B2 d2|e2 dc B2|c2 A2 F2|G6|\n";

TEST(EditedUnison, TheCheckSinceTheImportGivesOnlyTheTwoEditsFindings) {
    REQUIRE_TOOL(test::haveCommand("abc2midi"), "abcmidi");
    test::TempDir dir;
    Lines lines = importedListing(dir, kUnison);
    test::ChildResult before =
        test::runBinaryIn(dir.path, {MKMID_BINARY, "--check", "old.txt", "--full"});
    EXPECT_EQ(before.exitCode, 1);
    EXPECT_NE(before.stdoutBytes.find("old.txt: 10 notes struck again while they sound\n"
                                      "old.txt: 10 note offs without a sounding note\n"),
              std::string::npos)
        << before.stdoutBytes;
    // A velocity mistyped, and a G4 struck again while both voices hold it.
    ASSERT_GE(lines.size(), 62u);
    replaceIn(lines, 40, "v80 ", "v800");
    insertLine(lines, 61, handLine(1200, "note on   67    v90"));
    test::writeListing(dir.path / "new.txt", lines);
    test::ChildResult r = test::runBinaryIn(
        dir.path, {MKMID_BINARY, "--check", "new.txt", "--since", "old.txt", "--full"});
    EXPECT_EQ(r.stdoutBytes,
              "new.txt:40:71: velocity \"800\" is outside 0..127: read as 127\n"
              "new.txt:61:63: note 67 on channel 1 struck again at bar 4, beat 2: it sounds "
              "since line 60\n");
    EXPECT_EQ(r.exitCode, 1);
}

}  // namespace
}  // namespace mkmid

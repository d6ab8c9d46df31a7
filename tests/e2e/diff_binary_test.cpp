// mkmid --diff and mkmid --check --since run as the shipped binary: hand
// edits of the bundled example, each with the exact reports it must give,
// and the findings an edit brings to a listing full of overlaps.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "listing_edits.h"
#include "listing_support.h"
#include "test_util.h"

namespace mkmid {
namespace {

// Runs the mkmid binary in temporary folders on pairs of listings and compares its output and exit
// code with fixed expectations. An edit is a function that changes a listing's lines in place; it
// sits in an EditCase row beside the output it must cause. One table of rows drives a
// parameterized suite on the bundled example, and two others pass through expectEditsOfFull. The
// expected text names lines and columns, so it depends on the exact layout of the listings and on
// the order of the steps within an edit. Exit code 0 stands for nothing to report, 1 for reports
// and 2 for a failure.
const std::string kExampleListing = std::string(MKMID_SOURCE_DIR) + "/examples/prelude.txt";

using test::eraseLine;
using test::insertLine;
using test::line;
using test::Lines;
using test::linesOf;
using test::moveLine;
using test::replaceIn;
using test::writeListing;

// Takes the arguments by value, so that the program and its mode can be put in front without
// touching the caller's list. The child runs inside the temporary folder, which lets a test name
// its files "old.txt" and "new.txt" and expect just these names at the start of the reports.
test::ChildResult runDiff(const test::TempDir& dir, std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {MKMID_BINARY, "--diff"});
    return test::runBinaryIn(dir.path, arguments);
}

// One edit and the complete output it must produce. An empty reports string means that the edit
// leaves the music as it was, and the tests derive the expected exit code from that: 0 when it is
// empty, otherwise 1.
struct EditCase {
    // In editCases this becomes part of a GoogleTest test name, so it must be unique there and
    // hold only letters, digits or underscores. The rows given to expectEditsOfFull use it only as
    // a trace message and may contain blanks.
    const char* name;
    std::function<void(Lines&)> edit;
    std::string reports;  // the standard output, whole
};

// The example's lines 6 (the tempo line, 72), 13 (pedal down at 5), 14 and 15 (G4 from clock 60
// to 88, velocity 62), 43 and 44 (C3 and
// D4 at 480), 45 (pedal down at 485), 48 and 49 (D5 from 570 to 598), 50
// and 51 (F5 from 600 to 628), 58 (F5's note off at 718), 620 and 626 (E6
// on channel 4 from 8760 to 9598, the last chord).
const std::vector<EditCase>& editCases() {
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid.
    static const std::vector<EditCase> cases = {
        {"NoteMovedASixteenthEarlier",
         [](Lines& l) {
             // The blanks around the number make the match cover the whole clock, and a
             // replacement of equal width keeps the later columns in place. The start moves from
             // 8760 to 8730, 30 clocks or a sixteenth at 120 clocks a quarter. Bar 19 begins at
             // 8640, so 8730 is 90 clocks into it, in beat 1, while 8760 would be in beat 2: the
             // report gives the new position.
             replaceIn(l, 620, " 8760 ", " 8730 ");
             moveLine(l, 620, 619);
             replaceIn(l, 626, " 9598 ", " 9568 ");
             moveLine(l, 626, 621);
         },
         "new.txt:619:41: bar 19, beat 1: E6 on channel 4 moved a sixteenth earlier (30 "
         "clocks)\n"
         "new.txt: 1 note moved\n"},
        {"NoteMovedByNoNoteValue",
         [](Lines& l) {
             // Both ends shift by 2 clocks, which matches no note value, so the report gives the
             // bare distance with no name such as "a sixteenth".
             replaceIn(l, 48, "  570  ", "  572  ");
             replaceIn(l, 49, "  598  ", "  600  ");
         },
         "new.txt:48:41: bar 2, beat 1: D5 on channel 1 moved 2 clocks later\n"
         "new.txt: 1 note moved\n"},
        {"NoteRemovedAtTheOldLine",
         [](Lines& l) {
             eraseLine(l, 51);
             eraseLine(l, 50);
         },
         "old.txt:50:64: bar 2, beat 2: F5 on channel 1 removed\n"
         "new.txt: 1 note removed\n"},
        {"NoteAdded",
         [](Lines& l) {
             insertLine(l, 46, test::eventLine(540, 4, "note off  67    v64"));
             insertLine(l, 45, test::eventLine(480, 4, "note on   67    v40"));
         },
         "new.txt:45:64: bar 2, beat 1: G4 on channel 4 added\n"
         "new.txt: 1 note added\n"},
        {"NoteLengthenedAtItsNoteOff",
         [](Lines& l) {
             replaceIn(l, 58, "  718  ", "  778  ");
             moveLine(l, 58, 59);
         },
         "new.txt:59:41: bar 2, beat 2: F5 on channel 1 lengthened by an eighth (60 clocks)\n"
         "new.txt: 1 note lengthened\n"},
        {"VelocityChanged",
         [](Lines& l) {
             // The hex byte and the written velocity change together (50 hex is 80), so the line
             // agrees with itself. HexColumnRespelt shows that for a note line the hex column does
             // not count.
             replaceIn(l, 14, "90 43 3e", "90 43 50");
             replaceIn(l, 14, "v62", "v80");
         },
         "new.txt:14:71: bar 1, beat 1: G4 on channel 1 velocity changed from 62 to 80\n"
         "new.txt: 1 velocity changed\n"},
        {"ReleaseVelocityChangedAtTheNoteOff", [](Lines& l) { replaceIn(l, 15, "v64", "v40"); },
         "new.txt:15:71: bar 1, beat 1: G4 on channel 1 release velocity changed from 64 to 40\n"
         "new.txt: 1 release velocity changed\n"},
        {"PitchAndVelocityChangedAtOneClock",
         [](Lines& l) {
             // The note on and the note off must both get the new key, or they would no longer
             // form one note. The two changes give two reports at one clock, and the second
             // already uses the new name, E5.
             replaceIn(l, 48, "  74    v52  D5", "  76    v60  E5");
             replaceIn(l, 49, "  74    v64  D5", "  76    v64  E5");
         },
         "new.txt:48:64: bar 2, beat 1: D5 on channel 1 changed to E5\n"
         "new.txt:48:71: bar 2, beat 1: E5 on channel 1 velocity changed from 52 to 60\n"
         "new.txt: 1 pitch changed\n"
         "new.txt: 1 velocity changed\n"},
        {"PitchChangedBesideANoteMoved",
         [](Lines& l) {
             // The D5 keeps its clock and changes pitch, while the F5 keeps its pitch and moves by
             // 2 clocks. The two notes must not be mixed up in the matching: each gets a report of
             // its own kind.
             replaceIn(l, 48, "  74    v52  D5", "  76    v52  E5");
             replaceIn(l, 49, "  74    v64  D5", "  76    v64  E5");
             replaceIn(l, 50, "  600  ", "  602  ");
             replaceIn(l, 51, "  628  ", "  630  ");
         },
         "new.txt:48:64: bar 2, beat 1: D5 on channel 1 changed to E5\n"
         "new.txt:50:41: bar 2, beat 2: F5 on channel 1 moved 2 clocks later\n"
         "new.txt: 1 note moved\n"
         "new.txt: 1 pitch changed\n"},
        // Moved as well, the note is one removed and one added.
        {"PitchChangedAndMoved",
         [](Lines& l) {
             // With both pitch and start changed, nothing ties the new note to the old one. The
             // removal is listed first because its clock, 570, comes before 572, although the
             // counts name the added note first.
             replaceIn(l, 48, "  570      1:note on   74", "  572      1:note on   76");
             replaceIn(l, 49, "  598      1:note off  74", "  600      1:note off  76");
         },
         "old.txt:48:64: bar 2, beat 1: D5 on channel 1 removed\n"
         "new.txt:48:64: bar 2, beat 1: E5 on channel 1 added\n"
         "new.txt: 1 note added\n"
         "new.txt: 1 note removed\n"},
        {"ProgramChanged", [](Lines& l) { replaceIn(l, 8, "  49  ", "  50  "); },
         "new.txt:8:63: bar 1, beat 1: program on channel 2 changed from 49 to 50\n"
         "new.txt: 1 program change changed\n"},
        {"TempoChanged", [](Lines& l) { replaceIn(l, 6, "fd 48", "fd 5a"); },
         "new.txt:6:14: bar 1, beat 1: tempo changed from 72 to 90\n"
         "new.txt: 1 tempo changed\n"},
        {"PedalDownBecameUp", [](Lines& l) { replaceIn(l, 13, "ped p  down", "ped -  up"); },
         "new.txt:13:63: bar 1, beat 1: pedal on channel 1 changed from down to up\n"
         "new.txt: 1 pedal changed\n"},
        {"PedalRemoved", [](Lines& l) { eraseLine(l, 45); },
         "old.txt:45:63: bar 2, beat 1: pedal down on channel 1 removed\n"
         "new.txt: 1 pedal removed\n"},
        {"TwoEditsInClockOrderThenTheCounts",
         [](Lines& l) {
             replaceIn(l, 48, "v52", "v60");
             replaceIn(l, 14, "v62", "v80");
             eraseLine(l, 45);
         },
         "new.txt:14:71: bar 1, beat 1: G4 on channel 1 velocity changed from 62 to 80\n"
         "old.txt:45:63: bar 2, beat 1: pedal down on channel 1 removed\n"
         "new.txt:47:71: bar 2, beat 1: D5 on channel 1 velocity changed from 52 to 60\n"
         "new.txt: 2 velocities changed\n"
         "new.txt: 1 pedal removed\n"},
        // No difference in the music: the diff says nothing.
        {"LinesOfOneClockSwappedInTheFile", [](Lines& l) { moveLine(l, 44, 43); }, ""},
        {"HexColumnRespelt",
         [](Lines& l) {
             // The bytes now contradict the written note and the diff still finds nothing, so a
             // note is read from its text columns. The tempo line is different: TempoChanged edits
             // only its hex bytes, 48 to 5a, and the tempo goes from 72 to 90.
             replaceIn(l, 14, "90 43 3e", "ff ff ff");
             replaceIn(l, 620, "93 58 3c", "93 58 3C");
         },
         ""},
        {"CommentsChanged",
         [](Lines& l) {
             line(l, 1) = "; another heading";
             replaceIn(l, 14, "v62  G4", "v62  sol");
             insertLine(l, 5, ";");
         },
         ""},
        {"NothingEdited", [](Lines&) {}, ""},
    };
    return cases;
}

// Adds no state of its own; it only gives the parameterized test an EditCase as its parameter.
class DiffOfAnEdit : public testing::TestWithParam<EditCase> {};

TEST_P(DiffOfAnEdit, GivesExactlyItsReports) {
    test::TempDir dir;
    Lines lines = linesOf(test::readFile(kExampleListing).value());
    // The old listing must be written before the edit runs, because the edit changes the same
    // lines in place.
    writeListing(dir.path / "old.txt", lines);
    GetParam().edit(lines);
    writeListing(dir.path / "new.txt", lines);
    // The exact comparison below also requires that --no-probe adds no line of its own to the
    // output.
    test::ChildResult r = runDiff(dir, {"old.txt", "new.txt", "--no-probe"});
    // The whole output is compared, so an extra line, a missing count or another order of the
    // reports fails as well.
    EXPECT_EQ(r.stdoutBytes, GetParam().reports);
    EXPECT_EQ(r.exitCode, GetParam().reports.empty() ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(Example, DiffOfAnEdit, testing::ValuesIn(editCases()),
                         [](const testing::TestParamInfo<EditCase>& info) {
                             // Shows the row's name in place of its index, so a failing case can
                             // be recognised and selected by name.
                             return std::string(info.param.name);
                         });

TEST(DiffBinary, TheExampleWithItselfIsEmpty) {
    test::TempDir dir;
    // Each option is given alone, with the same file on both sides. An option that took effect on
    // only one of the two listings could show up here as a difference.
    for (const char* option : {"-f0", "-t90", "--grid"}) {
        test::ChildResult r = runDiff(dir, {kExampleListing, kExampleListing, option});
        EXPECT_EQ(r.stdoutBytes, "") << option;
        EXPECT_EQ(r.exitCode, 0) << option;
    }
}

TEST(DiffBinary, AListingThatCannotBeReadOrAWrongCommandLineGivesTwo) {
    test::TempDir dir;
    // The four command lines are a missing new listing, a missing old listing, a single listing,
    // and an option value that is refused.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{kExampleListing, "missing.txt"},
          {"missing.txt", kExampleListing},
          {kExampleListing},
          {kExampleListing, kExampleListing, "-f2"}}) {
        test::ChildResult r = runDiff(dir, arguments);
        EXPECT_EQ(r.exitCode, 2) << arguments.back();
        // Every report of a difference names a bar, so the absence of "bar " shows that no
        // comparison was printed. Other text, such as the reason for the failure, may still
        // appear.
        EXPECT_EQ(r.stdoutBytes.find("bar "), std::string::npos) << r.stdoutBytes;
    }
}

// The full form's time signature sets the bars: clock 450 in 6/8 (a bar
// of 360 clocks, a beat of 60) is bar 2, beat 2; read as a plain listing,
// in 4/4, bar 1, beat 4. The key signature of three flats spells E flat;
// read as a plain listing, with no key, D#. A note lengthened stands at
// the time field of its note off, the full form's own columns when it is
// read as one.
TEST(DiffBinary, BarsAndNamesFollowTheFullFormsMeterAndKey) {
    test::TempDir dir;
    // Right-aligns the clock so that it ends at column 45. The time field starts at column 36 in
    // the full form and at 41 in the plain one, as the reports below show, so the same line can be
    // read both ways. The buffer holds 95 characters, and snprintf would cut a longer line.
    auto fullLine = [](int clock, const char* rest) {
        char text[96];
        std::snprintf(text, sizeof text, "%45d%s", clock, rest);
        return std::string(text);
    };
    Lines lines = {
        fullLine(0, "       :msig   6/8    24   8"), fullLine(0, "       :ksig  -3 major"),
        fullLine(0, "      1:note on   60    v90"), fullLine(100, "      1:note off  60    v64")};
    writeListing(dir.path / "old.txt", lines);
    lines[3] = fullLine(160, "      1:note off  60    v64");
    // In 6/8 clock 450 is 90 clocks past the first bar of 360, which is beat 2 of bar 2. In 4/4 it
    // is 450 of 480 clocks into bar 1, which is beat 4.
    lines.push_back(fullLine(450, "      1:note on   63    v80"));
    lines.push_back(fullLine(480, "      1:note off  63    v64"));
    writeListing(dir.path / "new.txt", lines);
    test::ChildResult r = runDiff(dir, {"old.txt", "new.txt", "--full"});
    EXPECT_EQ(r.stdoutBytes,
              "new.txt:4:36: bar 1, beat 1: C4 on channel 1 lengthened by an eighth (60 clocks)\n"
              "new.txt:5:63: bar 2, beat 2: Eb4 on channel 1 added\n"
              "new.txt: 1 note added\n"
              "new.txt: 1 note lengthened\n");
    EXPECT_EQ(r.exitCode, 1);
    // The same two files without --full: the differences found are the same, but their columns,
    // bar, beat and note name follow the plain reading.
    r = runDiff(dir, {"old.txt", "new.txt"});
    EXPECT_EQ(r.stdoutBytes,
              "new.txt:4:41: bar 1, beat 1: C4 on channel 1 lengthened by an eighth (60 clocks)\n"
              "new.txt:5:64: bar 1, beat 4: D#4 on channel 1 added\n"
              "new.txt: 1 note added\n"
              "new.txt: 1 note lengthened\n");
}

// Each edit of a full listing, diffed with --full against the listing
// as it was: its exact reports and exit code.
void expectEditsOfFull(const Lines& original, const std::vector<EditCase>& cases) {
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each row, so no file of an earlier row can be taken for this one's.
        test::TempDir dir;
        writeListing(dir.path / "old.txt", original);
        // Each row edits its own copy. The line numbers in the rows refer to the untouched
        // fixture, so edits must not build up from row to row.
        Lines edited = original;
        c.edit(edited);
        writeListing(dir.path / "new.txt", edited);
        test::ChildResult r = runDiff(dir, {"old.txt", "new.txt", "--full"});
        EXPECT_EQ(r.stdoutBytes, c.reports);
        EXPECT_EQ(r.exitCode, c.reports.empty() ? 0 : 1);
    }
}

// A full listing mklist wrote of a file with every kind the full form
// has beside notes (controllers 7 and 20, a bend, channel and key
// pressure, tempo, meter and key lines), one edit at a time, read with
// --full: each with its exact reports, one count per kind.
TEST(DiffBinary, TheFullFormsOwnKindsAreComparedEventForEvent) {
    const std::string fixture =
        std::string(MKMID_SOURCE_DIR) + "/tests/e2e/fixtures/full_kinds.txt";
    const Lines original = linesOf(test::readFile(fixture).value());
    const std::vector<EditCase> cases = {
        {"a volume changed", [](Lines& l) { replaceIn(l, 10, "v100", "v80 "); },
         "new.txt:10:54: bar 1, beat 1: volume on channel 1 changed from 100 to 80\n"
         "new.txt: 1 controller value changed\n"},
        {"a controller without a name changed", [](Lines& l) { replaceIn(l, 11, "v5", "v9"); },
         "new.txt:11:54: bar 1, beat 1: controller 20 on channel 1 changed from 5 to 9\n"
         "new.txt: 1 controller value changed\n"},
        {"a controller's number changed: one removed, one added",
         [](Lines& l) { replaceIn(l, 11, "   20    v5", "   21    v5"); },
         "new.txt:11:54: bar 1, beat 1: controller 21 5 on channel 1 added\n"
         "old.txt:11:54: bar 1, beat 1: controller 20 5 on channel 1 removed\n"
         "new.txt: 1 controller change added\n"
         "new.txt: 1 controller change removed\n"},
        {"a pan added",
         [](Lines& l) {
             insertLine(l, 11, l[9]);
             // Keeps the bytes in step with the text: 0a hex is controller 10 and 40 hex is the
             // value 64.
             replaceIn(l, 11, "b0 07 64", "b0 0a 40");
             replaceIn(l, 11, "    7    v100 volume", "   10    v64  pan");
         },
         "new.txt:11:54: bar 1, beat 1: pan 64 on channel 1 added\n"
         "new.txt: 1 controller change added\n"},
        {"a volume removed", [](Lines& l) { eraseLine(l, 10); },
         "old.txt:10:54: bar 1, beat 1: volume 100 on channel 1 removed\n"
         "new.txt: 1 controller change removed\n"},
        {"a bend changed", [](Lines& l) { replaceIn(l, 14, "+100", "-200"); },
         "new.txt:14:54: bar 1, beat 1: pitch bend on channel 1 changed from 100 to -200\n"
         "new.txt: 1 pitch bend changed\n"},
        {"channel pressure changed", [](Lines& l) { replaceIn(l, 15, "v50", "v51"); },
         "new.txt:15:54: bar 1, beat 1: channel pressure on channel 1 changed from 50 to 51\n"
         "new.txt: 1 channel pressure changed\n"},
        {"key pressure changed", [](Lines& l) { replaceIn(l, 16, "v40", "v41"); },
         "new.txt:16:54: bar 1, beat 1: C4 key pressure on channel 1 changed from 40 to 41\n"
         "new.txt: 1 key pressure changed\n"},
        {"the bend and both pressures moved an eighth later",
         [](Lines& l) {
             // All three events go from clock 30 to 90, 60 clocks or an eighth later and still in
             // beat 1. Each must be reported as moved, not as removed and added. The counts follow
             // an order of kinds, with key pressure before channel pressure, unlike the reports
             // above them.
             for (std::size_t n : {14, 15, 16}) {
                 replaceIn(l, n, "  30      1:", "  90      1:");
             }
         },
         "new.txt:14:36: bar 1, beat 1: pitch bend 100 on channel 1 moved an eighth later "
         "(60 clocks)\n"
         "new.txt:15:36: bar 1, beat 1: channel pressure 50 on channel 1 moved an eighth later "
         "(60 clocks)\n"
         "new.txt:16:36: bar 1, beat 1: C4 key pressure 40 on channel 1 moved an eighth later "
         "(60 clocks)\n"
         "new.txt: 1 pitch bend moved\n"
         "new.txt: 1 key pressure moved\n"
         "new.txt: 1 channel pressure moved\n"},
        {"a tempo change changed", [](Lines& l) { replaceIn(l, 18, "600000", "550000"); },
         "new.txt:18:54: bar 1, beat 2: tempo changed from 600000 to 550000 microseconds a "
         "quarter\n"
         "new.txt: 1 tempo change changed\n"},
        {"a tempo change removed", [](Lines& l) { eraseLine(l, 18); },
         "old.txt:18:54: bar 1, beat 2: tempo 600000 microseconds a quarter removed\n"
         "new.txt: 1 tempo change removed\n"},
        {"a meter changed", [](Lines& l) { replaceIn(l, 8, "4/4", "3/4"); },
         "new.txt:8:54: bar 1, beat 1: meter changed from 4/4 to 3/4\n"
         "new.txt: 1 meter changed\n"},
        {"a key changed", [](Lines& l) { replaceIn(l, 9, "ksig   0", "ksig  -2"); },
         "new.txt:9:54: bar 1, beat 1: key signature changed from no sharps or flats to 2 "
         "flats\n"
         "new.txt: 1 key signature changed\n"},
        {"a key removed", [](Lines& l) { eraseLine(l, 9); },
         "old.txt:9:54: bar 1, beat 1: key signature no sharps or flats removed\n"
         "new.txt: 1 key signature removed\n"},
        {"two controller lines of one clock swapped in the file",
         [](Lines& l) { moveLine(l, 11, 10); }, ""},
    };
    expectEditsOfFull(original, cases);
}

// A full listing mklist wrote of a mido-made file (full_texts.py) with
// texts of four kinds, a sysex that continues on a more line, a chord and a
// meta event of type 7f, one edit at a time, read with --full.
TEST(DiffBinary, TextsSysexAndMetasAreComparedAsEvents) {
    const std::string fixture =
        std::string(MKMID_SOURCE_DIR) + "/tests/e2e/fixtures/full_texts.txt";
    const Lines original = linesOf(test::readFile(fixture).value());
    const std::string sysex = "f0 41 10 42 12 40 00 7f 00 41 01 02 03 04 05 06 07 f7";
    const std::vector<EditCase> cases = {
        {"a lyric changed", [](Lines& l) { replaceIn(l, 13, "\"la\"", "\"li\""); },
         "new.txt:13:54: bar 1, beat 1: lyric on channel 1's track changed from \"la\" to "
         "\"li\"\n"
         "new.txt: 1 lyric changed\n"},
        {"a marker added",
         [](Lines& l) {
             insertLine(l, 22, l[21]);
             replaceIn(l, 22, "  480       :mark \"Chorus\"", "  360       :mark \"Bridge\"");
         },
         "new.txt:22:54: bar 1, beat 4: marker \"Bridge\" added\n"
         "new.txt: 1 marker added\n"},
        {"a marker removed", [](Lines& l) { eraseLine(l, 10); },
         "old.txt:10:54: bar 1, beat 1: marker \"Verse\" removed\n"
         "new.txt: 1 marker removed\n"},
        {"a marker moved a quarter earlier",
         [](Lines& l) { replaceIn(l, 22, "  480       :mark", "  360       :mark"); },
         "new.txt:22:36: bar 1, beat 4: marker \"Chorus\" moved a quarter earlier (120 "
         "clocks)\n"
         "new.txt: 1 marker moved\n"},
        {"a sysex changed in its more line", [](Lines& l) { replaceIn(l, 12, "07 f7", "08 f7"); },
         "new.txt:11:54: bar 1, beat 1: sysex on channel 1's track changed from [" + sysex +
             "] to [" + sysex.substr(0, sysex.size() - 5) +
             "08 f7]\n"
             "new.txt: 1 sysex changed\n"},
        {"a sysex lengthened beyond the bytes a report shows",
         [](Lines& l) {
             // The message grows to 33 bytes: 17 up to the first 07, 15 new ones and the closing
             // f7. The report shows the first 32 and then the total. The f7 goes on a second more
             // line, so this row also covers a sysex spread over three lines.
             replaceIn(l, 12, "more 07 f7", "more 07 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f");
             insertLine(l, 13, l[11]);
             replaceIn(l, 13, "more 07 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f", "more f7");
         },
         "new.txt:11:54: bar 1, beat 1: sysex on channel 1's track changed from [" + sysex +
             "] to [" + sysex.substr(0, sysex.size() - 2) +
             "01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f ... 33 bytes]\n"
             "new.txt: 1 sysex changed\n"},
        {"a sysex removed with its more line",
         [](Lines& l) {
             eraseLine(l, 12);
             eraseLine(l, 11);
         },
         "old.txt:11:54: bar 1, beat 1: sysex [" + sysex +
             "] on channel 1's track removed\n"
             "new.txt: 1 sysex removed\n"},
        {"a meta event's bytes changed",
         [](Lines& l) { replaceIn(l, 24, "meta 7f 00 21", "meta 7f 00 22"); },
         "new.txt:24:54: bar 2, beat 1: meta event 7f on channel 1's track changed from [00 21] "
         "to [00 22]\n"
         "new.txt: 1 meta event changed\n"},
        {"a track name given a control character",
         [](Lines& l) { replaceIn(l, 8, "\"Song\"", "\"So\\x07ng\""); },
         "new.txt:8:54: bar 1, beat 1: track name changed from \"Song\" to $'So\\x07ng'\n"
         "new.txt: 1 track name changed\n"},
        {"a tempo added on the track of channel 1",
         [](Lines& l) {
             insertLine(l, 22, l[6]);
             replaceIn(l, 22, "    0       :tmpo   500000", "  240      1:tmpo  1000000");
         },
         "new.txt:22:54: bar 1, beat 3: tempo 1000000 microseconds a quarter added\n"
         "new.txt: 1 tempo change added\n"},
        {"two notes of the chord changed: the nearest pitches paired",
         [](Lines& l) {
             // By line, E4 becomes A4 and G4 becomes F4, steps of 5 and 2 semitones. The diff must
             // pair by nearness instead: G4 (67) with A4 (69) and E4 (64) with F4 (65), steps of 2
             // and 1. The note offs change too, so that each note keeps its end.
             replaceIn(l, 15, "on   64    v90  E4", "on   69    v90  A4");
             replaceIn(l, 16, "on   67    v90  G4", "on   65    v90  F4");
             replaceIn(l, 18, "off  64    v0   E4", "off  69    v0   A4");
             replaceIn(l, 19, "off  67    v0   G4", "off  65    v0   F4");
         },
         "new.txt:15:63: bar 1, beat 1: G4 on channel 1 changed to A4\n"
         "new.txt:16:63: bar 1, beat 1: E4 on channel 1 changed to F4\n"
         "new.txt: 2 pitches changed\n"},
        // No difference in the music.
        {"the name and copyright lines swapped in the file", [](Lines& l) { moveLine(l, 9, 8); },
         ""},
        {"the lyric moved among the lines of its clock", [](Lines& l) { moveLine(l, 13, 16); }, ""},
        {"the lyric moved to the first track",
         [](Lines& l) { replaceIn(l, 13, "      1:lyrc", "       :lyrc"); }, ""},
    };
    expectEditsOfFull(original, cases);
}

// With a picture's name: the same lines and exit code, and the new
// listing's roll with the removed note drawn as an outline and each
// difference marked, its line as the tooltip.
TEST(DiffBinary, APictureOfTheNewListingMarksTheDifferences) {
    test::TempDir dir;
    Lines lines = linesOf(test::readFile(kExampleListing).value());
    writeListing(dir.path / "old.txt", lines);
    eraseLine(lines, 51);
    eraseLine(lines, 50);
    replaceIn(lines, 14, "v62", "v80");
    writeListing(dir.path / "new.txt", lines);
    const std::string reports =
        "new.txt:14:71: bar 1, beat 1: G4 on channel 1 velocity changed from 62 to 80\n"
        "old.txt:50:64: bar 2, beat 2: F5 on channel 1 removed\n"
        "new.txt: 1 note removed\n"
        "new.txt: 1 velocity changed\n";
    test::ChildResult r = runDiff(dir, {"old.txt", "new.txt", "d.svg", "-f0"});
    EXPECT_EQ(r.stdoutBytes, reports);
    EXPECT_EQ(r.exitCode, 1);
    // If the picture was not written, the text is empty, and each search below fails with the part
    // it missed instead of ending the test early.
    std::string svg = test::readFile(dir.path / "d.svg").value_or("");
    for (const char* part :
         {"2 differences marked in red", "1 note removed, drawn as outlines",
          "<rect class=\"c1 r\" x=\"600\"",
          "<title>F5 on channel 1 at bar 2, beat 2: velocity 52, 28 clocks long (600 to 628), "
          "removed</title>",
          "<title>new.txt:14:71: bar 1, beat 1: G4 on channel 1 velocity changed from 62 to "
          "80</title>",
          "<title>old.txt:50:64: bar 2, beat 2: F5 on channel 1 removed</title>"}) {
        EXPECT_NE(svg.find(part), std::string::npos) << part;
    }
    // No picture over a listing.
    r = runDiff(dir, {"old.txt", "new.txt", "new.txt"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(test::readFile(dir.path / "new.txt"), test::joinedLines(lines));
}

// Reports that cannot be written are a failure, with the reason, for the
// diff and for the check since an earlier listing alike.
TEST(DiffBinary, ReportsThatCannotBeWrittenGiveTwo) {
    test::TempDir dir;
    Lines lines = linesOf(test::readFile(kExampleListing).value());
    writeListing(dir.path / "old.txt", lines);
    // One edit that gives both modes something to print: the check finds the blank after the "v",
    // and the diff finds another velocity. With nothing to write, the full device would cause no
    // failure.
    replaceIn(lines, 14, "v62", "v 62");
    writeListing(dir.path / "new.txt", lines);
    // The words of one command line and the name that its error message must begin with.
    struct Mode {
        const char* words;
        const char* who;
    };
    for (const Mode& m : {Mode{"--diff old.txt new.txt", "mkmid --diff"},
                          Mode{"--check new.txt --since old.txt", "mkmid --check"}}) {
        // The order of the redirections matters. Standard error is first joined to the captured
        // output, and only then does standard output go to /dev/full, where every write fails for
        // lack of space. The other way round, the error message would be lost as well.
        test::CommandResult full = test::runCommand(
            "cd " + dir.path.string() + " && " + MKMID_BINARY + " " + m.words + " 2>&1 >/dev/full");
        EXPECT_EQ(full.exitCode, 2) << m.words;
        EXPECT_EQ(full.out,
                  std::string(m.who) + ": cannot write the reports: No space left on device\n");
    }
}

// A listing full of overlaps: every note of channel 1 struck again while
// it sounds, as in files made by tools that strike a note again before
// they release it, each finding of the check one the musician did not make.
Lines overlappingListing() {
    Lines lines = {"; overlaps"};
    for (int i = 0; i < 8; ++i) {
        int clock = i * 120;
        std::string key = std::to_string(60 + i % 3);
        lines.push_back(test::eventLine(clock, 1, "note on   " + key + "    v90"));
        lines.push_back(test::eventLine(clock + 60, 1, "note on   " + key + "    v80"));
        lines.push_back(test::eventLine(clock + 100, 1, "note off  " + key + "    v64"));
    }
    return lines;
}

TEST(CheckSince, GivesOnlyTheFindingsOfTheTwoEdits) {
    test::TempDir dir;
    Lines lines = overlappingListing();
    writeListing(dir.path / "old.txt", lines);
    // The old listing's own findings: every second strike, and their count.
    test::ChildResult before = test::runBinaryIn(dir.path, {MKMID_BINARY, "--check", "old.txt"});
    // Stops the test if the old listing does not have its eight findings, since the comparison
    // below would then show nothing about leaving old findings out.
    ASSERT_EQ(before.exitCode, 1);
    ASSERT_NE(before.stdoutBytes.find("8 notes struck again while they sound"), std::string::npos)
        << before.stdoutBytes;
    // A comment line that moves every line after it (and the lines named
    // by the old findings), then two edits: a blank after the "v" of the
    // velocity on line 9, and C4 struck once more while it sounds, on the
    // new line 14.
    insertLine(lines, 2, "; edited");
    replaceIn(lines, 9, "v90", "v 90");
    insertLine(lines, 14, test::eventLine(440, 1, "note on   60    v70"));
    writeListing(dir.path / "new.txt", lines);
    test::ChildResult r =
        test::runBinaryIn(dir.path, {MKMID_BINARY, "--check", "new.txt", "--since", "old.txt"});
    // The old findings must be recognised although their lines have moved by one or more. No count
    // line is expected either, although the strikes on a sounding note have gone from eight to
    // nine.
    EXPECT_EQ(r.stdoutBytes,
              "new.txt:9:71: velocity \" 90\" has a blank after the \"v\": velocity 9\n"
              "new.txt:14:64: note 60 on channel 1 struck again at bar 1, beat 4: it sounds "
              "since line 13\n");
    EXPECT_EQ(r.exitCode, 1);
    // Against itself nothing is new.
    r = test::runBinaryIn(dir.path, {MKMID_BINARY, "--check", "new.txt", "--since", "new.txt"});
    EXPECT_EQ(r.stdoutBytes, "");
    EXPECT_EQ(r.exitCode, 0);
}

TEST(CheckSince, AnEarlierListingThatCannotBeReadGivesTwoAndSaysWhy) {
    test::TempDir dir;
    test::ChildResult r = test::runBinaryIn(
        dir.path, {MKMID_BINARY, "--check", kExampleListing, "--since", "missing.txt"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.stdoutBytes, "missing.txt: cannot open: No such file or directory\n");
    // Two wrong uses of --since: without a file after it, and together with --fix.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{MKMID_BINARY, "--check", kExampleListing, "--since"},
          {MKMID_BINARY, "--check", "--fix", kExampleListing, "--since", kExampleListing}}) {
        // The third argument differs between the two rows, the listing's path in one and --fix in
        // the other, so the message tells which one failed.
        EXPECT_EQ(test::runBinaryIn(dir.path, arguments).exitCode, 2) << arguments[2];
    }
}

}  // namespace
}  // namespace mkmid

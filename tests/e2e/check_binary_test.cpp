// mkmid --check run as the shipped binary: no probe, no prompt, no file;
// the reports of a listing with one fault of each kind, and the exit codes.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "test_util.h"

namespace mkmid {
namespace {

const std::string kExampleListing = std::string(MKMID_SOURCE_DIR) + "/examples/prelude.txt";

// Runs `mkmid --check` with the arguments in `dir`, its input empty.
test::ChildResult runCheck(const test::TempDir& dir, std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {MKMID_BINARY, "--check"});
    return test::runBinaryIn(dir.path, arguments);
}

std::vector<std::filesystem::path> filesIn(const test::TempDir& dir) {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path)) {
        files.push_back(entry.path().filename());
    }
    return files;
}

// The jitter options are taken but not used: the check reads the times and
// velocities as written, so no time runs backwards.
TEST(CheckBinary, TheExampleIsCleanAndNothingElseHappens) {
    test::TempDir dir;
    for (const char* option : {"-f0", "-f1", "--grid", "-E99", "-V99"}) {
        test::ChildResult r = runCheck(dir, {kExampleListing, option, "--no-probe"});
        EXPECT_EQ(r.exitCode, 0) << option;
        EXPECT_EQ(r.stdoutBytes, "") << option;
    }
    EXPECT_TRUE(filesIn(dir).empty());
}

// The example with one note on's pitch changed by hand (A5 to B5): the B5
// is never released and the A5's note off finds nothing sounding.
TEST(CheckBinary, AChangedPitchGetsItsHangingNoteAndItsStrayNoteOff) {
    const std::string fixture =
        std::string(MKMID_SOURCE_DIR) + "/tests/e2e/fixtures/prelude_repitched.txt";
    test::TempDir dir;
    test::ChildResult r = runCheck(dir, {fixture});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.stdoutBytes,
              fixture +
                  ":148:64: note off for note 81 on channel 1 at bar 5, beat 2: the note is not "
                  "sounding\n" +
                  fixture +
                  ":146:64: note 83 on channel 1 struck at bar 5, beat 2 is still sounding after "
                  "the last line\n" +
                  fixture + ": 1 note off without a sounding note\n" + fixture +
                  ": 1 note still sounding after the last line\n");
}

// A note line: `time` written to end in column 45 (wider times reach to
// the left), channel 1, the note in columns 63-65.
std::string plainNote(const std::string& time, const std::string& note) {
    std::string line(40, ' ');
    line += "  480     " + std::string(" 1") + ":note on   60    v64";
    line.replace(45 - time.size(), time.size(), time);
    line.replace(62, 3, note);
    return line;
}

// A full-form note on: the time right-aligned to column 45.
std::string fullNote(const std::string& time, const std::string& note) {
    std::string line = std::string(45 - time.size(), ' ') + time + "      1:note on  " + note;
    return line + "    v64";
}

// A note's reports name the bar and beat the conversion places it at: a
// time that runs backwards (here also a time too wide for its columns, read
// as 0) lands at the previous event's clock; the written time follows in brackets where it
// falls in another beat, and not at all where it does not parse.
TEST(CheckBinary, NoteReportsNameWhereTheEventIsPlaced) {
    const std::string struck = ": it sounds since line 1\n";
    const std::string end =
        "t.txt: 1 note struck again while it sounds\n"
        "t.txt: 2 notes still sounding after the last line\n";
    // Note 60 at 0, note 62 at 708 (bar 2, beat 2), then note 60 again at
    // the time of the case.
    auto lines = [](const std::string& time) {
        return std::vector<std::string>{plainNote("0", " 60"), plainNote("708", " 62"),
                                        plainNote(time, " 60")};
    };
    const std::string placedBack = "bar 2, beat 2 (written at bar 1, beat 3)";
    const std::string placedWide = "bar 2, beat 2 (written at bar 209, beat 2)";
    auto reports = [&](const std::string& time, const std::string& at) {
        return time + "t.txt:3:64: note 60 on channel 1 struck again at " + at + struck +
               "t.txt:2:64: note 62 on channel 1 struck at bar 2, beat 2 is still sounding after "
               "the last line\n"
               "t.txt:3:64: note 60 on channel 1 struck at " +
               at + " is still sounding after the last line\n" + end;
    };
    const std::string back =
        "t.txt:3:41: time \"  300\" runs backwards: moved just after the previous event\n";
    const std::string wide =
        "t.txt:3:40: time \"100000\" has more than five digits (at most 99999): read as 0, "
        "moved just after the previous event\n";
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        std::vector<std::string> options;
        std::string reports;
    };
    const std::vector<Case> cases = {
        {"backwards", lines("300"), {}, reports(back, placedBack)},
        {"backwards, on the grid", lines("300"), {"--grid"}, reports(back, placedBack)},
        {"six digits", lines("100000"), {}, reports(wide, placedWide)},
        {"six digits, on the grid", lines("100000"), {"--grid"}, reports(wide, placedWide)},
        {"backwards within the beat",
         lines("700"),
         {},
         reports("t.txt:3:41: time \"  700\" runs backwards: moved just after the previous "
                 "event\n",
                 "bar 2, beat 2")},
        {"shifted a column left: unreadable, placed only",
         {plainNote("0", " 60"), plainNote("708", " 62"), plainNote("300 ", " 60")},
         {},
         reports("t.txt:3:41: time \" 300 \" does not parse: read as 0, moved just after the "
                 "previous event\n",
                 "bar 2, beat 2")},
        {"nothing moves",
         {plainNote("0", " 60"), plainNote("708", " 62"), plainNote("900", " 60")},
         {"--grid"},
         "t.txt:3:64: note 60 on channel 1 struck again at bar 2, beat 4" + struck +
             "t.txt:2:64: note 62 on channel 1 struck at bar 2, beat 2 is still sounding after "
             "the last line\n"
             "t.txt:3:64: note 60 on channel 1 struck at bar 2, beat 4 is still sounding after "
             "the last line\n" +
             end},
        {"the full form's meter: 900 clocks of 3/4 are bar 3, beat 2",
         {"                                            0       :msig   3/4", fullNote("0", " 60"),
          fullNote("900", " 62"), fullNote("300", " 60")},
         {"--full"},
         "t.txt:4:36: time runs backwards: moved to the previous event's clock 900\n"
         "t.txt:4:63: note 60 on channel 1 struck again at bar 3, beat 2 (written at bar 1, "
         "beat 3): it sounds since line 2\n"
         "t.txt:3:63: note 62 on channel 1 struck at bar 3, beat 2 is still sounding after the "
         "last line\n"
         "t.txt:4:63: note 60 on channel 1 struck at bar 3, beat 2 (written at bar 1, beat 3) is "
         "still sounding after the last line\n" +
             end},
    };
    for (const Case& c : cases) {
        test::TempDir dir;
        std::ofstream listing(dir.file("t.txt"), std::ios::binary);
        for (const std::string& line : c.lines) {
            listing << line << "\r\n";
        }
        listing.close();
        std::vector<std::string> arguments = {"t.txt"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        test::ChildResult r = runCheck(dir, arguments);
        EXPECT_EQ(r.exitCode, 1) << c.name;
        EXPECT_EQ(r.stdoutBytes, c.reports) << c.name;
    }
}

// The head of the example as a new user edits it by hand: each mistake on
// a line of its own, and the notes that the mistakes leave without their
// note on; the comment on the last line names a marker but is no near miss.
TEST(CheckBinary, AHandEditedCopyOfTheExampleGetsOneReportPerMistake) {
    const std::string kNotSounding = ": the note is not sounding";
    const std::string kOff67 = "note off for note 67 on channel 1 at bar 1, beat ";
    const std::string kOff72 = "note off for note 72 on channel 1 at bar 1, beat ";
    const std::string kOff76 = "note off for note 76 on channel 1 at bar 1, beat ";
    const std::string fixture =
        std::string(MKMID_SOURCE_DIR) + "/tests/e2e/fixtures/prelude_edited.txt";
    // A report without its message is one of a kind whose text the check's
    // own table of one line per kind pins, word for word; here its place
    // and its order count.
    struct Report {
        int line;
        int column;
        std::string message;
    };
    const Report expected[] = {
        {6, 37, {}},  // "tempo" one column right
        {7, 14, {}},  // a tempo of three digits
        {8, 14, "tempo \"4A\" is not two hex digits 0-9, a-f: ignored"},
        {9, 64, {}},   // program 0
        {15, 63, {}},  // pedal "P"
        {16, 52, {}},  // ":note" one column left
        {17, 64, kOff67 + "1" + kNotSounding},
        {18, 54,
         "\":note\" in column 54, not 53: the line is shifted 1 column right and is skipped"},
        {19, 64, kOff72 + "1" + kNotSounding},
        {20, 46, {}},  // a tab for the line's first blanks
        {21, 64, kOff76 + "2" + kNotSounding},
        {22, 59, {}},  // on/off " on"
        {22, 64, kOff67 + "2" + kNotSounding},
        {23, 64, kOff67 + "2" + kNotSounding},
        {24, 71, "velocity \" 50\" has a blank after the \"v\": velocity 5"},
        {26, 54, {}},  // kind "ctl "
        {27, 40, {}},  // a time of six digits
        {28, 64, kOff76 + "2" + kNotSounding},
        {30, 41, "time \"  200\" runs backwards: moved just after the previous event"},
        {32, 51, {}},  // channel 17
        {34, 63, {}},  // note 200
        {35, 64, kOff76 + "4" + kNotSounding},
        {36, 71, {}},  // velocity 128
        {38, 64, kOff72 + "4" + kNotSounding},
        {38, 69, {}},  // no velocity
        {39, 64, kOff72 + "4" + kNotSounding},
        {48, 14, {}},  // a tempo line after the first event
        // What the mistakes do to the notes, and the end of the head:
        // its last chord and pedal are held.
        {34, 63,
         "note 127 on channel 1 struck at bar 1, beat 4 is still sounding after the last line"},
        {45, 64,
         "note 48 on channel 3 struck at bar 2, beat 1 is still sounding after the last line"},
        {46, 64,
         "note 62 on channel 2 struck at bar 2, beat 1 is still sounding after the last line"},
        {47, 63, "pedal on channel 1 pressed at bar 2, beat 1 is still down after the last line"},
        {0, 0, "9 note offs without a sounding note"},
        {0, 0, "3 notes still sounding after the last line"},
        {0, 0, "1 pedal still down after the last line"},
    };
    test::TempDir dir;
    test::ChildResult r = runCheck(dir, {fixture});
    EXPECT_EQ(r.exitCode, 1);
    std::istringstream lines(r.stdoutBytes);
    std::string line;
    for (const Report& report : expected) {
        ASSERT_TRUE(std::getline(lines, line)) << "no report for line " << report.line;
        std::string where = report.line == 0 ? std::string()
                                             : ":" + std::to_string(report.line) + ":" +
                                                   std::to_string(report.column);
        if (report.message.empty()) {
            EXPECT_EQ(line.rfind(fixture + where + ": ", 0), 0u) << line;
        } else {
            EXPECT_EQ(line, fixture + where + ": " + report.message);
        }
    }
    EXPECT_FALSE(std::getline(lines, line)) << "one report more: " << line;
    EXPECT_TRUE(filesIn(dir).empty());
}

// Runs `mkmid LISTING OUT --no-probe` in `dir`, its input empty (no titles).
int convert(const test::TempDir& dir, const std::string& listing, const std::string& out) {
    return test::runInChild([&] {
               std::string binary = MKMID_BINARY;
               std::vector<std::string> args = {binary, listing, out, "--no-probe"};
               std::vector<char*> argv;
               for (std::string& a : args) {
                   argv.push_back(a.data());
               }
               argv.push_back(nullptr);
               if (::chdir(dir.path.c_str()) == 0 &&
                   std::freopen("/dev/null", "r", stdin) != nullptr &&
                   std::freopen("/dev/null", "w", stdout) != nullptr) {
                   ::execv(MKMID_BINARY, argv.data());
               }
               ::_exit(127);
           })
        .exitCode;
}

// The text with its lines (counted from 1, CR LF ends) replaced.
std::string withLines(const std::string& text,
                      const std::vector<std::pair<int, std::string>>& lines) {
    std::vector<std::string> all;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        all.push_back(line);  // with its CR
    }
    for (const auto& [number, line] : lines) {
        all[static_cast<std::size_t>(number - 1)] = line + "\r";
    }
    std::string out;
    for (const std::string& line : all) {
        out += line + "\n";
    }
    return out;
}

// --fix on the hand-edited copy of the example: the lines that have one
// right reading are mended, in place and reported; what has more than one
// reading stays and is reported as before. A second run finds nothing to
// mend and leaves the file alone; the mended listing converts to the same
// file as the listing with those lines typed right.
TEST(CheckBinary, FixMendsTheLinesThatHaveOneRightReading) {
    const std::string fixture =
        std::string(MKMID_SOURCE_DIR) + "/tests/e2e/fixtures/prelude_edited.txt";
    const std::string edited = test::readFile(fixture).value_or("");
    ASSERT_FALSE(edited.empty());
    test::TempDir dir;
    std::ofstream(dir.file("edited.txt"), std::ios::binary) << edited;
    test::ChildResult r = runCheck(dir, {"--fix", "edited.txt"});
    EXPECT_EQ(r.exitCode, 1);
    const std::string mended = withLines(
        edited,
        {{6, "00000000: fd 48                    tempo  72 bpm"},
         {8, "00000000: fd 4a                    tempo  74 bpm"},
         {15, "00000017: b0 40 7f                          5      1:sus  ped p  down"},
         {16, " 000001b: 90 43 3e                         60      1:note on   67    v62  G4"},
         {18, "00000023: 90 48 32                         90      1:note on   72    v50  C5"},
         {20, "        : 90 4c 32                        120      1:note on   76    v50  E5"},
         {24, "0000003b: 90 48 32                        180      1:note on   72    v50  C5"}});
    EXPECT_EQ(test::readFile(dir.path / "edited.txt").value_or(""), mended);
    const std::string mends =
        "edited.txt:6:37: mended: \"tempo\" moved from column 37 to 36\n"
        "edited.txt:8:14: mended: tempo \"4A\" written \"4a\"\n"
        "edited.txt:15:63: mended: pedal \"P\" written \"p\"\n"
        "edited.txt:16:52: mended: \":note\" moved from column 52 to 53: 1 blank added at the "
        "start\n"
        "edited.txt:18:54: mended: \":note\" moved from column 54 to 53: 1 blank removed at the "
        "start\n"
        "edited.txt:20:46: mended: \":note\" moved from column 46 to 53: the tab in column 1 "
        "became 8 blanks\n"
        "edited.txt:24:71: mended: velocity \" 50\" written \"50\"\n";
    ASSERT_GE(r.stdoutBytes.size(), mends.size());
    EXPECT_EQ(r.stdoutBytes.substr(0, mends.size()), mends);
    // What stays: the reports of the check on the mended listing.
    test::ChildResult remaining = runCheck(dir, {"edited.txt"});
    EXPECT_EQ(r.stdoutBytes.substr(mends.size()), remaining.stdoutBytes);
    EXPECT_EQ(remaining.stdoutBytes.find("shifted"), std::string::npos);
    EXPECT_EQ(remaining.stdoutBytes.find("blank after"), std::string::npos);
    EXPECT_NE(remaining.stdoutBytes.find("more than five digits"), std::string::npos);

    test::ChildResult again = runCheck(dir, {"--fix", "edited.txt"});
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_EQ(again.stdoutBytes, remaining.stdoutBytes);
    EXPECT_EQ(test::readFile(dir.path / "edited.txt").value_or(""), mended);

    const std::string typedRight = withLines(
        mended,
        {{16, "0000001b: 90 43 3e                         60      1:note on   67    v62  G4"},
         {20, "0000002b: 90 4c 32                        120      1:note on   76    v50  E5"}});
    std::ofstream(dir.file("right.txt"), std::ios::binary) << typedRight;
    ASSERT_EQ(convert(dir, "edited.txt", "edited.mid"), 0);
    ASSERT_EQ(convert(dir, "right.txt", "right.mid"), 0);
    EXPECT_EQ(test::readFile(dir.path / "edited.mid"), test::readFile(dir.path / "right.mid"));
    // And the file differs from the one of the listing as it was edited.
    std::ofstream(dir.file("as_edited.txt"), std::ios::binary) << edited;
    ASSERT_EQ(convert(dir, "as_edited.txt", "as_edited.mid"), 0);
    EXPECT_NE(test::readFile(dir.path / "as_edited.mid"), test::readFile(dir.path / "right.mid"));
}

// Without a listing behind it, --fix is a usage fault.
TEST(CheckBinary, FixWithoutAListingIsAUsageFault) {
    test::TempDir dir;
    EXPECT_EQ(runCheck(dir, {"--fix"}).exitCode, 2);
}

// A note on whose first character is lost, which --fix mends, and its note
// off: `count` times over.
std::string shiftedListing(std::size_t count) {
    const std::string pair =
        "000001b: 90 43 3e                        480      1:note on   67    v62  G4\n"
        "0000001f: 80 43 40                        500      1:note off  67    v64  G4\n";
    std::string listing;
    listing.reserve(pair.size() * count);
    for (std::size_t i = 0; i < count; ++i) {
        listing += pair;
    }
    return listing;
}

// `mkmid --check --fix` with the arguments (shell words) in `dir`, its
// standard error collected as well, ended should it wait.
test::CommandResult runFix(const test::TempDir& dir, const std::string& words) {
    return test::runCommand("cd " + dir.path.string() + " && timeout 20 " + MKMID_BINARY +
                            " --check --fix " + words);
}

// What cannot be replaced is neither read nor written: a FIFO (whose open
// would wait for a writer), the standard input as a pipe or a device, a
// device. Exit code 2, the reason on the standard error, nothing mended.
TEST(CheckBinary, FixRefusesAListingItCannotReplace) {
    test::TempDir dir;
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
    std::ofstream(dir.file("t.txt"), std::ios::binary) << shiftedListing(1);
    const std::string why = ": not a regular file (a pipe, FIFO or device); nothing mended\n";
    struct Case {
        std::string words;
        std::string name;
    };
    const Case cases[] = {
        {"fifo 2>&1", "fifo"},
        {"/dev/stdin < /dev/null 2>&1", "/dev/stdin"},
        {"/dev/null 2>&1", "/dev/null"},
    };
    for (const Case& c : cases) {
        test::CommandResult r = runFix(dir, c.words);
        EXPECT_EQ(r.exitCode, 2) << c.words;
        EXPECT_EQ(r.out, "mkmid --check --fix: cannot replace " + c.name + why) << c.words;
    }
    // The standard input a pipe: nothing is read from it nor written into it.
    test::CommandResult piped =
        test::runCommand("cd " + dir.path.string() + " && cat t.txt | timeout 20 " + MKMID_BINARY +
                         " --check --fix /dev/stdin 2>&1");
    EXPECT_EQ(piped.exitCode, 2);
    EXPECT_EQ(piped.out, "mkmid --check --fix: cannot replace /dev/stdin" + why);
    EXPECT_EQ(test::readFile(dir.path / "t.txt"), shiftedListing(1));
}

// Reports that cannot be written, or memory that runs out, leave the
// listing as it was and nothing beside it.
TEST(CheckBinary, FixLeavesTheListingAsItWasWhenItCannotFinish) {
    test::TempDir dir;
    const std::string listing = shiftedListing(1000);
    std::ofstream(dir.file("t.txt"), std::ios::binary) << listing;
    test::CommandResult full = runFix(dir, "t.txt 2>&1 >/dev/full");
    EXPECT_EQ(full.exitCode, 2);
    EXPECT_EQ(full.out, "mkmid --check: cannot write the reports: No space left on device\n");
    EXPECT_EQ(test::readFile(dir.path / "t.txt"), listing);
    EXPECT_EQ(filesIn(dir), std::vector<std::filesystem::path>{"t.txt"});
}

// A listing larger than the memory the run may take: out of memory while it
// is read, or while it is mended. A clear message and exit code 1, no abort.
TEST(CheckBinary, FixOutOfMemoryIsAFailure) {
    if (test::kSanitized) {
        GTEST_SKIP() << "a memory limit does not hold under the sanitizer";
    }
    for (std::size_t pairs : {std::size_t{500000}, std::size_t{250000}}) {
        SCOPED_TRACE(pairs);
        test::TempDir dir;
        const std::string listing = shiftedListing(pairs);
        std::ofstream(dir.file("t.txt"), std::ios::binary) << listing;
        test::CommandResult r =
            test::runCommand("cd " + dir.path.string() + " && (ulimit -v 60000; " + MKMID_BINARY +
                             " --check --fix t.txt 2>&1 >/dev/null)");
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, "mkmid --check --fix: t.txt: out of memory; the listing is as it was\n");
        EXPECT_TRUE(test::readFile(dir.path / "t.txt") == listing);
        EXPECT_EQ(filesIn(dir), std::vector<std::filesystem::path>{"t.txt"});
    }
}

// The reports cannot be written: one line on the standard error with the
// system's reason, exit code 2.
TEST(CheckBinary, AReportThatCannotBeWrittenEndsWith2) {
    const std::string fixture =
        std::string(MKMID_SOURCE_DIR) + "/tests/e2e/fixtures/prelude_edited.txt";
    test::ChildResult r = test::runInChild([&] {
        std::string binary = MKMID_BINARY;
        char check[] = "--check";
        std::string listing = fixture;
        char* argv[] = {binary.data(), check, listing.data(), nullptr};
        ::dup2(STDOUT_FILENO, STDERR_FILENO);  // the standard error is collected
        if (std::freopen("/dev/full", "w", stdout) != nullptr) {
            ::execv(MKMID_BINARY, argv);
        }
        ::_exit(127);
    });
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.stdoutBytes, "mkmid --check: cannot write the reports: No space left on device\n");
}

TEST(CheckBinary, AListingWithoutEventLines) {
    test::TempDir dir;
    std::ofstream(dir.file("empty.txt")) << "; nothing but a comment\n";
    test::ChildResult r = runCheck(dir, {"empty.txt"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.stdoutBytes, "empty.txt: no event lines\n");
}

TEST(CheckBinary, AListingThatDoesNotOpenOrABadOptionEndsWith2) {
    struct Case {
        std::vector<std::string> arguments;
        std::string output;
    };
    const Case cases[] = {
        {{"nothere.txt"}, "nothere.txt: cannot open: No such file or directory\n"},
        {{"."}, ".: cannot open: Is a directory\n"},
        {{""}, ": cannot open: No such file or directory\n"},
        {{kExampleListing, "-tfast"}, "*** Invalid tempo: fast\r\n"},
        {{kExampleListing, "-f2"}, "*** Format must be 0 or 1\r\n"},
        {{kExampleListing, "-r1"}, "*** Unrecognized option <-r1>\r\n"},
        {{}, "Usage:  mkmid --check <input kurl file> <options>\r\n"},
        {{kExampleListing, "out.mid"}, "Usage:  mkmid --check <input kurl file> <options>\r\n"},
        {{kExampleListing, "-f0", "-"}, "Usage:  mkmid --check <input kurl file> <options>\r\n"},
    };
    for (const Case& c : cases) {
        test::TempDir dir;
        test::ChildResult r = runCheck(dir, c.arguments);
        EXPECT_EQ(r.exitCode, 2) << c.output;
        EXPECT_EQ(r.stdoutBytes, c.output);
    }
}

}  // namespace
}  // namespace mkmid

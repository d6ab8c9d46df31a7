// mkmid --strict run as the shipped binary: a listing that --check passes
// converts exactly as without it; one that --check with the same options
// reports on is refused before the prompts, its reports on the standard
// error; the conversion's own ends keep their messages.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "listing_support.h"
#include "test_util.h"

namespace mkmid {
namespace {

// What a run of the binary showed, on each of its outputs.
struct Shown {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs mkmid with the arguments in `dir`, its input from `input` (a file
// of the folder, or /dev/null), its standard error kept apart.
Shown runIn(const test::TempDir& dir, const std::string& arguments,
            const std::string& input = "/dev/null") {
    test::CommandResult r = test::runCommand("cd " + test::quoted(dir.path.string()) +
                                             " && timeout 20 " + test::quoted(MKMID_BINARY) + " " +
                                             arguments + " <" + input + " 2>err.out");
    Shown shown{r.exitCode, r.out, test::readFile(dir.path / "err.out").value_or("?")};
    std::filesystem::remove(dir.path / "err.out");
    return shown;
}

void write(const test::TempDir& dir, const std::string& name, const std::string& bytes) {
    std::ofstream(dir.file(name), std::ios::binary) << bytes;
}

// The song and a program change on channel 17, which --check reports in
// words that depend on the format.
std::string reportedListing() {
    std::vector<std::string> lines = test::songLines();
    lines.push_back(test::eventLine(300, 17, "pgm       3"));
    return test::joinedLines(lines);
}

// Wherever --strict stands, a clean listing gives the same messages, the
// same prompts and the same file as without it, jitter's draws included.
TEST(Strict, ACleanListingConvertsAsWithoutIt) {
    test::TempDir dir;
    write(dir, "song.txt", test::kSong);
    write(dir, "answers.txt", test::kSongAnswers);
    Shown plain = runIn(dir, "--no-probe song.txt song.mid -v9 -e5", "answers.txt");
    ASSERT_EQ(plain.exitCode, 0) << plain.out;
    ASSERT_EQ(plain.out, test::titlePrompts(2) + test::trackPrompts(2) + "song.mid written\r\n");
    std::string expected = test::readFile(dir.path / "song.mid").value_or("");
    ASSERT_NE(expected, "");
    for (const char* arguments : {"--strict --no-probe song.txt song.mid -v9 -e5",
                                  "--no-probe song.txt --strict song.mid -v9 -e5",
                                  "--no-probe song.txt song.mid -v9 -e5 --strict"}) {
        SCOPED_TRACE(arguments);
        std::filesystem::remove(dir.path / "song.mid");
        Shown strict = runIn(dir, arguments, "answers.txt");
        EXPECT_EQ(strict.exitCode, 0);
        EXPECT_EQ(strict.out, plain.out);
        EXPECT_EQ(strict.err, "");
        EXPECT_EQ(test::hexOf(test::readFile(dir.path / "song.mid").value_or("")),
                  test::hexOf(expected));
    }
}

// The reports are those of --check with the same options, the output file
// is left as it was, and nothing is asked.
TEST(Strict, AReportedListingIsRefusedBeforeThePrompts) {
    test::TempDir dir;
    write(dir, "song.txt", reportedListing());
    write(dir, "answers.txt", test::kSongAnswers);
    for (const char* options : {"", "-f0", "-t90 --grid", "-v9 -e5"}) {
        SCOPED_TRACE(options);
        write(dir, "song.mid", "earlier");
        Shown check = runIn(dir, "--check song.txt " + std::string(options));
        ASSERT_EQ(check.exitCode, 1);
        ASSERT_NE(check.out, "");
        Shown strict = runIn(dir, "--no-probe --strict song.txt song.mid " + std::string(options),
                             "answers.txt");
        EXPECT_EQ(strict.exitCode, 1);
        EXPECT_EQ(strict.out, "");
        EXPECT_EQ(strict.err, check.out + "song.mid not written: 1 report (--strict)\n");
        EXPECT_EQ(test::readFile(dir.path / "song.mid"), "earlier");
    }
}

// A listing is read once: one that comes through a FIFO is converted, and
// one that the check reports on is refused with the reports, not left
// waiting for a second writer.
TEST(Strict, AListingThroughAFifoIsReadOnce) {
    struct {
        std::string listing;
        int exitCode;
        bool written;
    } cases[] = {{test::kSong, 0, true}, {reportedListing(), 1, false}};
    for (const auto& c : cases) {
        test::TempDir dir;
        write(dir, "source.txt", c.listing);
        ASSERT_EQ(::mkfifo(dir.file("song.txt").c_str(), 0600), 0);
        test::CommandResult r = test::runCommand(
            "cd " + test::quoted(dir.path.string()) + " && { cat source.txt > song.txt & } && " +
            "timeout 20 " + test::quoted(MKMID_BINARY) +
            " --strict --no-probe song.txt song.mid </dev/null 2>/dev/null");
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_EQ(std::filesystem::exists(dir.path / "song.mid"), c.written);
    }
}

// Where the conversion stops by itself, it says so as it always does; the
// check's reports, when it made any, come first on the standard error.
TEST(Strict, TheConversionsOwnEndsKeepTheirMessages) {
    test::TempDir dir;
    write(dir, "song.txt", test::kSong);
    write(dir, "empty.txt", "; no event lines\r\n");
    ASSERT_EQ(::mkdir(dir.file("folder.mid").c_str(), 0755), 0);
    struct {
        const char* arguments;
        int exitCode;
        std::string out;
        std::string err;
    } cases[] = {
        {"missing.txt song.mid", 1, "Error opening file - missing.txt\r\n", ""},
        {"empty.txt song.mid", 1, "*** No MIDI events to convert\r\n",
         "empty.txt: no event lines\n"},
        {"song.txt folder.mid", 1, "Error writing file\r\n", ""},
        {"song.txt song.txt", 1, "*** Output file is the input file\r\n", ""},
        {"song.txt song.mid -f2", 2, "*** Format must be 0 or 1\r\n", ""},
        {"song.txt", 2, "Output file not specified\r\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        Shown strict = runIn(dir, "--no-probe --strict " + std::string(c.arguments));
        EXPECT_EQ(strict.exitCode, c.exitCode);
        EXPECT_EQ(strict.out, c.out);
        EXPECT_EQ(strict.err, c.err);
    }
    EXPECT_FALSE(std::filesystem::exists(dir.path / "song.mid"));
}

// The check fails on any report by itself and the picture shows them:
// both take --strict and change nothing.
TEST(Strict, TheCheckAndThePictureTakeItAndChangeNothing) {
    test::TempDir dir;
    write(dir, "song.txt", reportedListing());
    Shown check = runIn(dir, "--check song.txt");
    Shown strictCheck = runIn(dir, "--check --strict song.txt");
    EXPECT_EQ(strictCheck.exitCode, check.exitCode);
    EXPECT_EQ(strictCheck.out, check.out);
    Shown roll = runIn(dir, "--roll song.txt plain.svg");
    Shown strictRoll = runIn(dir, "--roll song.txt strict.svg --strict");
    EXPECT_EQ(roll.exitCode, 0);
    EXPECT_EQ(strictRoll.exitCode, 0);
    EXPECT_EQ(test::readFile(dir.path / "strict.svg"), test::readFile(dir.path / "plain.svg"));
}

}  // namespace
}  // namespace mkmid

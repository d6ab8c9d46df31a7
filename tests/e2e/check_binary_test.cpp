// mkmid --check run as the shipped binary: no probe, no prompt, no file;
// the reports of a listing with one fault of each kind, and the exit codes.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "test_util.h"

namespace mkmid {
namespace {

const std::string kExampleListing = std::string(MKMID_SOURCE_DIR) + "/examples/prelude.txt";

// Runs `mkmid --check` with the arguments in `dir`, its input empty.
test::ChildResult runCheck(const test::TempDir& dir, std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {MKMID_BINARY, "--check"});
    return test::runInChild([&] {
        std::vector<char*> argv;
        for (std::string& argument : arguments) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        if (::chdir(dir.path.c_str()) == 0 && std::freopen("/dev/null", "r", stdin) != nullptr) {
            ::execv(MKMID_BINARY, argv.data());
        }
        ::_exit(127);
    });
}

std::vector<std::filesystem::path> filesIn(const test::TempDir& dir) {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path)) {
        files.push_back(entry.path().filename());
    }
    return files;
}

// Event lines in the listing's columns: time 41-45, channel 51-52, kind
// 54-57, on/off 59-60, note 63-65, velocity behind the "v" of column 70.
std::string eventLine(const std::string& time, const std::string& channel,
                      const std::string& rest) {
    return std::string(40, ' ') + time + "     " + channel + ":" + rest;
}

TEST(CheckBinary, TheExampleIsCleanAndNothingElseHappens) {
    test::TempDir dir;
    test::ChildResult r = runCheck(dir, {kExampleListing, "-f0"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.stdoutBytes, "");
    EXPECT_TRUE(filesIn(dir).empty());
}

TEST(CheckBinary, ReportsOneFaultOfEachKindWithItsLineNumber) {
    test::TempDir dir;
    std::ofstream listing(dir.file("song.txt"), std::ios::binary);
    listing << "; song.txt\r\n"
            << "00000000: fd 05                    tempo   5 bpm\r\n"
            << eventLine("  480", " 1", "note on   60    v64") << "\r\n"
            << "00000003: fd 50                    tempo  80 bpm\r\n"
            << eventLine("  300", "17", "note on  200    v128") << "\r\n"
            << eventLine("  500", " 2", "ctl ") << "\n"
            << eventLine("600  ", " 2", "pgm    0") << "\r"
            << eventLine("  700", " 2", "note on   62") << "\r\n";
    for (int i = 0; i < 8192; ++i) {
        listing << eventLine("  800", " 3", "note off  60    v64") << "\r\n";
    }
    listing.close();
    test::ChildResult r = runCheck(dir, {"song.txt"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.stdoutBytes,
              "song.txt:2: tempo \"05\" is 5, outside 10..1000: ignored\n"
              "song.txt:4: tempo \"50\" after the first event with a time above 0: ignored\n"
              "song.txt:5: time \"  300\" runs backwards: moved just after the previous event\n"
              "song.txt:5: channel \"17\" is outside 1..16: goes to the track of channel 1, "
              "played on channel 1\n"
              "song.txt:5: note \"200\" is outside 0..127: note 127\n"
              "song.txt:5: velocity \"128\" has more than two digits: velocity 12\n"
              "song.txt:6: kind \"ctl \" is not note, pgm or sus: line skipped\n"
              "song.txt:7: time \"600  \" does not parse: read as 0, moved just after the "
              "previous event\n"
              "song.txt:7: program \"0\" is outside 1..128: program 1\n"
              "song.txt:8: note on without a velocity (no \"v\" in columns 69 to 79): velocity 0, "
              "heard as a note off\n"
              "song.txt: Channel 3: oldest 1 of 8192 events dropped\n");
    EXPECT_EQ(filesIn(dir), std::vector<std::filesystem::path>{"song.txt"});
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

// The listing and the answers file are one pair, written whole or not at
// all: when creating, writing, closing or renaming either fails, neither is
// left behind, earlier files of those names stay as they were, no new file
// is left over, and the run ends with exit 1 and a message naming the file
// and the system's reason. The MIDI file, the listing and the answers are
// three different files in every spelling of their names.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "listing_support.h"
#include "mklist_support.h"

namespace mkmid {
namespace {

using test::Call;

const std::string kSongHex =
    "4D 54 68 64 00 00 00 06 00 00 00 01 00 60 4D 54 72 6B 00 00 00 1B 00 FF 03 04 44 65 6D 6F "
    "00 FF 51 03 07 A1 00 00 90 3C 40 10 80 3C 40 00 FF 2F 00";

struct Fixture {
    test::TempDir dir;
    Fixture() {
        std::ofstream(dir.file("song.mid"), std::ios::binary) << test::bytesFromHex(kSongHex);
        std::ofstream(dir.file("song.txt")) << "old listing";
        std::ofstream(dir.file("song.answers")) << "old answers";
    }
    std::set<std::string> names() const {
        std::set<std::string> all;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path)) {
            all.insert(entry.path().filename().string());
        }
        return all;
    }
};

struct Fault {
    const char* name;
    std::function<void(test::MklistOs&)> inject;
    const char* file;     // the file the message names
    const char* message;  // behind "FILE: "
};

// Makes the calls of the rows fail.
template <typename... Rows>
std::function<void(test::MklistOs&)> failing(Rows... rows) {
    std::vector<test::Fault> faults = {test::Fault(rows)...};
    return [faults](test::MklistOs& os) { os.faults = faults; };
}

// A failing case names itself by its name.
void PrintTo(const Fault& c, std::ostream* out) {
    *out << c.name;
}

class FailingOutput : public testing::TestWithParam<Fault> {};

TEST_P(FailingOutput, LeavesBothFilesAsTheyWere) {
    const Fault& f = GetParam();
    Fixture fx;
    test::MklistOs os;
    f.inject(os);
    mklist::RunResult result =
        mklist::runMklist(os, {fx.dir.file("song.mid"), fx.dir.file("song.txt")});
    EXPECT_EQ(result.status, mklist::kFailed);
    EXPECT_EQ(os.stderrBytes, fx.dir.file(f.file) + ": " + f.message + "\n");
    EXPECT_EQ(os.stdoutBytes, "");
    EXPECT_EQ(test::readFile(fx.dir.path / "song.txt"), "old listing");
    EXPECT_EQ(test::readFile(fx.dir.path / "song.answers"), "old answers");
    EXPECT_EQ(fx.names(), (std::set<std::string>{"song.mid", "song.txt", "song.answers"}));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FailingOutput,
    testing::Values(
        Fault{"listingWrite", failing(test::Fault{.call = Call::write, .error = -ENOSPC}),
              "song.txt", "cannot write: No space left on device"},
        Fault{"answersWrite", failing(test::Fault{.call = Call::write, .nth = 2, .error = -ENOSPC}),
              "song.answers", "cannot write: No space left on device"},
        Fault{"shortWrites",
              failing(test::Fault{.call = Call::write, .onward = true, .shortBy = 1 << 20}),
              "song.txt", "cannot write: Input/output error"},
        Fault{"close", failing(test::Fault{.call = Call::close, .error = -EIO, .onward = true}),
              "song.txt", "cannot write: Input/output error"},
        Fault{"create",
              failing(test::Fault{.call = Call::create, .error = -EACCES, .onward = true},
                      test::Fault{.call = Call::createNew, .error = -EACCES, .onward = true},
                      test::Fault{.call = Call::openExisting, .error = -EACCES, .onward = true}),
              "song.txt", "cannot write: cannot write it in place: Permission denied"},
        Fault{"rename", failing(test::Fault{.call = Call::rename, .error = -EXDEV, .onward = true}),
              "song.txt",
              "cannot write: cannot give the new file its name: Invalid cross-device "
              "link"}),
    [](const testing::TestParamInfo<Fault>& info) { return std::string(info.param.name); });

TEST(Outputs, WrittenWholeReplaceEarlierFiles) {
    Fixture fx;
    test::MklistRun run = test::runMklistHere({fx.dir.file("song.mid"), fx.dir.file("song.txt")});
    EXPECT_EQ(run.result.status, mklist::kClean);
    EXPECT_EQ(test::readFile(fx.dir.path / "song.answers"), "Demo\n\n");
    EXPECT_NE(test::readFile(fx.dir.path / "song.txt"), "old listing");
    EXPECT_EQ(run.out, "mkmid " + fx.dir.file("song.txt") + " " + fx.dir.file("song.new.mid") +
                           " -f0 --no-probe < " + fx.dir.file("song.answers") + "\n");
    EXPECT_EQ(fx.names(), (std::set<std::string>{"song.mid", "song.txt", "song.answers"}));
}

// Each step of either file failing, with and without earlier files: the
// listing's calls before the answers' (the first close is the MIDI file's);
// a commit renames each earlier file aside, then the new one into place, so
// without earlier files there are two renames, not four.
TEST(Outputs, APairIsCommittedWholeOrNotAtAll) {
    const test::Fault kSteps[] = {
        {Call::createNew, 1, -ENOSPC}, {Call::createNew, 2, -ENOSPC}, {Call::write, 1, -ENOSPC},
        {Call::write, 2, -EDQUOT},     {Call::close, 2, -EIO},        {Call::close, 3, -EIO},
        {Call::rename, 1, -EBUSY},     {Call::rename, 2, -EBUSY},     {Call::rename, 3, -EBUSY},
        {Call::rename, 4, -EBUSY},
    };
    for (bool earlier : {true, false}) {
        for (const test::Fault& step : kSteps) {
            if (!earlier && step.call == Call::rename && step.nth > 2) {
                continue;
            }
            SCOPED_TRACE(std::to_string(static_cast<int>(step.call)) + " #" +
                         std::to_string(step.nth) + (earlier ? " over earlier files" : ""));
            Fixture fx;
            std::set<std::string> before = {"song.mid"};
            if (earlier) {
                before.insert({"song.txt", "song.answers"});
            } else {
                std::filesystem::remove(fx.dir.path / "song.txt");
                std::filesystem::remove(fx.dir.path / "song.answers");
            }
            test::MklistOs os;
            os.faults = {step};
            mklist::RunResult result =
                mklist::runMklist(os, {fx.dir.file("song.mid"), fx.dir.file("song.txt")});
            EXPECT_EQ(result.status, mklist::kFailed);
            EXPECT_NE(os.stderrBytes.find(std::strerror(-step.error)), std::string::npos)
                << os.stderrBytes;
            EXPECT_EQ(fx.names(), before);
            if (earlier) {
                EXPECT_EQ(test::readFile(fx.dir.path / "song.txt"), "old listing");
                EXPECT_EQ(test::readFile(fx.dir.path / "song.answers"), "old answers");
            }
        }
    }
}

// A folder that takes no new file: both files are written in place, the
// listing first; when the answers then fail, the listing gets its earlier
// bytes back.
TEST(Outputs, APairWrittenInPlaceIsPutBackWhole) {
    const test::Fault kSteps[] = {
        {Call::lockFile, 1, -EWOULDBLOCK},
        {Call::lockFile, 2, -EINTR},
        {Call::write, 1, -ENOSPC},
        {Call::write, 2, -EIO},
    };
    for (const test::Fault& step : kSteps) {
        SCOPED_TRACE(std::to_string(static_cast<int>(step.call)) + " #" + std::to_string(step.nth));
        Fixture fx;
        test::MklistOs os;
        os.faults = {step, {.call = Call::createNew, .error = -EACCES, .onward = true}};
        mklist::RunResult result =
            mklist::runMklist(os, {fx.dir.file("song.mid"), fx.dir.file("song.txt")});
        EXPECT_EQ(result.status, mklist::kFailed);
        EXPECT_NE(os.stderrBytes.find("cannot write it in place: " +
                                      std::string(std::strerror(-step.error))),
                  std::string::npos)
            << os.stderrBytes;
        EXPECT_EQ(test::readFile(fx.dir.path / "song.txt"), "old listing");
        EXPECT_EQ(test::readFile(fx.dir.path / "song.answers"), "old answers");
        EXPECT_EQ(fx.names(), (std::set<std::string>{"song.mid", "song.txt", "song.answers"}));
    }
}

// Any two names of one file, new or existing, through links that dangle or
// not, a folder spelled two ways: refused before anything is written.
TEST(Outputs, AreThreeFilesInEverySpelling) {
    Fixture fx;
    namespace fs = std::filesystem;
    fs::create_symlink(fx.dir.file("song.mid"), fx.dir.file("link.txt"));
    fs::create_symlink(fx.dir.file("new.txt"), fx.dir.file("dangling.answers"));
    fs::create_directory(fx.dir.path / "sub");
    std::string song = fx.dir.file("song.mid");
    std::string dir = fx.dir.path.string();
    struct Case {
        std::vector<std::string> args;
        std::string refused;  // the name the message gives
        std::string why;
    };
    const std::string kSong = ": is the MIDI file itself: nothing written\n";
    const std::string kListing = ": is the listing itself: nothing written\n";
    for (const Case& c : {
             Case{{song, song}, song, kSong},
             Case{{song, dir + "/x.txt", song}, song, kSong},
             Case{{song, dir + "/link.txt"}, dir + "/link.txt", kSong},
             Case{{song, dir + "/sub/../song.mid"}, dir + "/sub/../song.mid", kSong},
             Case{{song, dir + "/x.txt", dir + "/x.txt"}, dir + "/x.txt", kListing},
             Case{{song, dir + "/x.txt", dir + "/./x.txt"}, dir + "/./x.txt", kListing},
             Case{{song, dir + "/new.txt", dir + "/dangling.answers"},
                  dir + "/dangling.answers",
                  kListing},
             Case{{song, dir + "/sub/../new.txt", dir + "/dangling.answers"},
                  dir + "/dangling.answers",
                  kListing},
         }) {
        SCOPED_TRACE(c.args.back());
        test::MklistRun run = test::runMklistHere(c.args);
        EXPECT_EQ(run.result.status, mklist::kFailed);
        EXPECT_EQ(run.reports, c.refused + c.why);
        EXPECT_EQ(run.out, "");
    }
    EXPECT_EQ(test::hexOf(*test::readFile(song)), test::hexOf(test::bytesFromHex(kSongHex)));
    EXPECT_EQ(fx.names(), (std::set<std::string>{"song.mid", "song.txt", "song.answers", "link.txt",
                                                 "dangling.answers", "sub"}));
}

// With --strict any report is a failure: the reports as usual, nothing
// written, to files or to the standard output; a file without reports is
// written all the same.
TEST(Outputs, StrictWritesNothingWhenAnythingIsReported) {
    const std::string kBent =
        "4D 54 68 64 00 00 00 06 00 00 00 01 00 60 4D 54 72 6B 00 00 00 17 00 FF 51 03 07 A1 00 00 "
        "90 3C 40 00 E0 00 50 10 80 3C 40 00 FF 2F 00";
    for (bool toFiles : {true, false}) {
        SCOPED_TRACE(toFiles ? "files" : "standard output");
        Fixture fx;
        std::ofstream(fx.dir.file("bent.mid"), std::ios::binary) << test::bytesFromHex(kBent);
        std::vector<std::string> args = {"--plain", "--strict", fx.dir.file("bent.mid")};
        if (toFiles) {
            args.push_back(fx.dir.file("bent.txt"));
        }
        test::MklistRun strict = test::runMklistHere(args);
        EXPECT_EQ(strict.result.status, mklist::kFailed);
        EXPECT_EQ(strict.reports,
                  fx.dir.file("bent.mid") + ": pitch bend on channel 1: 1 left out\n");
        EXPECT_EQ(strict.out, "");
        args.erase(args.begin() + 1);
        test::MklistRun lenient = test::runMklistHere(args);
        EXPECT_EQ(lenient.result.status, mklist::kClean);
        EXPECT_EQ(lenient.reports, strict.reports);
        EXPECT_NE(lenient.out, "");
        args[1] = fx.dir.file("song.mid");
        args.insert(args.begin() + 1, "--strict");
        EXPECT_EQ(test::runMklistHere(args).result.status, mklist::kClean);
    }
}

}  // namespace
}  // namespace mkmid

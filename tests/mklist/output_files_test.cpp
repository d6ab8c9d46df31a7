// The listing and the answers file are one pair, written whole or not at
// all: when creating, writing, closing or renaming either fails, neither is
// left behind, earlier files of those names stay as they were, no new file
// is left over, and the run ends with exit 1 and a message naming the file
// and the system's reason. The MIDI file, the listing and the answers are
// three different files in every spelling of their names.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <new>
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
              "song.answers", "cannot write: cannot write it in place: Permission denied"},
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
// listing's calls before the answers', then the commit's record's (the first
// close is the MIDI file's, the next two let go of the folder's lock as each
// new file is made). A commit writes its record, keeps each earlier file by a
// second name (a link), renames the new ones into place and syncs the
// folder after each of these three steps; a failure after the renames puts
// the earlier files back.
TEST(Outputs, APairIsCommittedWholeOrNotAtAll) {
    const test::Fault kSteps[] = {
        {Call::createNew, 1, -ENOSPC}, {Call::createNew, 2, -ENOSPC}, {Call::createNew, 3, -ENOSPC},
        {Call::write, 1, -ENOSPC},     {Call::write, 2, -EDQUOT},     {Call::write, 3, -ENOSPC},
        {Call::syncFile, 1, -EIO},     {Call::syncFile, 2, -EROFS},   {Call::syncFile, 3, -EIO},
        {Call::close, 4, -EIO},        {Call::close, 5, -EIO},        {Call::close, 6, -EIO},
        {Call::syncFolder, 1, -EIO},   {Call::syncFolder, 2, -EIO},   {Call::syncFolder, 3, -EIO},
        {Call::link, 1, -EMLINK},      {Call::link, 2, -EPERM},       {Call::rename, 1, -EBUSY},
        {Call::rename, 2, -EBUSY},
    };
    for (bool earlier : {true, false}) {
        for (const test::Fault& step : kSteps) {
            if (!earlier && step.call == Call::link) {
                continue;  // no earlier file to keep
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

// A folder that takes no new file: both files are locked (the answers
// first, in the order of their names: the first two locks are the folder's),
// room is made in both, then both are written in place, the listing first;
// when the answers then fail, the listing gets its earlier bytes back.
TEST(Outputs, APairWrittenInPlaceIsPutBackWhole) {
    const test::Fault kSteps[] = {
        {Call::lockFile, 3, -EWOULDBLOCK}, {Call::lockFile, 4, -EINTR},
        {Call::reserveSpace, 1, -EFBIG},   {Call::reserveSpace, 2, -ENOSPC},
        {Call::write, 1, -ENOSPC},         {Call::write, 2, -EIO},
        {Call::syncFile, 1, -EIO},         {Call::syncFile, 2, -EIO},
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

// Both files written in place are locked (and room made in each) before
// either is written, so that two runs into one pair take turns over the
// pair (the first two locks are the folder's, taken as each file is opened).
TEST(Outputs, APairWrittenInPlaceIsLockedAsOneBeforeItsFirstByte) {
    Fixture fx;
    test::MklistOs os;
    os.faults = {{.call = Call::createNew, .error = -EACCES, .onward = true}};
    mklist::RunResult result =
        mklist::runMklist(os, {fx.dir.file("song.mid"), fx.dir.file("song.txt")});
    EXPECT_EQ(result.status, mklist::kClean);
    auto firstWrite = std::find(os.fileCalls.begin(), os.fileCalls.end(), "write");
    EXPECT_EQ(std::vector<std::string>(os.fileCalls.begin(), firstWrite),
              (std::vector<std::string>{"lock", "lock", "lock", "reserve", "lock", "reserve",
                                        "reserve"}));
}

// Earlier bytes that cannot be written back are kept in a new file of the
// temporary folder, and the message says where: an earlier file is never
// lost with a message that nothing was written.
TEST(Outputs, EarlierBytesThatCannotGoBackAreKeptInANamedFile) {
    Fixture fx;
    test::TempDir temporary;
    ::setenv("TMPDIR", temporary.path.c_str(), 1);
    test::MklistOs os;
    os.faults = {{.call = Call::createNew, .nth = 1, .error = -EACCES},
                 {.call = Call::createNew, .nth = 2, .error = -EACCES},
                 {.call = Call::write, .nth = 2, .error = -ENOSPC},  // the answers
                 {.call = Call::write, .nth = 3, .error = -EIO}};    // the answers put back
    mklist::RunResult result =
        mklist::runMklist(os, {fx.dir.file("song.mid"), fx.dir.file("song.txt")});
    ::unsetenv("TMPDIR");
    EXPECT_EQ(result.status, mklist::kFailed);
    std::vector<std::filesystem::path> kept;
    for (const auto& entry : std::filesystem::directory_iterator(temporary.path)) {
        kept.push_back(entry.path());
    }
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(test::readFile(kept[0]), "old answers");
    EXPECT_EQ(os.stderrBytes, fx.dir.file("song.answers") +
                                  ": cannot write: cannot write it in place: No space left on "
                                  "device; the earlier " +
                                  fx.dir.file("song.answers") +
                                  " could not be put back: its bytes are in " + kept[0].string() +
                                  "\n");
    EXPECT_EQ(os.stdoutBytes, "");
    EXPECT_EQ(test::readFile(fx.dir.path / "song.txt"), "old listing");  // put back
}

// Memory that runs out while the pair is written: a message, exit 1, the
// earlier files as they were and no new file left (the names the signal
// handler removes are its own copies, not the unwound strings).
TEST(Outputs, MemoryThatRunsOutWhileThePairIsWrittenLeavesTheEarlierPair) {
    struct ExhaustedOs : test::MklistOs {
        long write(int handle, const void* buffer, std::size_t count) override {
            if (handle > platform::kStdError) {
                throw std::bad_alloc();
            }
            return MklistOs::write(handle, buffer, count);
        }
    };
    Fixture fx;
    ExhaustedOs os;
    mklist::RunResult result =
        mklist::runMklist(os, {fx.dir.file("song.mid"), fx.dir.file("song.txt")});
    EXPECT_EQ(result.status, mklist::kFailed);
    EXPECT_EQ(os.stderrBytes,
              fx.dir.file("song.txt") + ": cannot write: out of memory: nothing written\n");
    EXPECT_EQ(test::readFile(fx.dir.path / "song.txt"), "old listing");
    EXPECT_EQ(fx.names(), (std::set<std::string>{"song.mid", "song.txt", "song.answers"}));
}

// The rebuild command is written once the pair is committed and with no
// signal held, so that a write blocked on a full pipe still ends with one.
TEST(Outputs, TheRebuildCommandIsWrittenAfterTheCommitWithNoSignalHeld) {
    struct WatchingOs : test::MklistOs {
        std::vector<bool> heldAtCommand;
        std::string listingAtCommand;
        std::string listingPath;
        long write(int handle, const void* buffer, std::size_t count) override {
            if (handle == platform::kStdOutput) {
                sigset_t mask;
                sigprocmask(SIG_BLOCK, nullptr, &mask);
                heldAtCommand.push_back(sigismember(&mask, SIGINT) == 1 ||
                                        sigismember(&mask, SIGTERM) == 1);
                listingAtCommand = test::readFile(listingPath).value_or("");
            }
            return MklistOs::write(handle, buffer, count);
        }
    };
    Fixture fx;
    WatchingOs os;
    os.listingPath = fx.dir.file("song.txt");
    mklist::RunResult result =
        mklist::runMklist(os, {fx.dir.file("song.mid"), fx.dir.file("song.txt")});
    EXPECT_EQ(result.status, mklist::kClean);
    EXPECT_EQ(os.heldAtCommand, std::vector<bool>{false});
    EXPECT_EQ(os.listingAtCommand.rfind("; " + fx.dir.file("song.mid") + " - listing", 0), 0u);
    EXPECT_EQ(fx.names(), (std::set<std::string>{"song.mid", "song.txt", "song.answers"}));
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

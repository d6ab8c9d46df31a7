// The listing and the answers file are written whole or not at all: when
// creating, writing, closing or renaming either fails, neither is left
// behind, earlier files of those names stay as they were, no new file is
// left over, and the run ends with exit 2 and a message naming the file. And
// neither output ever replaces the MIDI file itself.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>

#include "listing_support.h"
#include "mklist_support.h"

namespace mkmid {
namespace {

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
    testing::Values(Fault{"listingWrite", [](test::MklistOs& os) { os.failFileWriteNumber = 1; },
                          "song.txt", "cannot write: No space left on device"},
                    Fault{"answersWrite", [](test::MklistOs& os) { os.failFileWriteNumber = 2; },
                          "song.answers", "cannot write: No space left on device"},
                    Fault{"shortWrites", [](test::MklistOs& os) { os.shortWriteBy = 1 << 20; },
                          "song.txt", "cannot write: Input/output error"},
                    Fault{"close", [](test::MklistOs& os) { os.failClose = -EIO; }, "song.txt",
                          "cannot write: Input/output error"},
                    Fault{"create",
                          [](test::MklistOs& os) {
                              os.failCreate = -EACCES;
                              os.failCreateNew = -EACCES;
                          },
                          "song.txt", "cannot write: cannot write it in place"},
                    Fault{"rename", [](test::MklistOs& os) { os.failRename = -EXDEV; }, "song.txt",
                          "cannot write: cannot give the new file its name"}),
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

TEST(Outputs, NeverReplaceTheMidiFile) {
    Fixture fx;
    std::filesystem::create_symlink(fx.dir.file("song.mid"), fx.dir.file("link.txt"));
    std::string song = fx.dir.file("song.mid");
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{song, song},
          {song, fx.dir.file("x.txt"), song},
          {song, fx.dir.file("link.txt")},
          {song, fx.dir.file("x.txt"), fx.dir.file("x.txt")}}) {
        test::MklistRun run = test::runMklistHere(args);
        EXPECT_EQ(run.result.status, mklist::kFailed);
        EXPECT_NE(run.reports.find("itself: nothing written"), std::string::npos) << run.reports;
    }
    EXPECT_EQ(test::hexOf(*test::readFile(song)), test::hexOf(test::bytesFromHex(kSongHex)));
    EXPECT_FALSE(std::filesystem::exists(fx.dir.path / "x.txt"));
}

}  // namespace
}  // namespace mkmid

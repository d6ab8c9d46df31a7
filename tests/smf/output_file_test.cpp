// File output replaces a regular file only with a whole new file: the new
// file is made beside the output under a name of its own and renamed over
// it. Links, devices, permission bits and directories that take no new file
// are handled as a user expects.

#include "smf/output_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "smf/midi_file.h"
#include "smf_support.h"

namespace mkmid::smf {
namespace {

using testing::StoreFixture;

// The host's calls; records the names of the new files and can report the
// first names as taken.
struct NamingOs : test::CapturingOs {
    // Holds each name asked for, refused ones included, in the order of the calls.
    std::vector<std::string> newNames;
    int takenNames = 0;
    int createNew(const std::string& path) override {
        newNames.push_back(path);
        // The name is recorded first, so the size already counts this call: with takenNames 2 the
        // first two calls are refused and the third reaches the real createNew. Errors are
        // negative errno values, as from the host.
        if (static_cast<int>(newNames.size()) <= takenNames) {
            return -EEXIST;
        }
        return CapturingOs::createNew(path);
    }
};

// A run-time on the recording host, with a store of one note and a directory for the output. The
// destructor's body runs before any member is destroyed, so the run-time is still there when the
// store gives back its memory.
struct OutputRun {
    NamingOs os;
    test::ScriptedConsole console;
    platform::VirtualClock clock;
    runtime::Runtime rt;
    EventStore store;
    test::TempDir dir;
    OutputRun() {
        runtime::startRuntime(rt, os, console, clock);
        initEventStore(store);
        // A channel has to be selected before the event is appended.
        selectChannel(rt, store, 1);
        appendEvent(rt, store, testing::record(kind::kNoteOn, 0, 60, 100, 0));
    }
    ~OutputRun() { releaseEventStore(rt, store); }
    // Format 0 at tempo 120 gives 37 bytes: 14 for the header chunk, 8 for the track's header, 7
    // for the tempo, 4 for the note and 4 for End of Track.
    WriteResult write(const std::string& name) { return writeMidiFile(rt, store, name, 0, 120); }
    std::string path(const std::string& name) const { return (dir.path / name).string(); }
    std::vector<std::string> names() const {
        std::vector<std::string> all;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path)) {
            all.push_back(entry.path().filename().string());
        }
        // A directory is listed in no fixed order, so the names are sorted to be compared. A new
        // file left behind under its own name would show up here.
        std::sort(all.begin(), all.end());
        return all;
    }
};

// The file the one note gives in format 0.
constexpr std::size_t kNoteFileSize = 14 + 8 + 7 + 4 + 4;

// Gives the permission, set-id and sticky bits, or 0 when the file can't be examined; a link is
// followed to its target.
unsigned modeOf(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0u;
}

void writeText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

TEST(OutputFile, NewFileIsMadeBesideTheOutputUnderANameOfItsOwn) {
    OutputRun run;
    run.os.takenNames = 2;  // the first two names drawn are taken
    EXPECT_EQ(run.write(run.path("song.mid")), WriteResult::written);
    ASSERT_EQ(run.os.newNames.size(), 3u);
    // The directory becomes part of a pattern, so each special character in it gets a backslash: a
    // dot in the path must match only a dot.
    std::regex shape(
        std::regex_replace(run.dir.path.string(), std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") +
        R"(/\.song\.mid\.mkmid-[A-Za-z0-9]{6})");
    for (const std::string& name : run.os.newNames) {
        EXPECT_TRUE(std::regex_match(name, shape)) << name;
    }
    // A refused name must not simply be tried again.
    EXPECT_NE(run.os.newNames[0], run.os.newNames[2]);
    EXPECT_EQ(run.names(), std::vector<std::string>{"song.mid"});
    EXPECT_EQ(std::filesystem::file_size(run.path("song.mid")), kNoteFileSize);
}

TEST(OutputFile, ReplacedFileKeepsItsPermissionBitsAndANewOneFollowsTheUmask) {
    // The umask belongs to the whole process, so the old one is put back after the block for the
    // tests that follow.
    mode_t saved = ::umask(027);
    {
        OutputRun run;
        writeText(run.path("kept.mid"), "earlier");
        // The umask 027 would turn 0604 into 0600, so the bits survive only if they are set on the
        // new file explicitly. A file without a predecessor gets 0666 less 027, which is 0640.
        ASSERT_EQ(::chmod(run.path("kept.mid").c_str(), 0604), 0);
        EXPECT_EQ(run.write(run.path("kept.mid")), WriteResult::written);
        EXPECT_EQ(modeOf(run.path("kept.mid")), 0604u);
        EXPECT_EQ(run.write(run.path("new.mid")), WriteResult::written);
        EXPECT_EQ(modeOf(run.path("new.mid")), 0640u);
    }
    ::umask(saved);
}

TEST(OutputFile, ALinkStaysALinkAndItsTargetIsReplaced) {
    OutputRun run;
    std::filesystem::create_directory(run.dir.path / "real");
    writeText(run.path("real/target.mid"), "earlier");
    // The target is relative to the link's directory, so the writer has to resolve it from there.
    std::filesystem::create_symlink("real/target.mid", run.dir.path / "link.mid");
    EXPECT_EQ(run.write(run.path("link.mid")), WriteResult::written);
    EXPECT_TRUE(std::filesystem::is_symlink(run.dir.path / "link.mid"));
    EXPECT_EQ(std::filesystem::read_symlink(run.dir.path / "link.mid"), "real/target.mid");
    EXPECT_EQ(std::filesystem::file_size(run.path("real/target.mid")), kNoteFileSize);
    EXPECT_EQ(run.names(), (std::vector<std::string>{"link.mid", "real"}));
    EXPECT_TRUE(std::filesystem::is_regular_file(run.path("real/target.mid")));
    // A single entry shows that no new file was left beside the target either.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(run.dir.path / "real"),
                            std::filesystem::directory_iterator()),
              1);
}

TEST(OutputFile, ADeviceIsWrittenDirectly) {
    OutputRun run;
    EXPECT_EQ(run.write("/dev/null"), WriteResult::written);
    // Renaming a new file over a device would replace the device itself, so no new file may be
    // asked for.
    EXPECT_TRUE(run.os.newNames.empty());
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
    EXPECT_EQ(run.os.fileBytes.size(), kNoteFileSize);
}

TEST(OutputFile, ADirectoryThatTakesNoNewFileHasItsOutputWrittenInPlace) {
    // No access, not permitted and read-only file system: the refusals after which an existing
    // output is overwritten in place.
    for (int refusal : {-EACCES, -EPERM, -EROFS}) {
        OutputRun run;
        run.os.failCreateNew = refusal;
        writeText(run.path("song.mid"), "earlier");
        EXPECT_EQ(run.write(run.path("song.mid")), WriteResult::written) << refusal;
        EXPECT_EQ(std::filesystem::file_size(run.path("song.mid")), kNoteFileSize) << refusal;
        // Without a file to write in place, nothing can be written.
        EXPECT_EQ(run.write(run.path("other.mid")), WriteResult::fileNotWritten) << refusal;
        EXPECT_EQ(run.names(), std::vector<std::string>{"song.mid"}) << refusal;
    }
}

TEST(OutputFile, AnyOtherFailureToCreateLeavesTheEarlierFile) {
    OutputRun run;
    // A full disk does not lead to writing in place, since that would destroy the earlier content
    // with no room for the new.
    run.os.failCreateNew = -ENOSPC;
    writeText(run.path("song.mid"), "earlier");
    EXPECT_EQ(run.write(run.path("song.mid")), WriteResult::fileNotWritten);
    EXPECT_EQ(test::readFile(run.dir.path / "song.mid"), "earlier");
    EXPECT_EQ(run.names(), std::vector<std::string>{"song.mid"});
}

}  // namespace
}  // namespace mkmid::smf

// A whole file replaces a regular file only as a whole new file: the new
// file is made beside the output under a name of its own and renamed over
// it. Links, devices, permission bits and directories that take no new file
// are handled as a user expects.

#include "files/output_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "test_util.h"

namespace mkmid::files {
namespace {

// Whether SIGTERM, SIGHUP, SIGQUIT and SIGINT are all held back just now.
bool endingSignalsHeld() {
    sigset_t mask;
    sigprocmask(SIG_BLOCK, nullptr, &mask);
    for (int signal : {SIGTERM, SIGHUP, SIGQUIT, SIGINT}) {
        if (sigismember(&mask, signal) != 1) {
            return false;
        }
    }
    return true;
}

// The host's calls; records the names of the new files and notes whether
// the signals that end the process were held at each create and write.
struct NamingOs : test::CapturingOs {
    std::vector<std::string> newNames;
    std::vector<bool> heldAt;  // per create of a new file and per write to a file
    int createNew(const std::string& path) override {
        newNames.push_back(path);
        heldAt.push_back(endingSignalsHeld());
        return CapturingOs::createNew(path);
    }
    long write(int handle, const void* buffer, std::size_t count) override {
        if (handle != platform::kStdOutput) {
            heldAt.push_back(endingSignalsHeld());
        }
        return CapturingOs::write(handle, buffer, count);
    }
};

// The bytes every run writes.
const std::string kContent = "the new content\n";

struct OutputRun {
    NamingOs os;
    runtime::Runtime rt;
    test::TempDir dir;
    OutputRun() { rt.os = &os; }
    WholeFileWrite write(const std::string& name, std::string_view bytes = kContent) {
        return writeWholeFile(rt, name, bytes);
    }
    std::string path(const std::string& name) const { return (dir.path / name).string(); }
    std::vector<std::string> names() const {
        std::vector<std::string> all;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path)) {
            all.push_back(entry.path().filename().string());
        }
        std::sort(all.begin(), all.end());
        return all;
    }
};

bool written(const WholeFileWrite& write) {
    return write.failed == WriteStep::none;
}

unsigned modeOf(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0u;
}

void writeText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

TEST(OutputFile, NewFileIsMadeBesideTheOutputUnderANameOfItsOwn) {
    OutputRun run;
    run.os.faults = {{.call = test::Call::createNew, .nth = 1, .error = -EEXIST},
                     {.call = test::Call::createNew, .nth = 2, .error = -EEXIST}};  // names taken
    EXPECT_TRUE(written(run.write(run.path("song.mid"))));
    ASSERT_EQ(run.os.newNames.size(), 3u);
    std::regex shape(
        std::regex_replace(run.dir.path.string(), std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") +
        R"(/\.song\.mid\.mkmid-[A-Za-z0-9]{6})");
    for (const std::string& name : run.os.newNames) {
        EXPECT_TRUE(std::regex_match(name, shape)) << name;
    }
    EXPECT_NE(run.os.newNames[0], run.os.newNames[2]);
    EXPECT_EQ(run.names(), std::vector<std::string>{"song.mid"});
    EXPECT_EQ(std::filesystem::file_size(run.path("song.mid")), kContent.size());
}

TEST(OutputFile, ANameTooLongForTheMarkIsCutInTheNewFilesName) {
    OutputRun run;
    std::string longest = std::string(251, 'n') + ".mid";  // the longest a folder holds
    writeText(run.path(longest), "earlier");
    EXPECT_TRUE(written(run.write(run.path(longest))));
    ASSERT_EQ(run.os.newNames.size(), 1u);
    std::string newName = std::filesystem::path(run.os.newNames[0]).filename().string();
    EXPECT_EQ(newName.size(), 255u);
    EXPECT_EQ(newName.substr(0, 242), "." + longest.substr(0, 241));
    EXPECT_EQ(newName.substr(242, 7), ".mkmid-");
    EXPECT_EQ(run.names(), std::vector<std::string>{longest});
    EXPECT_EQ(std::filesystem::file_size(run.path(longest)), kContent.size());
}

TEST(OutputFile, TheNewFileIsMadeWithTheEndingSignalsHeld) {
    OutputRun run;
    EXPECT_TRUE(written(run.write(run.path("song.mid"))));
    // The create, then the write: only the create is held.
    EXPECT_EQ(run.os.heldAt, (std::vector<bool>{true, false}));
    EXPECT_FALSE(endingSignalsHeld());
}

// Each new file stops being watched for the signals once it has its name,
// so that one process writes any number of outputs, each whole through a new
// file beside it, more than are ever watched at once.
TEST(OutputFile, EveryNewFileIsLetGoOnceItHasItsName) {
    for (int i = 0; i < 40; ++i) {
        SCOPED_TRACE(i);
        OutputRun run;
        writeText(run.path("song.mid"), "earlier");
        ASSERT_TRUE(written(run.write(run.path("song.mid"))));
        EXPECT_EQ(run.os.newNames.size(), 1u);
        EXPECT_EQ(run.names(), std::vector<std::string>{"song.mid"});
        EXPECT_EQ(std::filesystem::file_size(run.path("song.mid")), kContent.size());
    }
}

TEST(OutputFile, InPlaceTheWholeFileIsWrittenOnceUnderTheLockWithTheSignalsHeld) {
    OutputRun run;
    run.os.faults = {{.call = test::Call::createNew, .error = -EACCES, .onward = true}};
    writeText(run.path("song.mid"), std::string(1000, 'e'));  // longer than the new file
    EXPECT_TRUE(written(run.write(run.path("song.mid"))));
    // The folder's lock (under which a new file would be made), then the file's.
    EXPECT_EQ(run.os.fileCalls,
              (std::vector<std::string>{"lock", "lock", "reserve", "write", "truncate", "sync"}));
    EXPECT_EQ(run.os.heldAt, (std::vector<bool>{true, true}));  // the refused create, the write
    EXPECT_FALSE(endingSignalsHeld());
    std::optional<std::string> file = test::readFile(run.dir.path / "song.mid");
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(*file, kContent);
    EXPECT_EQ(run.os.fileBytes, kContent);
}

TEST(OutputFile, ReplacedFileKeepsItsPermissionBitsAndANewOneFollowsTheUmask) {
    mode_t saved = ::umask(027);
    {
        OutputRun run;
        writeText(run.path("kept.mid"), "earlier");
        ASSERT_EQ(::chmod(run.path("kept.mid").c_str(), 0604), 0);
        EXPECT_TRUE(written(run.write(run.path("kept.mid"))));
        EXPECT_EQ(modeOf(run.path("kept.mid")), 0604u);
        EXPECT_TRUE(written(run.write(run.path("new.mid"))));
        EXPECT_EQ(modeOf(run.path("new.mid")), 0640u);
    }
    ::umask(saved);
}

TEST(OutputFile, ALinkStaysALinkAndItsTargetIsReplaced) {
    OutputRun run;
    std::filesystem::create_directory(run.dir.path / "real");
    writeText(run.path("real/target.mid"), "earlier");
    std::filesystem::create_symlink("real/target.mid", run.dir.path / "link.mid");
    EXPECT_TRUE(written(run.write(run.path("link.mid"))));
    EXPECT_TRUE(std::filesystem::is_symlink(run.dir.path / "link.mid"));
    EXPECT_EQ(std::filesystem::read_symlink(run.dir.path / "link.mid"), "real/target.mid");
    EXPECT_EQ(std::filesystem::file_size(run.path("real/target.mid")), kContent.size());
    EXPECT_EQ(run.names(), (std::vector<std::string>{"link.mid", "real"}));
    EXPECT_TRUE(std::filesystem::is_regular_file(run.path("real/target.mid")));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(run.dir.path / "real"),
                            std::filesystem::directory_iterator()),
              1);
}

TEST(OutputFile, ADanglingLinkGetsItsTargetMadeWholeBesideIt) {
    OutputRun run;
    std::filesystem::create_directory(run.dir.path / "real");
    std::filesystem::create_symlink("real/target.mid", run.dir.path / "link.mid");
    EXPECT_TRUE(written(run.write(run.path("link.mid"))));
    ASSERT_EQ(run.os.newNames.size(), 1u);
    EXPECT_EQ(std::filesystem::path(run.os.newNames[0]).parent_path(),
              std::filesystem::canonical(run.dir.path / "real"));
    EXPECT_EQ(std::filesystem::read_symlink(run.dir.path / "link.mid"), "real/target.mid");
    EXPECT_EQ(std::filesystem::file_size(run.path("real/target.mid")), kContent.size());
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(run.dir.path / "real"),
                            std::filesystem::directory_iterator()),
              1);
}

TEST(OutputFile, ADeviceIsWrittenDirectly) {
    OutputRun run;
    EXPECT_TRUE(written(run.write("/dev/null")));
    EXPECT_TRUE(run.os.newNames.empty());
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
    EXPECT_EQ(run.os.fileBytes.size(), kContent.size());
}

TEST(OutputFile, ADirectoryThatTakesNoNewFileHasItsOutputWrittenInPlace) {
    for (int refusal : {-EACCES, -EPERM, -EROFS}) {
        OutputRun run;
        run.os.faults = {{.call = test::Call::createNew, .error = refusal, .onward = true}};
        writeText(run.path("song.mid"), "earlier");
        EXPECT_TRUE(written(run.write(run.path("song.mid")))) << refusal;
        EXPECT_EQ(std::filesystem::file_size(run.path("song.mid")), kContent.size()) << refusal;
        // Without a file to write in place, nothing can be written.
        EXPECT_FALSE(written(run.write(run.path("other.mid")))) << refusal;
        EXPECT_EQ(run.names(), std::vector<std::string>{"song.mid"}) << refusal;
    }
}

TEST(OutputFile, AnyOtherFailureToCreateLeavesTheEarlierFile) {
    OutputRun run;
    run.os.faults = {{.call = test::Call::createNew, .error = -ENOSPC, .onward = true}};
    writeText(run.path("song.mid"), "earlier");
    EXPECT_FALSE(written(run.write(run.path("song.mid"))));
    EXPECT_EQ(test::readFile(run.dir.path / "song.mid"), "earlier");
    EXPECT_EQ(run.names(), std::vector<std::string>{"song.mid"});
}

// Before any prompt, an output that plainly cannot be written is told
// apart from one the write may manage; paths this user may not write are
// injected, so the cases hold for every user.
TEST(OutputWritable, PlainRefusalsBeforeTheWrite) {
    const struct {
        const char* name;
        std::string output;  // in the run's folder, which holds old.mid, sub/ and gone.lnk
        std::vector<std::string> denied;
        bool writable;
    } cases[] = {
        {"a new file", "new.mid", {}, true},
        {"an existing file", "old.mid", {}, true},
        {"a device", "/dev/null", {}, true},
        {"a dangling link: its target is made", "gone.lnk", {}, true},
        {"a new file in a folder below", "sub/new.mid", {}, true},
        {"its folder is missing", "nodir/new.mid", {}, false},
        {"its folder is a file", "old.mid/new.mid", {}, false},
        {"the output is a folder", "sub", {}, false},
        {"a new file in a folder that takes none", "sub/new.mid", {"sub"}, false},
        {"an existing file in a folder that takes none", "old.mid", {"."}, true},
        {"an existing file this user may not write", "old.mid", {"old.mid"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OutputRun run;
        writeText(run.path("old.mid"), "earlier");
        std::filesystem::create_directory(run.path("sub"));
        std::filesystem::create_symlink("nothere/x.mid", run.path("gone.lnk"));
        std::filesystem::path output =
            c.output.front() == '/' ? std::filesystem::path(c.output) : run.dir.path / c.output;
        for (const std::string& denied : c.denied) {
            run.os.deniedWrites.push_back(
                (denied == "." ? run.dir.path : run.dir.path / denied).string());
        }
        EXPECT_EQ(outputWritable(run.rt, output.string()), c.writable);
        EXPECT_EQ(run.names(), (std::vector<std::string>{"gone.lnk", "old.mid", "sub"}));
    }
}

// The host's own answer agrees with what opening for writing finds, for
// this user (root may write a read-only file and folder, others may not).
TEST(OutputWritable, TheHostAnswersAsTheWriteWouldFind) {
    OutputRun run;
    writeText(run.path("ro.mid"), "earlier");
    ASSERT_EQ(::chmod(run.path("ro.mid").c_str(), 0444), 0);
    std::filesystem::create_directory(run.path("rodir"));
    ASSERT_EQ(::chmod(run.path("rodir").c_str(), 0555), 0);
    const struct {
        std::string output;
        int flags;
    } cases[] = {
        {run.path("ro.mid"), O_WRONLY},
        {run.path("rodir/new.mid"), O_WRONLY | O_CREAT | O_EXCL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        int fd = ::open(c.output.c_str(), c.flags, 0666);
        bool opened = fd >= 0;
        if (opened) {
            ::close(fd);
            if ((c.flags & O_CREAT) != 0) {
                ::unlink(c.output.c_str());
            }
        }
        EXPECT_EQ(outputWritable(run.rt, c.output), opened);
    }
    ASSERT_EQ(::chmod(run.path("rodir").c_str(), 0755), 0);
}

}  // namespace
}  // namespace mkmid::files

// The mklist binary where a run can end early: a signal at each rename of
// the pair's commit leaves both earlier files (or none, where there were
// none) and no temporary file; one Ctrl-C ends a run that waits, in the
// open of a FIFO or in a write to a pipe nobody reads, with exit 255, as it
// ends mkmid --check waiting for its FIFO; a standard output that takes no
// rebuild command leaves no file; memory that runs out is a failure.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "listing_support.h"
#include "mklist_support.h"
#include "stream_run.h"
#include "traced_run.h"

namespace mkmid {
namespace {

const std::string kMklist = MKLIST_BINARY;

std::set<std::string> namesIn(const test::TempDir& dir) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// A format 0 file of `notes` notes a tick apart: about 160 bytes of listing
// per note.
std::string songOf(int notes) {
    std::string events = test::bytesFromHex("00 FF 51 03 07 A1 00");
    for (int i = 0; i < notes; ++i) {
        events += {'\x00', '\x90', '\x3C', '\x40', '\x01', '\x80', '\x3C', '\x40'};
    }
    events += test::bytesFromHex("00 FF 2F 00");
    std::string file = test::bytesFromHex("4D 54 68 64 00 00 00 06 00 00 00 01 00 60 4D 54 72 6B");
    for (int shift = 24; shift >= 0; shift -= 8) {
        file += static_cast<char>(events.size() >> shift);
    }
    return file + events;
}

// mklist in `dir` on song.mid into song.txt, traced, with `signal` sent at
// the entry of its nth create or rename (SIGKILL: the run ends there).
test::TracedEnd listSignalled(const test::TempDir& dir, test::At at, int nth, int signal,
                              const std::string& out = "/dev/null") {
    std::fflush(nullptr);
    pid_t pid = ::fork();
    if (pid == 0) {
        int none = ::open("/dev/null", O_RDWR);
        int output = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (none < 0 || output < 0 || ::dup2(none, 0) < 0 || ::dup2(output, 1) < 0 ||
            ::chdir(dir.path.c_str()) != 0) {
            ::_exit(126);
        }
        rlimit noCore{0, 0};  // SIGQUIT would leave a core file
        ::setrlimit(RLIMIT_CORE, &noCore);
        if (::ptrace(PTRACE_TRACEME, 0, 0, 0) != 0) {
            ::_exit(test::kNoTracing);
        }
        ::raise(SIGSTOP);
        ::execl(kMklist.c_str(), kMklist.c_str(), "song.mid", "song.txt",
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    test::Tracer tracer{pid, at, signal, nth};
    tracer.follow();
    return tracer.end;
}

// As either new file is made (the listing's, then the answers'), as the
// commit's record is made, or at each of the commit's two renames (each new
// file into place; the earlier ones are kept by links). Both new files are
// guarded; the signal is held through the commit, which is taken back before
// the signal ends the run, and no rebuild command is written.
TEST(MklistEnd, ASignalDuringTheWriteOrTheCommitLeavesTheEarlierPair) {
    using test::At;
    struct Case {
        At at;
        int nth;
        int signal;
        bool earlier;
        int exitCode;
    };
    for (const Case& c :
         {Case{At::create, 1, SIGTERM, true, -1}, Case{At::create, 2, SIGINT, true, 255},
          Case{At::create, 2, SIGQUIT, false, -1}, Case{At::create, 3, SIGTERM, true, -1},
          Case{At::create, 3, SIGINT, false, 255}, Case{At::rename, 1, SIGTERM, true, -1},
          Case{At::rename, 2, SIGINT, true, 255}, Case{At::rename, 1, SIGHUP, false, -1},
          Case{At::rename, 2, SIGINT, false, 255}}) {
        SCOPED_TRACE((c.at == At::create ? "create " : "rename ") + std::to_string(c.nth) +
                     (c.earlier ? " over earlier files" : ""));
        test::TempDir dir;
        std::ofstream(dir.file("song.mid"), std::ios::binary) << songOf(10);
        std::set<std::string> before = {"song.mid"};
        if (c.earlier) {
            std::ofstream(dir.file("song.txt")) << "old listing";
            std::ofstream(dir.file("song.answers")) << "old answers";
            before.insert({"song.txt", "song.answers"});
        }
        test::TempDir outDir;
        test::TracedEnd end = listSignalled(dir, c.at, c.nth, c.signal, outDir.file("out"));
        if (end.exitCode == test::kNoTracing) {
            GTEST_SKIP() << "processes may not be traced here";
        }
        EXPECT_EQ(test::readFile(outDir.path / "out"), "");  // no rebuild command
        EXPECT_TRUE(end.sent);
        EXPECT_EQ(end.exitCode, c.exitCode);
        EXPECT_EQ(end.signal, c.exitCode == -1 ? c.signal : 0);
        EXPECT_EQ(namesIn(dir), before);
        if (c.earlier) {
            EXPECT_EQ(test::readFile(dir.path / "song.txt"), "old listing");
            EXPECT_EQ(test::readFile(dir.path / "song.answers"), "old answers");
        }
    }
}

// A format 0 file of `notes` notes whose track name (its title) is `title`.
std::string titledSong(const std::string& title, int notes) {
    std::string song = songOf(notes);
    std::string name = {'\x00', '\xFF', '\x03', static_cast<char>(title.size())};
    std::string file = song.substr(0, 22) + name + title + song.substr(22);
    std::uint32_t length = static_cast<std::uint32_t>(file.size() - 22);
    for (int i = 0; i < 4; ++i) {
        file[18 + i] = static_cast<char>(length >> (24 - 8 * i));
    }
    return file;
}

// Two runs of two songs into one pair of names, the second started while
// the first waits between the renames of its commit (its listing in place,
// its answers not yet): the second waits its turn, and the pair is the
// second song's, never one file of each.
TEST(MklistEnd, TwoRunsAtOnceLeaveOnePair) {
    test::TempDir dir;
    std::ofstream(dir.file("a.mid"), std::ios::binary) << titledSong("Song A", 10);
    std::ofstream(dir.file("b.mid"), std::ios::binary) << titledSong("Song B", 10);
    std::ofstream(dir.file("out.txt")) << "old listing";
    std::ofstream(dir.file("out.answers")) << "old answers";
    std::fflush(nullptr);
    pid_t pid = ::fork();
    if (pid == 0) {
        int none = ::open("/dev/null", O_RDWR);
        if (none < 0 || ::dup2(none, 1) < 0 || ::chdir(dir.path.c_str()) != 0 ||
            ::ptrace(PTRACE_TRACEME, 0, 0, 0) != 0) {
            ::_exit(test::kNoTracing);
        }
        ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1);  // the leak check cannot run traced
        ::raise(SIGSTOP);
        ::execl(kMklist.c_str(), kMklist.c_str(), "a.mid", "out.txt", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    std::thread second;
    test::CommandResult secondRun;
    test::Tracer tracer{pid, test::At::rename, 0, 2};
    tracer.atCall = [&] {
        second = std::thread([&] {
            secondRun = test::runCommand("cd " + dir.path.string() + " && " + kMklist +
                                         " b.mid out.txt >/dev/null");
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    };
    tracer.follow();
    if (second.joinable()) {
        second.join();
    }
    if (tracer.end.exitCode == test::kNoTracing) {
        GTEST_SKIP() << "processes may not be traced here";
    }
    EXPECT_TRUE(tracer.end.sent);
    EXPECT_EQ(tracer.end.exitCode, 0);
    EXPECT_EQ(secondRun.exitCode, 0);
    std::string listing = test::readFile(dir.path / "out.txt").value_or("");
    EXPECT_EQ(listing.rfind("; b.mid - listing", 0), 0u) << listing.substr(0, 40);
    EXPECT_EQ(test::readFile(dir.path / "out.answers"), "Song B\n\n");
    EXPECT_EQ(namesIn(dir), (std::set<std::string>{"a.mid", "b.mid", "out.txt", "out.answers"}));
}

struct Waiting {
    pid_t pid = -1;
    int exitCode = -1;
    int signal = 0;  // the signal that ended it, 0 for none
    double secondsAfterSignal = 0;
};

// Runs the program in `dir` with its standard output into `output`, sends
// `signal` once it has had time to start waiting, and waits at most five
// seconds for its end.
Waiting interruptWhileWaiting(const test::TempDir& dir, int output,
                              const std::vector<std::string>& args, int signal = SIGINT) {
    std::fflush(nullptr);
    Waiting w;
    w.pid = ::fork();
    if (w.pid == 0) {
        if (::dup2(output, 1) < 0 || ::chdir(dir.path.c_str()) != 0) {
            ::_exit(126);
        }
        test::execArguments(args);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ::kill(w.pid, signal);
    auto sent = std::chrono::steady_clock::now();
    int status = 0;
    while (::waitpid(w.pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() - sent > std::chrono::seconds(5)) {
            ::kill(w.pid, SIGKILL);
            ::waitpid(w.pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    w.secondsAfterSignal =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
    w.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    w.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return w;
}

TEST(MklistEnd, OneCtrlCEndsARunThatWaits) {
    test::TempDir dir;
    std::ofstream(dir.file("song.mid"), std::ios::binary) << songOf(4000);
    ASSERT_EQ(::mkfifo(dir.file("fifo.mid").c_str(), 0600), 0);
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);  // never read: the listing fills it
    struct Case {
        const char* name;
        std::vector<std::string> args;
    };
    for (const Case& c : {
             Case{"a write to a full pipe", {kMklist, "song.mid"}},
             Case{"the open of a FIFO", {kMklist, "fifo.mid", "fifo.txt"}},
             Case{"mkmid --check opening a FIFO", {MKMID_BINARY, "--check", "fifo.mid"}},
         }) {
        SCOPED_TRACE(c.name);
        Waiting w = interruptWhileWaiting(dir, pipeEnds[1], c.args);
        EXPECT_EQ(w.exitCode, 255);
        EXPECT_LT(w.secondsAfterSignal, 1.0);
    }
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    EXPECT_EQ(namesIn(dir), (std::set<std::string>{"song.mid", "fifo.mid"}));
}

// A pipe whose buffer is full: a write into it waits.
void fill(int pipeEnd) {
    int flags = ::fcntl(pipeEnd, F_GETFL);
    ::fcntl(pipeEnd, F_SETFL, flags | O_NONBLOCK);
    std::string block(4096, 'x');
    while (::write(pipeEnd, block.data(), block.size()) > 0) {
    }
    ::fcntl(pipeEnd, F_SETFL, flags);
}

// The rebuild command is written after the commit, with no signal held: on
// a standard output that takes nothing, Ctrl-C and SIGTERM still end the
// run (the pair committed before stays).
TEST(MklistEnd, SignalsEndARunWhoseRebuildCommandWaitsOnAFullPipe) {
    for (int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        test::TempDir dir;
        std::ofstream(dir.file("song.mid"), std::ios::binary) << songOf(10);
        int pipeEnds[2];
        ASSERT_EQ(::pipe(pipeEnds), 0);
        fill(pipeEnds[1]);
        Waiting w =
            interruptWhileWaiting(dir, pipeEnds[1], {kMklist, "song.mid", "song.txt"}, signal);
        ::close(pipeEnds[0]);
        ::close(pipeEnds[1]);
        EXPECT_EQ(w.exitCode, signal == SIGINT ? 255 : -1);
        EXPECT_EQ(w.signal, signal == SIGINT ? 0 : SIGTERM);
        EXPECT_LT(w.secondsAfterSignal, 1.0);
        EXPECT_EQ(namesIn(dir), (std::set<std::string>{"song.mid", "song.txt", "song.answers"}));
    }
}

// SIGKILL between the commit's two renames: each name holds a whole file
// (the listing its new one, the answers their earlier), and the commit's
// record stays; the next run into the files rolls the commit back, says so,
// and writes its own pair.
TEST(MklistEnd, ACommitKilledBetweenItsRenamesIsRolledBackByTheNextRun) {
    test::TempDir dir;
    std::ofstream(dir.file("song.mid"), std::ios::binary) << songOf(10);
    std::ofstream(dir.file("song.txt")) << "old listing";
    std::ofstream(dir.file("song.answers")) << "old answers";
    test::TracedEnd end = listSignalled(dir, test::At::rename, 2, SIGKILL);
    if (end.exitCode == test::kNoTracing) {
        GTEST_SKIP() << "processes may not be traced here";
    }
    EXPECT_EQ(end.signal, SIGKILL);
    EXPECT_EQ(test::readFile(dir.path / "song.txt").value_or("").rfind("; song.mid - listing", 0),
              0u);
    EXPECT_EQ(test::readFile(dir.path / "song.answers"), "old answers");
    EXPECT_EQ(namesIn(dir).count(".song.txt.mkmid-journal"), 1u);
    test::CommandResult next = test::runCommand("cd " + dir.path.string() + " && " + kMklist +
                                                " song.mid song.txt 2>&1 >/dev/null");
    EXPECT_EQ(next.exitCode, 0);
    EXPECT_EQ(next.out,
              "song.txt: a commit left unfinished by a run that was killed was rolled back: the "
              "earlier files are in place again\n");
    EXPECT_EQ(namesIn(dir), (std::set<std::string>{"song.mid", "song.txt", "song.answers"}));
    EXPECT_EQ(test::readFile(dir.path / "song.answers"), "\n");
}

// A folder that takes no new file, its files written in place, as a user
// who may write them but make no file there.
struct LockedOutFolder {
    uid_t user = test::lockedOutUser();
    test::TempDir dir;
    test::ReachableBinary binary{MKLIST_BINARY};
    bool possible = user == 0 || test::mayRunAs(user);
    LockedOutFolder() {
        ::chmod(dir.path.c_str(), 0755);
        for (const char* name : {"song.txt", "song.answers"}) {
            std::ofstream(dir.file(name)) << "old " << name << std::string(3000, '-');
            if (user != 0) {
                EXPECT_EQ(::chown(dir.file(name).c_str(), user, static_cast<gid_t>(-1)), 0);
            }
        }
    }
    void lock() const { EXPECT_EQ(::chmod(dir.path.c_str(), 0555), 0); }
    ~LockedOutFolder() { ::chmod(dir.path.c_str(), 0755); }
    std::string run(const std::string& args) const {
        std::string as = user != 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
        return "timeout 60 " + as + binary.path + " " + args;
    }
};

// A file-size limit below both files: neither can take its new content, so
// neither is touched, and the message gives the reason.
TEST(MklistEnd, AFileSizeLimitInAFolderThatTakesNoNewFileLeavesTheEarlierPair) {
    LockedOutFolder f;
    if (!f.possible) {
        GTEST_SKIP() << "root may not start a process as nobody here";
    }
    std::ofstream(f.dir.file("song.mid"), std::ios::binary) << songOf(30);
    f.lock();
    test::CommandResult run = test::runCommand("cd " + f.dir.path.string() + " && (ulimit -f 1; " +
                                               f.run("song.mid song.txt") + " 2>&1 >/dev/null)");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.out.find("cannot write it in place: File too large"), std::string::npos)
        << run.out;
    EXPECT_EQ(test::readFile(f.dir.path / "song.txt"), "old song.txt" + std::string(3000, '-'));
    EXPECT_EQ(test::readFile(f.dir.path / "song.answers"),
              "old song.answers" + std::string(3000, '-'));
    EXPECT_EQ(namesIn(f.dir), (std::set<std::string>{"song.mid", "song.txt", "song.answers"}));
}

// Two runs of two songs at once into one pair written in place, round after
// round: the pair is locked as one, so it is always one run's.
TEST(MklistEnd, TwoRunsAtOnceInAFolderThatTakesNoNewFileLeaveOnePair) {
    LockedOutFolder f;
    if (!f.possible) {
        GTEST_SKIP() << "root may not start a process as nobody here";
    }
    std::ofstream(f.dir.file("a.mid"), std::ios::binary) << titledSong("Song A", 2000);
    std::ofstream(f.dir.file("b.mid"), std::ios::binary) << titledSong("Song B", 2000);
    f.lock();
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        test::CommandResult both = test::runCommand(
            "cd " + f.dir.path.string() + " && (" + f.run("a.mid song.txt >/dev/null") + " & " +
            f.run("b.mid song.txt >/dev/null") + " & wait)");
        std::string listing = test::readFile(f.dir.path / "song.txt").value_or("");
        std::string answers = test::readFile(f.dir.path / "song.answers").value_or("");
        bool a = listing.rfind("; a.mid - listing", 0) == 0 && answers == "Song A\n\n";
        bool b = listing.rfind("; b.mid - listing", 0) == 0 && answers == "Song B\n\n";
        ASSERT_TRUE(a || b) << listing.substr(0, 20) << " / " << answers;
    }
}

// The rebuild command is written once the pair is committed: a standard
// output that takes none is a failure, and says that the pair stands.
TEST(MklistEnd, AStandardOutputThatTakesNoRebuildCommandIsAFailureAfterTheCommit) {
    test::TempDir dir;
    std::ofstream(dir.file("song.mid"), std::ios::binary) << songOf(10);
    test::CommandResult run = test::runCommand("cd " + dir.path.string() + " && " + kMklist +
                                               " song.mid song.txt 2>&1 >/dev/full");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out,
              "standard output: cannot write the rebuild command: No space left on device: "
              "the listing and the answers are written\n");
    EXPECT_EQ(namesIn(dir), (std::set<std::string>{"song.mid", "song.txt", "song.answers"}));
    EXPECT_EQ(test::readFile(dir.path / "song.txt").value_or("").rfind("; song.mid - listing", 0),
              0u);
}

// A file whose listing leaves out a pitch bend and says so on standard
// error.
const std::string kBent = test::bytesFromHex(
    "4D 54 68 64 00 00 00 06 00 00 00 01 00 60 4D 54 72 6B 00 00 00 17 00 FF 51 03 07 A1 00 00 "
    "90 3C 40 00 E0 00 50 10 80 3C 40 00 FF 2F 00");

// A run on bent.mid in `dir` with one of its standard streams given (the
// other a file, returned in `other`), and the names its folder holds after.
struct StreamCase {
    const char* name;
    std::vector<std::string> args;
    bool onError;  // the stream given is the standard error, not the output
    std::set<std::string> namesLeft;
};

test::StreamRun runWithStream(const test::TempDir& dir, const StreamCase& c, int stream,
                              bool (*waiting)(pid_t), std::string& other) {
    std::ofstream(dir.file("bent.mid"), std::ios::binary) << kBent;
    test::TempDir otherDir;
    int file = ::open(otherDir.file("other").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    test::StreamRun run = c.onError ? test::runOnStreams(c.args, dir.path, file, stream, waiting)
                                    : test::runOnStreams(c.args, dir.path, stream, file, waiting);
    ::close(file);
    other = test::readFile(otherDir.path / "other").value_or("");
    return run;
}

// Each run waits in a write to a pipe that nobody reads: one Ctrl-C ends
// it with 255, and the pipe takes nothing after it.
TEST(MklistEnd, OneCtrlCEndsARunWaitingOnAFullPipe) {
    for (const StreamCase& c : {
             StreamCase{
                 "the listing on standard output", {kMklist, "bent.mid"}, false, {"bent.mid"}},
             StreamCase{"a report on standard error, the listing to standard output",
                        {kMklist, "--plain", "bent.mid"},
                        true,
                        {"bent.mid"}},
             StreamCase{"the line of a picture written",
                        {kMklist, "--roll", "bent.mid", "bent.svg"},
                        false,
                        {"bent.mid", "bent.svg"}},
         }) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        test::TestPipe full;
        full.fill();
        std::string other;
        test::StreamRun run = runWithStream(dir, c, full.writeEnd, test::waitsInWrite, other);
        EXPECT_TRUE(run.waited);
        EXPECT_EQ(run.exitCode, 255);
        EXPECT_EQ(full.written(), "");
        EXPECT_EQ(namesIn(dir), c.namesLeft);
        if (c.onError) {
            EXPECT_NE(other, "");  // the listing went out before the reports
        } else {
            EXPECT_EQ(other, "");
        }
    }
}

// A standard output or error whose reader has gone ends the run quietly
// with 141, as SIGPIPE ends other programs; a pair whose reports find no
// reader is not kept, and one whose rebuild command finds none stands, as
// the command is written once the pair is committed.
TEST(MklistEnd, AStandardOutputOrErrorWithoutAReaderEndsQuietly) {
    for (const StreamCase& c : {
             StreamCase{
                 "the listing on standard output", {kMklist, "bent.mid"}, false, {"bent.mid"}},
             StreamCase{"the rebuild command of a pair",
                        {kMklist, "song.mid", "song.txt"},
                        false,
                        {"bent.mid", "song.mid", "song.txt", "song.answers"}},
             StreamCase{"the reports of a pair",
                        {kMklist, "--plain", "bent.mid", "bent.txt"},
                        true,
                        {"bent.mid"}},
             StreamCase{"the line of a picture written",
                        {kMklist, "--roll", "bent.mid", "bent.svg"},
                        false,
                        {"bent.mid", "bent.svg"}},
             StreamCase{"the help", {kMklist, "--help"}, false, {"bent.mid"}},
         }) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        std::ofstream(dir.file("song.mid"), std::ios::binary) << songOf(10);
        std::set<std::string> left = c.namesLeft;
        if (c.args[1] != "song.mid") {
            std::filesystem::remove(dir.file("song.mid"));
        }
        test::TestPipe gone;
        gone.closeReader();
        std::string other;
        test::StreamRun run = runWithStream(dir, c, gone.writeEnd, nullptr, other);
        EXPECT_EQ(run.exitCode, 141);
        EXPECT_EQ(namesIn(dir), left);
        if (!c.onError) {
            EXPECT_EQ(other, "");
        }
    }
}

// A file larger than the memory the run may take: reported, not an abort.
TEST(MklistEnd, MemoryThatRunsOutIsAFailure) {
    if (test::kSanitized) {
        GTEST_SKIP() << "a memory limit does not hold under the sanitizer";
    }
    test::TempDir dir;
    std::string song = test::bytesFromHex(
        "4D 54 68 64 00 00 00 06 00 00 00 01 00 60 4D 54 72 6B "
        "04 00 00 00");
    song.resize(song.size() + (64 << 20), '\0');
    std::ofstream(dir.file("big.mid"), std::ios::binary) << song;
    test::CommandResult run = test::runCommand(
        "cd " + dir.path.string() + " && (ulimit -v 60000; " + kMklist + " big.mid big.txt 2>&1)");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "big.mid: cannot read: out of memory\n");
    EXPECT_EQ(namesIn(dir), std::set<std::string>{"big.mid"});
}

}  // namespace
}  // namespace mkmid

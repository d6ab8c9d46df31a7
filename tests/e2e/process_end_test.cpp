// The shipped binary where a process can end or lose a file: a signal at
// the moment the output is created or written, Ctrl-C during the driver's
// probe and in a write to a full pipe, a standard output whose reader has
// gone, and standard handles closed at the start. Signals are sent at an
// exact system call by tracing the process (ptrace), so that no case
// depends on timing.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "listing_support.h"
#include "runtime/text_file.h"
#include "smf_checker.h"
#include "stream_run.h"
#include "test_util.h"
#include "traced_run.h"

namespace mkmid {
namespace {

using test::At;
using test::kNoTracing;
using test::quoted;
using test::TracedEnd;
using test::Tracer;

using test::kNobody;
using test::lockedOutUser;
using test::mayRunAs;
// Runs `binary` in `dir` on song.txt and song.mid (its standard input from
// /dev/null, its standard output into `out`), as user `user` when that is
// set, and sends it `signal` at the call `at`.
TracedEnd runSignalled(const test::TempDir& dir, const std::string& out, At at, int signal,
                       uid_t user = 0, const std::string& binary = MKMID_BINARY) {
    std::fflush(nullptr);
    pid_t pid = ::fork();
    if (pid == 0) {
        int input = ::open("/dev/null", O_RDONLY);
        int output = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (input < 0 || output < 0 || ::dup2(input, 0) < 0 || ::dup2(output, 1) < 0 ||
            ::chdir(dir.path.c_str()) != 0 ||
            (user != 0 && (::setgid(user) != 0 || ::setuid(user) != 0))) {
            ::_exit(126);
        }
        rlimit noCore{0, 0};  // SIGQUIT would leave a core file
        ::setrlimit(RLIMIT_CORE, &noCore);
        if (::ptrace(PTRACE_TRACEME, 0, 0, 0) != 0) {
            ::_exit(kNoTracing);
        }
        ::raise(SIGSTOP);
        // -t10: a short probe; the tempo is 10 on every run alike.
        ::execl(binary.c_str(), binary.c_str(), "song.txt", "song.mid", "-t10", "-f0",
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    Tracer tracer{pid, at, signal};
    tracer.follow();
    return tracer.end;
}

std::vector<std::string> namesIn(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A folder with the song, and an earlier song.mid unless `earlier` is empty.
void prepare(const test::TempDir& dir, const std::string& earlier) {
    std::ofstream(dir.file("song.txt"), std::ios::binary) << test::kSong;
    if (!earlier.empty()) {
        std::ofstream(dir.file("song.mid"), std::ios::binary) << earlier;
    }
}

const std::string kEarlier = "an earlier file\n";

TEST(ProcessEnd, ASignalWhileTheNewFileIsMadeOrWrittenLeavesNoTemporaryFile) {
    struct Case {
        const char* name;
        At at;
        int signal;
        std::string earlier;
    };
    const Case cases[] = {
        {"SIGTERM as the new file is created", At::create, SIGTERM, kEarlier},
        {"SIGHUP as the new file is created, no earlier file", At::create, SIGHUP, ""},
        {"SIGTERM during the write", At::write, SIGTERM, kEarlier},
        {"SIGQUIT during the write, no earlier file", At::write, SIGQUIT, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        test::TempDir outDir;
        prepare(dir, c.earlier);
        TracedEnd end = runSignalled(dir, outDir.file("out"), c.at, c.signal);
        if (end.exitCode == kNoTracing) {
            GTEST_SKIP() << "processes may not be traced here";
        }
        EXPECT_TRUE(end.sent);
        EXPECT_EQ(end.signal, c.signal);
        std::vector<std::string> names{"song.txt"};
        if (!c.earlier.empty()) {
            names.insert(names.begin(), "song.mid");
        }
        EXPECT_EQ(namesIn(dir.path), names);
        if (!c.earlier.empty()) {
            EXPECT_EQ(test::readFile(dir.path / "song.mid"), c.earlier);
        }
    }
}

// The file a run without a signal writes, for comparison.
std::string wholeFile() {
    test::TempDir dir;
    prepare(dir, "");
    test::CommandResult run =
        test::runCommand("cd " + quoted(dir.path.string()) + " && timeout 60 " +
                         quoted(MKMID_BINARY) + " song.txt song.mid -t10 -f0 </dev/null");
    EXPECT_EQ(run.exitCode, 0);
    return test::readFile(dir.path / "song.mid").value_or("");
}

// Makes `dir` a folder that takes no new file for `user`, who is given its
// song.mid.
void lockFolder(const test::TempDir& dir, uid_t user) {
    if (user != 0) {
        EXPECT_EQ(::chown(dir.file("song.mid").c_str(), user, static_cast<gid_t>(-1)), 0);
    }
    EXPECT_EQ(::chmod(dir.path.c_str(), 0555), 0);
}

TEST(ProcessEnd, ASignalDuringAWriteInPlaceWaitsUntilTheFileIsWhole) {
    uid_t user = lockedOutUser();
    if (user != 0 && !mayRunAs(user)) {
        GTEST_SKIP() << "root may not start a process as nobody here";
    }
    const std::string whole = wholeFile();
    ASSERT_EQ(test::checkSmf({whole.begin(), whole.end()}).error, "");
    test::TempDir dir;
    test::TempDir outDir;
    test::ReachableBinary binary(MKMID_BINARY);
    prepare(dir, kEarlier + std::string(4000, '-'));  // longer than the new file
    lockFolder(dir, user);
    TracedEnd end = runSignalled(dir, outDir.file("out"), At::write, SIGTERM, user, binary.path);
    ::chmod(dir.path.c_str(), 0755);
    if (end.exitCode == kNoTracing) {
        GTEST_SKIP() << "processes may not be traced here";
    }
    EXPECT_TRUE(end.sent);
    EXPECT_EQ(end.signal, SIGTERM);
    EXPECT_EQ(test::readFile(dir.path / "song.mid"), whole);
    EXPECT_EQ(namesIn(dir.path), (std::vector<std::string>{"song.mid", "song.txt"}));
}

// Two runs at once into one file written in place: each writes its whole
// file under the lock, so the file is one of the two, never a mix.
TEST(ProcessEnd, TwoRunsWritingInPlaceAtOnceDoNotInterleave) {
    uid_t user = lockedOutUser();
    if (user != 0 && !mayRunAs(user)) {
        GTEST_SKIP() << "root may not start a process as nobody here";
    }
    test::TempDir dir;
    test::ReachableBinary binary(MKMID_BINARY);
    prepare(dir, kEarlier);
    std::ofstream(dir.file("song.txt"), std::ios::binary | std::ios::app)
        << test::kSong;  // a longer song than the one-track file below
    lockFolder(dir, user);
    std::string as = user != 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
    std::string run = "timeout 60 " + as + test::quoted(binary.path) + " song.txt song.mid ";
    test::CommandResult both =
        test::runCommand("cd " + quoted(dir.path.string()) + " && (" + run + "-f1 </dev/null & " +
                         run + "-f0 </dev/null & wait) | tr -d '\\r' | grep -c ' written$'");
    ::chmod(dir.path.c_str(), 0755);
    EXPECT_EQ(both.out, "2\n");
    std::string file = test::readFile(dir.path / "song.mid").value_or("");
    EXPECT_EQ(test::checkSmf({file.begin(), file.end()}).error, "");
}

// With the longest time-out each of the probe's waits lasts 32.8 s and the
// whole probe over two minutes: a Ctrl-C seen only when a wait ends would
// end the run after half a minute at the least. The bound lies far from
// that and far from the moment a run that ends at once ends, on a busy
// machine too.
TEST(ProcessEnd, OneCtrlCEndsTheProbeAtOnce) {
    test::TempDir dir;
    prepare(dir, "");
    auto started = std::chrono::steady_clock::now();
    // Should the run not end, it is killed after a minute.
    test::CommandResult run = test::runCommand(
        "cd " + quoted(dir.path.string()) + " && { " + quoted(MKMID_BINARY) +
        " song.txt song.mid -t32767 </dev/null & pid=$!; sleep 0.3; kill -INT $pid;"
        " (sleep 60; kill -KILL $pid) >/dev/null 2>&1 & killer=$!;"
        " wait $pid; ended=$?; kill $killer 2>/dev/null; exit $ended; }");
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_EQ(run.exitCode, 255);
    EXPECT_EQ(run.out, "^C\r\n");
    EXPECT_LT(took, 10.0);
    EXPECT_EQ(namesIn(dir.path), std::vector<std::string>{"song.txt"});
}

// The song with one line the check reports (a kind that is no event), so
// that the check and the picture's reading write to standard output.
const std::string kReportedSong = test::kSong + test::eventLine(0, 1, "bogus") + "\r\n";

// A run of each mode on song.txt, and the names its folder holds after a run
// that ends before it writes anything.
struct ModeCase {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> namesLeft;
};

std::vector<ModeCase> modeCases() {
    const std::string mkmid = MKMID_BINARY;
    return {
        {"a conversion at its first prompt",
         {mkmid, "song.txt", "song.mid", "--no-probe"},
         {"song.txt"}},
        {"--check at its first report", {mkmid, "--check", "song.txt"}, {"song.txt"}},
        {"--roll at its last line, the picture written",
         {mkmid, "--roll", "song.txt", "song.svg"},
         {"song.svg", "song.txt"}},
    };
}

// Each mode's first console write waits for a pipe that nobody reads: one
// Ctrl-C ends it with 255, and nothing reaches the pipe after it (not even
// the "^C", which would wait as well) nor the standard error.
TEST(ProcessEnd, OneCtrlCEndsARunWaitingOnAFullStandardOutput) {
    for (const ModeCase& c : modeCases()) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        test::TempDir errDir;
        std::ofstream(dir.file("song.txt"), std::ios::binary) << kReportedSong;
        int error = ::open(errDir.file("err").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        test::TestPipe out;
        out.fill();
        test::StreamRun run =
            test::runOnStreams(c.args, dir.path, out.writeEnd, error, test::waitsInWrite);
        ::close(error);
        EXPECT_TRUE(run.waited);
        EXPECT_EQ(run.exitCode, 255);
        EXPECT_EQ(out.written(), "");
        EXPECT_EQ(test::readFile(errDir.path / "err"), "");
        EXPECT_EQ(namesIn(dir.path), c.namesLeft);
    }
}

// Each mode's open of a listing that is a FIFO without a writer waits:
// one Ctrl-C ends it with 255 and nothing but the "^C".
TEST(ProcessEnd, OneCtrlCEndsARunOpeningAFifo) {
    const std::string mkmid = MKMID_BINARY;
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {mkmid, "fifo.txt", "song.mid", "--no-probe"},
             {mkmid, "--check", "fifo.txt"},
             {mkmid, "--roll", "fifo.txt", "song.svg"},
         }) {
        SCOPED_TRACE(args[1]);
        test::TempDir dir;
        test::TempDir outDir;
        ASSERT_EQ(::mkfifo(dir.file("fifo.txt").c_str(), 0600), 0);
        int out = ::open(outDir.file("out").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        test::StreamRun run = test::runOnStreams(args, dir.path, out, out, test::waitsInOpen);
        ::close(out);
        EXPECT_TRUE(run.waited);
        EXPECT_EQ(run.exitCode, 255);
        EXPECT_EQ(test::readFile(outDir.path / "out"), "^C\r\n");
        EXPECT_EQ(namesIn(dir.path), std::vector<std::string>{"fifo.txt"});
    }
}

// A standard output whose reader has gone (mkmid --check f | head -3, once
// head has ended) ends each mode quietly with 141, as SIGPIPE ends other
// programs; so does a standard error that is gone when a line goes there:
// the check's on a full output, a strict conversion's reports. (The cases
// after the first three have the standard error gone, the output full.)
TEST(ProcessEnd, AStandardOutputOrErrorWithoutAReaderEndsQuietly) {
    std::vector<ModeCase> cases = modeCases();
    const std::size_t outputGone = cases.size();
    cases.push_back({"--check telling a full output on a closed standard error",
                     {MKMID_BINARY, "--check", "song.txt"},
                     {"song.txt"}});
    cases.push_back({"--strict refusing on a closed standard error",
                     {MKMID_BINARY, "--strict", "song.txt", "song.mid", "--no-probe"},
                     {"song.txt"}});
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const ModeCase& c = cases[i];
        SCOPED_TRACE(c.name);
        bool errorClosed = i >= outputGone;
        test::TempDir dir;
        test::TempDir errDir;
        std::ofstream(dir.file("song.txt"), std::ios::binary) << kReportedSong;
        test::TestPipe gone;
        gone.closeReader();
        int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
        int error = ::open(errDir.file("err").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        test::StreamRun run = errorClosed
                                  ? test::runOnStreams(c.args, dir.path, full, gone.writeEnd)
                                  : test::runOnStreams(c.args, dir.path, gone.writeEnd, error);
        ::close(full);
        ::close(error);
        EXPECT_EQ(run.exitCode, 141);
        EXPECT_EQ(test::readFile(errDir.path / "err"), "");
        EXPECT_EQ(namesIn(dir.path), c.namesLeft);
    }
}

// A picture larger than the memory the run may take (its SVG text alone,
// over 100 bytes a note, is larger): the message and exit code 1, not an
// abort, and no file left; the small example is drawn under the same limit.
TEST(ProcessEnd, MemoryThatRunsOutForAPictureIsAFailure) {
    if (test::kSanitized) {
        GTEST_SKIP() << "a memory limit does not hold under the sanitizer";
    }
    test::TempDir dir;
    std::string listing;
    for (int i = 0; i < 300000; ++i) {
        listing += test::eventLine(i % 30000, 1 + i % 16, "note on   60    v99") + "\r\n";
    }
    std::ofstream(dir.file("song.txt"), std::ios::binary) << listing;
    std::filesystem::copy_file(std::string(MKMID_SOURCE_DIR) + "/examples/prelude.txt",
                               dir.file("prelude.txt"));
    std::string limited = "cd " + quoted(dir.path.string()) + " && (ulimit -v 30000; " +
                          quoted(MKMID_BINARY) + " --roll ";
    test::CommandResult big = test::runCommand(limited + "song.txt song.svg 2>&1)");
    EXPECT_EQ(big.exitCode, 1);
    EXPECT_EQ(big.out, "song.svg: cannot write: out of memory\r\n");
    EXPECT_EQ(namesIn(dir.path), (std::vector<std::string>{"prelude.txt", "song.txt"}));
    test::CommandResult small = test::runCommand(limited + "prelude.txt prelude.svg 2>&1)");
    EXPECT_EQ(small.exitCode, 0) << small.out;
}

TEST(ProcessEnd, ClosedStandardHandlesAreTakenByNoFile) {
    // Past the Ctrl-Z that ends the listing, a line at the start of a later
    // block: read as the first title if the listing were the standard input.
    std::string listing = test::kSong + "\x1a";
    listing.resize((listing.size() / runtime::kReadBlock + 1) * runtime::kReadBlock, 'x');
    listing += "Crafted title\r\n";
    struct Case {
        const char* name;
        std::string redirections;
        std::string shown;
    };
    const std::string normal = test::titlePrompts(1) + "song.mid written\r\n";
    const Case cases[] = {
        {"standard input closed", "<&-", normal},
        {"all three closed", "<&- >&- 2>&-", ""},
    };
    const std::string shown = "MFC/MPU not active\r\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        std::ofstream(dir.file("song.txt"), std::ios::binary) << listing;
        test::CommandResult run = test::runCommand(
            "cd " + quoted(dir.path.string()) + " && { timeout 60 " + quoted(MKMID_BINARY) +
            " song.txt song.mid -t10 -f0 " + c.redirections + "; echo \"exit $?\"; }");
        EXPECT_EQ(run.out, (c.shown.empty() ? "" : shown + c.shown) + "exit 0\n");
        std::string file = test::readFile(dir.path / "song.mid").value_or("");
        EXPECT_EQ(test::checkSmf({file.begin(), file.end()}).error, "");
        EXPECT_EQ(file.find("Crafted"), std::string::npos);
        EXPECT_EQ(file.find("MFC"), std::string::npos);
    }
}

// A sticky folder (as /tmp is) where another user's files may be written
// but not replaced: the mended listing and the picture cannot take their
// names, and the message gives the system's own reason for it.
TEST(ProcessEnd, AStickyFolderGivesTheRealReasonWhyAFileIsNotReplaced) {
    if (::geteuid() != 0 || !mayRunAs(kNobody)) {
        GTEST_SKIP() << "needs root, to run as nobody among root's files";
    }
    test::TempDir dir;
    test::ReachableBinary binary(MKMID_BINARY);
    const std::string edited =
        test::readFile(std::string(MKMID_SOURCE_DIR) + "/tests/e2e/fixtures/prelude_edited.txt")
            .value_or("");
    std::ofstream(dir.file("edited.txt"), std::ios::binary) << edited;
    std::ofstream(dir.file("roll.svg")) << "earlier picture";
    for (const char* name : {"edited.txt", "roll.svg"}) {
        ASSERT_EQ(::chmod(dir.file(name).c_str(), 0666), 0);
    }
    ASSERT_EQ(::chmod(dir.path.c_str(), 01777), 0);
    std::string as = "cd " + test::quoted(dir.path.string()) +
                     " && setpriv --reuid=65534 --regid=65534 --clear-groups " +
                     test::quoted(binary.path);
    test::CommandResult fix = test::runCommand(as + " --check --fix edited.txt 2>&1");
    test::CommandResult roll = test::runCommand(as + " --roll edited.txt roll.svg 2>&1");
    ::chmod(dir.path.c_str(), 0755);
    EXPECT_NE(fix.out.find("cannot replace edited.txt: Operation not permitted"), std::string::npos)
        << fix.out;
    EXPECT_NE(roll.out.find("roll.svg: cannot write: cannot give the new file its name: "
                            "Operation not permitted"),
              std::string::npos)
        << roll.out;
    EXPECT_EQ(test::readFile(dir.path / "edited.txt"), edited);
    EXPECT_EQ(test::readFile(dir.path / "roll.svg"), "earlier picture");
    EXPECT_EQ(namesIn(dir.path), (std::vector<std::string>{"edited.txt", "roll.svg"}));
}

}  // namespace
}  // namespace mkmid

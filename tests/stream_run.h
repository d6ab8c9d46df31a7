#pragma once
// A program run with its standard output and error on pipes that the test
// prepares: a full pipe that nobody reads, or a pipe whose reader has gone.
// The run can be sent SIGINT once it waits (in a write to one of them, in
// the open of a FIFO), seen in the system call it is in, so that no case
// depends on timing. Every
// wait is bounded: a run that does not end is killed.

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "test_util.h"

namespace mkmid::test {

/// A pipe whose ends this process keeps; the run gets copies of the write end.
struct TestPipe {
    int readEnd = -1;
    int writeEnd = -1;
    TestPipe() {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) == 0) {
            readEnd = ends[0];
            writeEnd = ends[1];
        }
    }
    ~TestPipe() {
        closeReader();
        if (writeEnd >= 0) {
            ::close(writeEnd);
        }
    }
    TestPipe(const TestPipe&) = delete;
    TestPipe& operator=(const TestPipe&) = delete;

    /// Fills the pipe to the last byte with 'x': the next write waits.
    void fill() {
        int flags = ::fcntl(writeEnd, F_GETFL);
        ::fcntl(writeEnd, F_SETFL, flags | O_NONBLOCK);
        const std::string block(4096, 'x');
        while (::write(writeEnd, block.data(), block.size()) > 0) {
        }
        while (::write(writeEnd, "x", 1) > 0) {
        }
        ::fcntl(writeEnd, F_SETFL, flags);
    }
    /// The reader goes: every write to the pipe fails with EPIPE.
    void closeReader() {
        if (readEnd >= 0) {
            ::close(readEnd);
            readEnd = -1;
        }
    }
    /// What the pipe holds besides the bytes fill put in. Call once the run
    /// has ended.
    std::string written() {
        ::close(writeEnd);
        writeEnd = -1;
        std::string bytes;
        char buffer[65536];
        long n;
        while ((n = ::read(readEnd, buffer, sizeof buffer)) > 0) {
            bytes.append(buffer, static_cast<std::size_t>(n));
        }
        std::erase(bytes, 'x');
        return bytes;
    }
};

struct StreamRun {
    int exitCode = -1;    // -1 when it did not exit normally
    int signal = 0;       // the signal that ended it
    bool waited = false;  // it was seen waiting where the test sends SIGINT
};

// The system call the process is in, as /proc shows it, and its first
// argument; -1 while it runs.
inline long callOf(pid_t pid, std::string& firstArgument) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
    long number = -1;
    in >> number >> firstArgument;
    return number;
}

/// Whether the process waits in a write to its standard output or error.
inline bool waitsInWrite(pid_t pid) {
    std::string handle;
    return callOf(pid, handle) == SYS_write && (handle == "0x1" || handle == "0x2");
}

/// Whether the process waits in the open of a file (a FIFO without a writer).
inline bool waitsInOpen(pid_t pid) {
    std::string first;
    return callOf(pid, first) == SYS_openat;
}

/// Runs `args` in `dir`, its standard input /dev/null and its standard
/// output and error the handles given; with `waiting`, sends it SIGINT once
/// `waiting` says it waits, and stops looking after ten seconds. The run is
/// killed when it has not ended ten seconds after that.
inline StreamRun runOnStreams(const std::vector<std::string>& args,
                              const std::filesystem::path& dir, int output, int error,
                              bool (*waiting)(pid_t) = nullptr) {
    std::fflush(nullptr);
    pid_t pid = ::fork();
    if (pid == 0) {
        int input = ::open("/dev/null", O_RDONLY);
        if (input < 0 || ::dup2(input, 0) < 0 || ::dup2(output, 1) < 0 || ::dup2(error, 2) < 0 ||
            ::chdir(dir.c_str()) != 0) {
            ::_exit(126);
        }
        execArguments(args);
    }
    using Clock = std::chrono::steady_clock;
    StreamRun run;
    int status = 0;
    auto deadline = Clock::now() + std::chrono::seconds(10);
    bool ended = false;
    while (waiting != nullptr && !run.waited && Clock::now() < deadline) {
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            ended = true;
            break;
        }
        run.waited = waiting(pid);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (run.waited) {
        ::kill(pid, SIGINT);
    }
    deadline = Clock::now() + std::chrono::seconds(10);
    while (!ended && ::waitpid(pid, &status, WNOHANG) == 0) {
        if (Clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return run;
}

}  // namespace mkmid::test

#pragma once
// Shared fakes for the tests: an OS layer that captures the standard output
// and can be told to fail, a scripted keyboard, and a runner that takes a
// piece of code that ends the process into a child process.

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/clock.h"
#include "platform/console_device.h"
#include "platform/os_calls.h"
#include "runtime/runtime.h"

namespace mkmid::test {

/// The host's OS calls, but the standard output is collected in `stdoutBytes`
/// and single calls can be made to fail.
struct CapturingOs : platform::OsCalls {
    platform::OsCalls& host = platform::hostOsCalls();
    std::string stdoutBytes;
    bool stdoutIsDisk = false;
    int failCreate = 0;  // -errno for the next creates, 0 for none
    int failWrite = 0;   // -errno for writes to files other than stdout
    int failClose = 0;
    long shortWriteBy = 0;   // a write to a file stores this many bytes fewer
    int failReadAfter = -1;  // reads from files fail (-EIO) after this many bytes; -1 never
    long bytesRead = 0;
    long allocationsLeft = -1;  // -1: unlimited

    int openRead(const std::string& path) override { return host.openRead(path); }
    int create(const std::string& path) override {
        return failCreate != 0 ? failCreate : host.create(path);
    }
    long read(int handle, void* buffer, std::size_t count) override {
        if (failReadAfter >= 0 && bytesRead >= failReadAfter) {
            return -EIO;
        }
        long n = host.read(handle, buffer, count);
        if (n > 0) {
            bytesRead += n;
        }
        return n;
    }
    long write(int handle, const void* buffer, std::size_t count) override {
        if (handle == platform::kStdOutput) {
            stdoutBytes.append(static_cast<const char*>(buffer), count);
            return static_cast<long>(count);
        }
        if (failWrite != 0) {
            return failWrite;
        }
        if (shortWriteBy > 0 && count > 0) {
            std::size_t shorter = count > static_cast<std::size_t>(shortWriteBy)
                                      ? count - static_cast<std::size_t>(shortWriteBy)
                                      : 0;
            return host.write(handle, buffer, shorter);
        }
        return host.write(handle, buffer, count);
    }
    int close(int handle) override {
        int result = host.close(handle);
        return failClose != 0 ? failClose : result;
    }
    bool isDiskFile(int handle) override {
        return handle == platform::kStdOutput ? stdoutIsDisk : host.isDiskFile(handle);
    }
    void* allocate(std::size_t size) override {
        if (allocationsLeft == 0) {
            return nullptr;
        }
        if (allocationsLeft > 0) {
            --allocationsLeft;
        }
        return host.allocate(size);
    }
    void release(void* block) override { host.release(block); }
    [[noreturn]] void exitProcess(int code) override {
        // In a child process the captured output goes to the real stdout
        // before the child ends, so the parent can read it.
        std::fwrite(stdoutBytes.data(), 1, stdoutBytes.size(), stdout);
        std::fflush(stdout);
        ::_exit(code & 0xFF);
    }
};

/// A keyboard that types the bytes of `keys`, then reports the end of input
/// (or, as a terminal, waits for ever: tests never get there).
struct ScriptedConsole : platform::ConsoleDevice {
    std::deque<int> keys;
    bool terminal = false;
    bool rawMode = false;
    explicit ScriptedConsole(const std::string& typed = "", bool isTerminal = false)
        : terminal(isTerminal) {
        for (unsigned char c : typed) {
            keys.push_back(c);
        }
    }
    bool inputIsTerminal() override { return terminal; }
    void enterRawMode() override { rawMode = terminal; }
    void restoreMode() override { rawMode = false; }
    int readByte() override {
        if (keys.empty()) {
            return platform::kEndOfInput;
        }
        int key = keys.front();
        keys.pop_front();
        return key;
    }
    int readByteWithin(int) override { return keys.empty() ? platform::kNoByte : readByte(); }
    void discardTypedAhead() override { keys.clear(); }
};

/// A started run-time on the capturing OS layer, a scripted keyboard and a
/// virtual clock.
struct TestRuntime {
    CapturingOs os;
    ScriptedConsole console;
    platform::VirtualClock clock;
    runtime::Runtime rt;
    explicit TestRuntime(const std::string& typed = "", bool terminal = false)
        : console(typed, terminal) {
        runtime::startRuntime(rt, os, console, clock);
    }
    const std::string& output() const { return os.stdoutBytes; }
};

/// What a child process left behind.
struct ChildResult {
    int exitCode = -1;  // -1 when it did not exit normally
    std::string stdoutBytes;
};

/// Runs `body` in a child process and collects its exit code and standard
/// output. A body that returns ends the child with code 0.
inline ChildResult runInChild(const std::function<void()>& body) {
    std::fflush(nullptr);
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) {
        return {};
    }
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipeFds[0]);
        ::dup2(pipeFds[1], STDOUT_FILENO);
        ::close(pipeFds[1]);
        body();
        std::fflush(stdout);
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    ChildResult result;
    char chunk[4096];
    long n;
    while ((n = ::read(pipeFds[0], chunk, sizeof chunk)) > 0) {
        result.stdoutBytes.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFEXITED(status)) {
        result.exitCode = WEXITSTATUS(status);
    }
    return result;
}

/// A fresh temporary directory, removed with the object.
struct TempDir {
    std::filesystem::path path;
    TempDir() {
        char pattern[] = "/tmp/mkmid-test-XXXXXX";
        path = ::mkdtemp(pattern);
    }
    ~TempDir() { std::filesystem::remove_all(path); }
    std::string file(const std::string& name) const { return (path / name).string(); }
};

}  // namespace mkmid::test

#pragma once
// Shared fakes for the tests: an OS layer that captures the standard output
// and fails the calls a test names, a scripted keyboard, a runner that takes a piece
// of code that ends the process into a child process, and a child process on
// a pseudo-terminal.

#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/console_device.h"
#include "platform/os_calls.h"
#include "platform/sim/virtual_clock.h"
#include "runtime/runtime.h"

/// Skips a test whose independent tool is missing, but fails it in CI, where
/// the tools are installed and must really run.
#define REQUIRE_TOOL(present, name)                      \
    do {                                                 \
        if (!(present)) {                                \
            if (std::getenv("CI") != nullptr) {          \
                FAIL() << name << " is not installed";   \
            }                                            \
            GTEST_SKIP() << name << " is not installed"; \
        }                                                \
    } while (false)

namespace mkmid::test {

/// Whether the tests run under AddressSanitizer, whose shadow memory needs
/// more than any memory limit a test sets.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif

/// The calls of the OS layer that a test can make fail.
enum class Call : std::uint8_t {
    statPath,
    resolvePath,
    mayWrite,
    rename,
    remove,
    openRead,
    create,
    createNew,
    openExisting,
    openFolder,
    read,
    write,  // counted and failed for files other than the standard output
    writeAt,
    close,
    statHandle,
    setMode,
    lockFile,
    reserveSpace,
    truncate,
    link,
    listFolder,
    syncFolder,
    setOwner,
    syncFile,
    tryLockFile,
    allocate,
};
inline constexpr std::size_t kCallKinds = static_cast<std::size_t>(Call::allocate) + 1;

/// One failure to inject: the nth call of `call` (counted from 1) fails, and
/// with `onward` every later one too. A failing call does nothing and returns
/// `error`, or, where it returns no error, what it returns when it finds
/// nothing (an empty FileInfo or path, false, nullptr). A failing close still
/// closes the handle, as a close that reports an error does. A write with
/// `shortBy` does not fail but stores that many bytes fewer.
struct Fault {
    Call call;
    int nth = 1;
    int error = -EIO;
    bool onward = false;
    long shortBy = 0;
};

/// The host's OS calls, but the standard output is collected in `stdoutBytes`
/// and the calls named in `faults` fail.
struct CapturingOs : platform::OsCalls {
    platform::OsCalls& host = platform::hostOsCalls();
    std::vector<Fault> faults;
    std::size_t counts[kCallKinds] = {};  // the calls made of each kind
    std::string stdoutBytes;
    bool stdoutIsDisk = false;
    long bytesRead = 0;
    std::vector<std::string>
        fileCalls;          // lock, reserve, write, truncate, sync, sync folder: in order
    std::string fileBytes;  // every byte written to files other than stdout
    std::vector<std::string> deniedWrites;  // paths mayWrite says no for, as to another user

    /// How many calls of the kind were made.
    std::size_t calls(Call call) const { return counts[static_cast<std::size_t>(call)]; }
    /// Counts a call of the kind; the fault it meets, or nullptr for none.
    const Fault* next(Call call) {
        std::size_t n = ++counts[static_cast<std::size_t>(call)];
        for (const Fault& fault : faults) {
            auto nth = static_cast<std::size_t>(fault.nth);
            if (fault.call == call && (n == nth || (fault.onward && n > nth))) {
                return &fault;
            }
        }
        return nullptr;
    }
    /// The host's answer, or the fault's error when the call fails.
    template <typename Real>
    auto failOr(Call call, Real real) -> decltype(real()) {
        const Fault* fault = next(call);
        return fault != nullptr ? fault->error : real();
    }

    platform::FileInfo statPath(const std::string& path) override {
        return next(Call::statPath) != nullptr ? platform::FileInfo{} : host.statPath(path);
    }
    std::string resolvePath(const std::string& path) override {
        return next(Call::resolvePath) != nullptr ? std::string() : host.resolvePath(path);
    }
    bool mayWrite(const std::string& path) override {
        return next(Call::mayWrite) == nullptr &&
               std::find(deniedWrites.begin(), deniedWrites.end(), path) == deniedWrites.end() &&
               host.mayWrite(path);
    }
    int rename(const std::string& from, const std::string& to) override {
        return failOr(Call::rename, [&] { return host.rename(from, to); });
    }
    int remove(const std::string& path) override {
        return failOr(Call::remove, [&] { return host.remove(path); });
    }
    int link(const std::string& from, const std::string& to) override {
        return failOr(Call::link, [&] { return host.link(from, to); });
    }
    int listFolder(const std::string& path, std::vector<std::string>& names) override {
        return failOr(Call::listFolder, [&] { return host.listFolder(path, names); });
    }
    int syncFolder(const std::string& path) override {
        fileCalls.push_back("sync folder");
        return failOr(Call::syncFolder, [&] { return host.syncFolder(path); });
    }
    int setOwner(int handle, unsigned owner, unsigned group) override {
        return failOr(Call::setOwner, [&] { return host.setOwner(handle, owner, group); });
    }
    int syncFile(int handle) override {
        fileCalls.push_back("sync");
        return failOr(Call::syncFile, [&] { return host.syncFile(handle); });
    }
    int tryLockFile(int handle) override {
        return failOr(Call::tryLockFile, [&] { return host.tryLockFile(handle); });
    }
    int openRead(const std::string& path) override {
        return failOr(Call::openRead, [&] { return host.openRead(path); });
    }
    int create(const std::string& path) override {
        return failOr(Call::create, [&] { return host.create(path); });
    }
    int createNew(const std::string& path) override {
        return failOr(Call::createNew, [&] { return host.createNew(path); });
    }
    int openExisting(const std::string& path) override {
        return failOr(Call::openExisting, [&] { return host.openExisting(path); });
    }
    int openFolder(const std::string& path) override {
        return failOr(Call::openFolder, [&] { return host.openFolder(path); });
    }
    long read(int handle, void* buffer, std::size_t count) override {
        long n = failOr(Call::read, [&] { return host.read(handle, buffer, count); });
        bytesRead += std::max(n, 0L);
        return n;
    }
    long write(int handle, const void* buffer, std::size_t count) override {
        if (handle == platform::kStdOutput) {
            stdoutBytes.append(static_cast<const char*>(buffer), count);
            return static_cast<long>(count);
        }
        fileCalls.push_back("write");
        const Fault* fault = next(Call::write);
        if (fault != nullptr && fault->shortBy == 0) {
            return fault->error;
        }
        if (fault != nullptr) {
            count -= std::min(count, static_cast<std::size_t>(fault->shortBy));
        }
        long written = host.write(handle, buffer, count);
        if (written > 0) {
            fileBytes.append(static_cast<const char*>(buffer), static_cast<std::size_t>(written));
        }
        return written;
    }
    bool writesWithoutWaiting(int handle) override {
        return handle == platform::kStdOutput || host.writesWithoutWaiting(handle);
    }
    long writeAt(int handle, const void* buffer, std::size_t count,
                 unsigned long long offset) override {
        return failOr(Call::writeAt, [&] { return host.writeAt(handle, buffer, count, offset); });
    }
    int close(int handle) override {
        int result = host.close(handle);
        const Fault* fault = next(Call::close);
        return fault != nullptr ? fault->error : result;
    }
    platform::FileInfo statHandle(int handle) override {
        if (next(Call::statHandle) != nullptr) {
            return {};
        }
        platform::FileInfo file = host.statHandle(handle);
        if (handle == platform::kStdOutput) {
            file.regular = stdoutIsDisk;
        }
        return file;
    }
    int setMode(int handle, unsigned mode) override {
        return failOr(Call::setMode, [&] { return host.setMode(handle, mode); });
    }
    int lockFile(int handle) override {
        fileCalls.push_back("lock");
        return failOr(Call::lockFile, [&] { return host.lockFile(handle); });
    }
    int reserveSpace(int handle, std::size_t size) override {
        fileCalls.push_back("reserve");
        return failOr(Call::reserveSpace, [&] { return host.reserveSpace(handle, size); });
    }
    int truncate(int handle, std::size_t size) override {
        fileCalls.push_back("truncate");
        return failOr(Call::truncate, [&] { return host.truncate(handle, size); });
    }
    void* allocate(std::size_t size) override {
        return next(Call::allocate) != nullptr ? nullptr : host.allocate(size);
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
/// (for a terminal, a hang-up). A key may also
/// be kPause (the typist pauses: readByteWithin gives kNoByte there, readByte
/// passes over it) or platform::kInterrupted (a signal wakes the read).
struct ScriptedConsole : platform::ConsoleDevice {
    static constexpr int kPause = platform::kNoByte;
    std::deque<int> keys;
    bool terminal = false;
    bool rawMode = false;
    std::string echoed;  // what was shown of the typed keys
    explicit ScriptedConsole(const std::string& typed = "", bool isTerminal = false)
        : terminal(isTerminal) {
        type(typed);
    }
    void type(const std::string& typed) {
        for (unsigned char c : typed) {
            keys.push_back(c);
        }
    }
    bool inputIsTerminal() override { return terminal; }
    void enterRawMode() override { rawMode = terminal; }
    void restoreMode() override { rawMode = false; }
    int readByte() override {
        while (!keys.empty() && keys.front() == kPause) {
            keys.pop_front();
        }
        if (keys.empty()) {
            return platform::kEndOfInput;
        }
        int key = keys.front();
        keys.pop_front();
        return key;
    }
    int readByteWithin(int) override {
        if (keys.empty() || keys.front() == kPause) {
            if (!keys.empty()) {
                keys.pop_front();
            }
            return platform::kNoByte;
        }
        return readByte();
    }
    void discardTypedAhead() override { keys.clear(); }
    void echo(std::string_view bytes) override { echoed.append(bytes); }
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
    int signal = 0;     // the signal that ended it, 0 for none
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
    if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
    return result;
}

/// Runs the program args[0] with the arguments, in place of this process.
[[noreturn]] inline void execArguments(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
}

/// The program args[0] with the arguments, run in a child in `dir` with
/// its input empty: its exit code and standard output.
inline ChildResult runBinaryIn(const std::filesystem::path& dir,
                               const std::vector<std::string>& args) {
    return runInChild([&] {
        if (::chdir(dir.c_str()) == 0 && std::freopen("/dev/null", "r", stdin) != nullptr) {
            execArguments(args);
        }
    });
}

/// What a shell command left behind.
struct CommandResult {
    int exitCode = -1;  // -1 when it did not exit normally
    std::string out;    // its standard output
};

/// The text in single quotes, as one word of a shell command (for texts
/// without a single quote of their own).
inline std::string quoted(const std::string& text) {
    return "'" + text + "'";
}

/// Runs a shell command and collects its standard output.
inline CommandResult runCommand(const std::string& command) {
    CommandResult result;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return result;
    }
    char chunk[4096];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) {
        result.out.append(chunk, n);
    }
    int status = ::pclose(pipe);
    if (WIFEXITED(status)) {
        result.exitCode = WEXITSTATUS(status);
    }
    return result;
}

/// Whether a command of that name is on the PATH: an independent tool a
/// test runs.
inline bool haveCommand(const std::string& name) {
    return runCommand("command -v " + name + " >/dev/null").exitCode == 0;
}

/// Whether the system's Python, which the tests' helpers run under, has mido.
inline bool haveMido() {
    return runCommand("/usr/bin/python3 -c 'import mido' 2>/dev/null").exitCode == 0;
}

/// How a child on a pseudo-terminal ended.
struct PtyExit {
    int exitCode = -1;      // -1 when it did not exit normally
    int signal = 0;         // the signal that ended it, 0 for none
    bool timedOut = false;  // it did not end in time and was killed
};

/// A child process whose standard input, output and error are a new
/// pseudo-terminal. The test types through the master side, reads what the
/// terminal shows and looks at the terminal's mode. Every wait is bounded; a
/// child still running when the object goes is killed.
struct PtyChild {
    int master = -1;
    pid_t pid = -1;
    std::string shown;  // what the terminal has shown so far

    /// `body` runs in the child; when it returns, the child ends with 0.
    explicit PtyChild(const std::function<void()>& body) {
        termios mode = startMode();
        std::fflush(nullptr);
        pid = ::forkpty(&master, nullptr, &mode, nullptr);
        if (pid == 0) {
            body();
            std::fflush(nullptr);
            ::_exit(0);
        }
    }
    ~PtyChild() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        if (master >= 0) {
            ::close(master);
        }
    }
    PtyChild(const PtyChild&) = delete;
    PtyChild& operator=(const PtyChild&) = delete;

    /// The mode of a new terminal, but output bytes pass untranslated, so that
    /// `shown` holds them as written.
    static termios startMode() {
        int m = -1;
        int s = -1;
        termios mode{};
        if (::openpty(&m, &s, nullptr, nullptr, nullptr) == 0) {
            ::tcgetattr(s, &mode);
            ::close(s);
            ::close(m);
        }
        mode.c_oflag &= ~static_cast<tcflag_t>(ONLCR);
        return mode;
    }

    bool started() const { return pid > 0 && master >= 0; }
    /// Types the keys at once, in one burst.
    bool type(std::string_view keys) {
        return ::write(master, keys.data(), keys.size()) == static_cast<long>(keys.size());
    }
    /// The terminal's current mode, as the child sees it.
    termios mode() const {
        termios current{};
        ::tcgetattr(master, &current);
        return current;
    }
    /// Collects what the terminal shows for up to `ms` milliseconds. False
    /// once the child's side of the terminal has closed.
    bool readFor(int ms) {
        pollfd waiting{master, POLLIN, 0};
        if (::poll(&waiting, 1, ms) <= 0) {
            return true;
        }
        char chunk[4096];
        long n = ::read(master, chunk, sizeof chunk);
        if (n <= 0) {
            return false;
        }
        shown.append(chunk, static_cast<std::size_t>(n));
        return true;
    }
    /// Waits until the terminal has shown `text`.
    bool waitForText(std::string_view text, int timeoutMs = 5000) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (shown.find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > deadline || !readFor(20)) {
                return false;
            }
        }
        return true;
    }
    /// Waits until the terminal's mode passes `test`.
    bool waitForMode(const std::function<bool(const termios&)>& test, int timeoutMs = 5000) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!test(mode())) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            readFor(5);
        }
        return true;
    }
    /// Collects the output until the child has ended, and how it ended. A
    /// child that does not end in time is killed.
    PtyExit finish(int timeoutMs = 5000) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        PtyExit result;
        int status = 0;
        while (::waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                result.timedOut = true;
                break;
            }
            if (!readFor(10)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        pid = -1;
        while (readFor(10)) {
            if (std::chrono::steady_clock::now() > deadline) {
                break;
            }
        }
        if (WIFEXITED(status)) {
            result.exitCode = WEXITSTATUS(status);
        }
        if (WIFSIGNALED(status)) {
            result.signal = WTERMSIG(status);
        }
        return result;
    }
};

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

inline constexpr uid_t kNobody = 65534;

/// Whether this process may start a process as `user`.
inline bool mayRunAs(uid_t user) {
    std::fflush(nullptr);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::_exit(::setgid(user) == 0 && ::setuid(user) == 0 ? 0 : 1);
    }
    int status = 0;
    return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

/// The user a run into a folder that takes no new file is made as: root
/// passes every permission check, so a root run is made as nobody; any other
/// user runs as itself (0).
inline uid_t lockedOutUser() {
    return ::geteuid() == 0 ? kNobody : 0;
}

/// A binary, copied to a folder that every user may enter: the checkout
/// may lie in one that only its owner may enter (a home folder, a folder of
/// mktemp -d), where nobody cannot reach the built binary.
struct ReachableBinary {
    TempDir dir;
    std::string path;
    explicit ReachableBinary(const std::string& binary)
        : path(dir.file(std::filesystem::path(binary).filename().string())) {
        std::filesystem::copy_file(binary, path);
        std::filesystem::permissions(dir.path, std::filesystem::perms(0755));
    }
};

/// The bytes of a file, or nothing when it cannot be opened.
inline std::optional<std::string> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace mkmid::test

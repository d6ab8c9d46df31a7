#pragma once
// What the fuzz targets share: an OS layer that keeps the listing and the
// output file in memory and treats any end of the process as a finding, a
// run-time start that leaves the fuzzer's signal handlers in place, and the
// way a target reports a broken rule.

#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/console_device.h"
#include "platform/os_calls.h"
#include "runtime/runtime.h"

namespace mkmid::fuzz {

/// Reports a broken rule and aborts, so that libFuzzer keeps the input.
[[noreturn]] inline void fail(const std::string& what) {
    std::fprintf(stderr, "mkmid fuzz: %s\n", what.c_str());
    std::abort();
}

/// Checks a rule; the message is a literal, so that a check that holds costs
/// nothing.
inline void require(bool holds, const char* what) {
    if (!holds) {
        fail(what);
    }
}

/// Files in memory: one listing to read, one output file to create, and the
/// standard output. Reads can be cut into small pieces, as a pipe would
/// deliver them. Nothing in a run under test may end the process.
struct MemoryOs : platform::OsCalls {
    static constexpr int kListingHandle = 3;
    static constexpr int kOutputHandle = 4;
    std::string listingPath = "listing.txt";
    std::string listing;
    // The most bytes one read of the listing's first kChoppedBytes gives; 0
    // for no limit. Behind them reads give what they are asked: the pieces
    // have shown the reader all their cases long before, and a listing
    // repeated until a ring wraps, read a byte at a time, would take seconds.
    static constexpr std::size_t kChoppedBytes = 64 * 1024;
    std::size_t readChunk = 0;
    std::size_t readPos = 0;
    std::string outputPath = "out.mid";
    std::vector<std::uint8_t> output;
    bool outputOpen = false;
    int outputCreates = 0;
    std::string stdoutBytes;

    int openRead(const std::string& path) override {
        if (path != listingPath) {
            return -ENOENT;
        }
        readPos = 0;
        return kListingHandle;
    }
    int create(const std::string& path) override {
        if (path != outputPath) {
            return -EACCES;
        }
        output.clear();
        outputOpen = true;
        ++outputCreates;
        return kOutputHandle;
    }
    // The output is written in place whole and cut to its length, so taking
    // it on may as well empty it.
    int openExisting(const std::string& path) override { return create(path); }
    int openFolder(const std::string&) override { return -ENOTDIR; }
    long read(int handle, void* buffer, std::size_t count) override {
        if (handle != kListingHandle) {
            return -EBADF;
        }
        std::size_t n = std::min(count, listing.size() - readPos);
        if (readChunk > 0 && readPos < kChoppedBytes) {
            n = std::min(n, readChunk);
        }
        std::copy_n(listing.data() + readPos, n, static_cast<char*>(buffer));
        readPos += n;
        return static_cast<long>(n);
    }
    long write(int handle, const void* buffer, std::size_t count) override {
        const auto* bytes = static_cast<const std::uint8_t*>(buffer);
        if (handle == platform::kStdOutput) {
            stdoutBytes.append(reinterpret_cast<const char*>(bytes), count);
        } else if (handle == kOutputHandle && outputOpen) {
            output.insert(output.end(), bytes, bytes + count);
        } else {
            return -EBADF;
        }
        return static_cast<long>(count);
    }
    bool writesWithoutWaiting(int) override { return true; }
    int close(int handle) override {
        if (handle == kOutputHandle && outputOpen) {
            outputOpen = false;
            return 0;
        }
        return handle == kListingHandle ? 0 : -EBADF;
    }
    void* allocate(std::size_t size) override { return std::malloc(size); }
    void release(void* block) override { std::free(block); }
    [[noreturn]] void exitProcess(int code) override {
        fail("the program ended with exit code " + std::to_string(code) + "; its output:\n" +
             stdoutBytes);
    }
    // The files in memory have no directories: a path with one names
    // nothing. The output stands for an existing file in a folder that takes
    // no new file, so it is written in place, under its own name.
    platform::FileInfo statPath(const std::string& path) override {
        return path == outputPath ? diskFile(kOutputHandle) : platform::FileInfo{};
    }
    // The listing and the output are two disk files; the standard output is
    // none.
    platform::FileInfo statHandle(int handle) override {
        return handle == kListingHandle || handle == kOutputHandle ? diskFile(handle)
                                                                   : platform::FileInfo{};
    }
    static platform::FileInfo diskFile(int handle) {
        platform::FileInfo file;
        file.exists = file.regular = true;
        file.inode = static_cast<unsigned long long>(handle);
        return file;
    }
    std::string resolvePath(const std::string&) override { return {}; }
    int createNew(const std::string&) override { return -EACCES; }
    int setMode(int, unsigned) override { return -EBADF; }
    int rename(const std::string&, const std::string&) override { return -ENOENT; }
    int remove(const std::string&) override { return -ENOENT; }
    int link(const std::string&, const std::string&) override { return -EACCES; }
    int listFolder(const std::string&, std::vector<std::string>&) override { return -ENOENT; }
    int syncFolder(const std::string&) override { return 0; }
    int setOwner(int, unsigned, unsigned) override { return -EBADF; }
    int syncFile(int) override { return 0; }
    int tryLockFile(int) override { return 0; }
    bool mayWrite(const std::string& path) override { return path == outputPath; }
    int lockFile(int handle) override { return handle == kOutputHandle ? 0 : -EBADF; }
    long writeAt(int, const void*, std::size_t, unsigned long long) override { return -EBADF; }
    int reserveSpace(int handle, std::size_t) override { return lockFile(handle); }
    int truncate(int handle, std::size_t size) override {
        output.resize(size);
        return lockFile(handle);
    }
};

/// startRuntime as the program runs it, but with the signal handlers that
/// were in force before put back: the program's own handlers for fatal
/// signals would keep a crash from libFuzzer.
inline void startRuntimeKeepingSignals(runtime::Runtime& rt, platform::OsCalls& os,
                                       platform::ConsoleDevice& console, platform::Clock& clock) {
    constexpr int kSignals[] = {SIGINT,  SIGPIPE, SIGTERM, SIGHUP, SIGQUIT,
                                SIGSEGV, SIGBUS,  SIGFPE,  SIGILL, SIGABRT};
    struct sigaction saved[std::size(kSignals)];
    for (std::size_t i = 0; i < std::size(kSignals); ++i) {
        sigaction(kSignals[i], nullptr, &saved[i]);
    }
    runtime::startRuntime(rt, os, console, clock);
    for (std::size_t i = 0; i < std::size(kSignals); ++i) {
        sigaction(kSignals[i], &saved[i], nullptr);
    }
}

/// True when the text holds a control character (codes 0 to 31 and 127).
inline bool hasControlCharacter(const std::string& text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        auto code = static_cast<unsigned char>(c);
        return code < 32 || code == 127;
    });
}

}  // namespace mkmid::fuzz

#pragma once
// The operating-system calls the program makes: files by handle, memory and
// the end of the process. Everything goes through one small interface so that
// tests can put a fake behind it and inject failures.

#include <cstddef>
#include <string>

namespace mkmid::platform {

/// Handles of the standard files.
inline constexpr int kStdInput = 0;
inline constexpr int kStdOutput = 1;

struct OsCalls {
    virtual ~OsCalls() = default;
    /// Opens an existing file for reading. Returns a handle, or -errno.
    /// A directory fails to open.
    virtual int openRead(const std::string& path) = 0;
    /// Creates (or truncates) a file for writing, mode 0666 less the umask.
    /// Returns a handle, or -errno.
    virtual int create(const std::string& path) = 0;
    /// Returns the number of bytes read (0 at the end), or -errno; -EINTR
    /// when Ctrl-Break is pending or wakes the read.
    virtual long read(int handle, void* buffer, std::size_t count) = 0;
    /// Returns the number of bytes written, or -errno.
    virtual long write(int handle, const void* buffer, std::size_t count) = 0;
    /// Returns 0, or -errno.
    virtual int close(int handle) = 0;
    /// True when the handle is a regular disk file (not a terminal or pipe).
    virtual bool isDiskFile(int handle) = 0;
    /// A block of memory, or nullptr when none is left.
    virtual void* allocate(std::size_t size) = 0;
    virtual void release(void* block) = 0;
    /// Ends the process at once with the exit code.
    [[noreturn]] virtual void exitProcess(int code) = 0;
    /// True when the path names a directory (a link to one included).
    virtual bool isDirectory(const std::string& path) = 0;
};

/// The real POSIX calls of this machine.
OsCalls& hostOsCalls();

}  // namespace mkmid::platform

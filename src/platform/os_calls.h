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
inline constexpr int kStdError = 2;

/// What a path or an open handle names.
struct FileInfo {
    bool exists = false;  // the path (through any links) names a file
    bool link = false;    // the path itself is a symbolic link, dangling or not
    bool regular = false;
    unsigned long long device = 0;
    unsigned long long inode = 0;
    unsigned mode = 0;  // the permission bits
};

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
    /// What the path names, through links.
    virtual FileInfo statPath(const std::string& path) = 0;
    /// What an open handle names.
    virtual FileInfo statHandle(int handle) = 0;
    /// The file a path finally names, every link resolved; empty when that
    /// fails (a dangling link, a missing file).
    virtual std::string resolvePath(const std::string& path) = 0;
    /// Creates a file that must not exist yet, for writing, mode 0666 less
    /// the umask. Returns a handle, or -errno (-EEXIST when the name is
    /// taken).
    virtual int createNew(const std::string& path) = 0;
    /// Sets the permission bits of an open file. Returns 0, or -errno.
    virtual int setMode(int handle, unsigned mode) = 0;
    /// Gives a file a new name, replacing any file of that name in one
    /// step. Returns 0, or -errno.
    virtual int rename(const std::string& from, const std::string& to) = 0;
    /// Removes a name. Returns 0, or -errno.
    virtual int remove(const std::string& path) = 0;
};

/// The real POSIX calls of this machine.
OsCalls& hostOsCalls();

}  // namespace mkmid::platform

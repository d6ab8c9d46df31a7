#pragma once
// The operating-system calls the program makes, by concern: paths, opening
// files, open handles, memory and the end of the process. Every call goes
// through this interface, so that tests can put a fake behind it and make
// any call fail.

#include <cstddef>
#include <string>
#include <vector>

namespace mkmid::platform {

/// Handles of the standard files.
inline constexpr int kStdInput = 0;
inline constexpr int kStdOutput = 1;
inline constexpr int kStdError = 2;

/// What a path or an open handle names.
struct FileInfo {
    bool exists = false;     // the path (through any links) names a file
    bool link = false;       // the path itself is a symbolic link, dangling or not
    bool regular = false;    // a disk file, not a terminal, pipe or device
    bool directory = false;  // a directory, reached through links or not
    unsigned long long device = 0;
    unsigned long long inode = 0;
    unsigned mode = 0;   // the permission bits, setuid and setgid included
    unsigned owner = 0;  // the owning user's and group's numbers
    unsigned group = 0;
    unsigned long long size = 0;  // the length in bytes
};

struct OsCalls {
    virtual ~OsCalls() = default;

    // Paths: what a name stands for, and changes to names.

    /// What the path names, through links.
    virtual FileInfo statPath(const std::string& path) = 0;
    /// The file a path finally names, every link resolved; for a dangling
    /// link, the missing file its last link names. Empty when that fails (a
    /// missing file or folder, a loop of links).
    virtual std::string resolvePath(const std::string& path) = 0;
    /// True when this user may write the file, or, for a directory, make
    /// new files in it, as the system decides (the permission bits and the
    /// owner; for root, nearly always).
    virtual bool mayWrite(const std::string& path) = 0;
    /// Gives a file a new name, replacing any file of that name in one
    /// step. Returns 0, or -errno.
    virtual int rename(const std::string& from, const std::string& to) = 0;
    /// Removes a name. Returns 0, or -errno.
    virtual int remove(const std::string& path) = 0;
    /// Gives the file `from` names a second name `to`, which must not exist
    /// yet (a hard link). Returns 0, or -errno.
    virtual int link(const std::string& from, const std::string& to) = 0;
    /// The names a folder holds, "." and ".." left out. Returns 0, or -errno.
    virtual int listFolder(const std::string& path, std::vector<std::string>& names) = 0;
    /// Makes the folder's names (new, renamed or removed ones) last through a
    /// power loss. Returns 0, or -errno.
    virtual int syncFolder(const std::string& path) = 0;

    // Opening files.

    /// Opens an existing file for reading. Returns a handle, or -errno.
    /// A directory fails to open. -EINTR, without trying, once Ctrl-Break is
    /// pending, and when it breaks an open that waits (a FIFO without a
    /// writer); any other signal only restarts the open.
    virtual int openRead(const std::string& path) = 0;
    /// Creates (or truncates) a file for writing, mode 0666 less the umask.
    /// Returns a handle, or -errno; -EINTR, without trying, once Ctrl-Break
    /// is pending, and when it breaks an open that waits (a pipe without a
    /// reader). Any other signal only restarts the open.
    virtual int create(const std::string& path) = 0;
    /// Creates a file that must not exist yet, for writing, mode 0666 less
    /// the umask. Returns a handle, or -errno (-EEXIST when the name is
    /// taken).
    virtual int createNew(const std::string& path) = 0;
    /// Opens an existing file for writing, neither creating nor truncating
    /// it. Returns a handle, or -errno.
    virtual int openExisting(const std::string& path) = 0;
    /// Opens a folder, only to lock it with lockFile. Returns a handle, or
    /// -errno.
    virtual int openFolder(const std::string& path) = 0;

    // Open handles.

    /// Returns the number of bytes read (0 at the end), or -errno; -EINTR
    /// when Ctrl-Break is pending or wakes the read.
    virtual long read(int handle, void* buffer, std::size_t count) = 0;
    /// Writes at the handle's position. Returns the number of bytes written,
    /// or -errno; -EINTR when Ctrl-Break is pending or wakes a write that
    /// waits (a full pipe, a terminal held). Any other signal only restarts
    /// it.
    virtual long write(int handle, const void* buffer, std::size_t count) = 0;
    /// True when a write of a few bytes to the handle goes through without
    /// waiting: a disk file, a pipe with room, a terminal that takes output.
    virtual bool writesWithoutWaiting(int handle) = 0;
    /// Writes at `offset`, leaving the handle's position. Returns the number
    /// of bytes written, or -errno.
    virtual long writeAt(int handle, const void* buffer, std::size_t count,
                         unsigned long long offset) = 0;
    /// Returns 0, or -errno.
    virtual int close(int handle) = 0;
    /// What an open handle names.
    virtual FileInfo statHandle(int handle) = 0;
    /// Sets the permission bits of an open file. Returns 0, or -errno.
    virtual int setMode(int handle, unsigned mode) = 0;
    /// Gives an open file an owning user and group. Returns 0, or -errno.
    virtual int setOwner(int handle, unsigned owner, unsigned group) = 0;
    /// Makes an open file's bytes last through a power loss. Returns 0, or
    /// -errno.
    virtual int syncFile(int handle) = 0;
    /// Takes an exclusive advisory lock on an open file, waiting while
    /// another process holds one. Returns 0, or -errno (-EINTR when Ctrl-Break
    /// ends the wait). The close releases it.
    virtual int lockFile(int handle) = 0;
    /// Takes the same lock only when no other process holds it. Returns 0,
    /// or -errno (-EWOULDBLOCK when it is held).
    virtual int tryLockFile(int handle) = 0;
    /// Makes sure the first `size` bytes of an open file can be written
    /// without running out of space or past the file-size limit, leaving
    /// its bytes as they are. Its length stays too, but on a file system
    /// that can only reserve by writing: there the file is lengthened to
    /// `size` with zero bytes (see reserveByWriting). Returns 0, or -errno,
    /// the file unchanged.
    virtual int reserveSpace(int handle, std::size_t size) = 0;
    /// Cuts or extends an open file to `size` bytes. Returns 0, or -errno.
    virtual int truncate(int handle, std::size_t size) = 0;

    // Memory.

    /// A block of memory, or nullptr when none is left.
    virtual void* allocate(std::size_t size) = 0;
    /// Gives back a block that allocate gave.
    virtual void release(void* block) = 0;

    // The process.

    /// Ends the process at once with the exit code.
    [[noreturn]] virtual void exitProcess(int code) = 0;
};

/// Lengthens an open file to `size` bytes with zeros written past its end,
/// the reservation of a file system that has no other. On a failure the file
/// is cut back to its length and the write's error returned; 0 otherwise.
[[nodiscard]] int reserveByWriting(OsCalls& os, int handle, std::size_t size);

/// The real POSIX calls of this machine.
OsCalls& hostOsCalls();

/// Opens each of the standard handles 0, 1 and 2 that the process was
/// started without on /dev/null, so that no file opened later takes its
/// number (the listing read as the keyboard, the console written into the
/// MIDI file). Runs first thing in the process.
void openMissingStandardHandles();

}  // namespace mkmid::platform

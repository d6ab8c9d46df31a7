/*
 * Carries out the program's operating-system calls on the POSIX host, behind the OsCalls
 * interface. Failures that POSIX signals with -1 and errno come back as one negative number, so
 * callers never read errno themselves. Opens, reads, writes and locks that may wait go through a
 * loop that asks breakRequested before each attempt, which lets a Ctrl-Break end them while other
 * signals only restart them. Memory comes from one RegionHeap held by the single host object, and
 * reserveSpace falls back on reserveByWriting, which works through the interface again.
 * openMissingStandardHandles stands apart and has to run before anything else is opened.
 */
#include "platform/os_calls.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "platform/heap.h"
#include "platform/signals.h"

namespace mkmid::platform {
namespace {

// Under AddressSanitizer every block comes from malloc, so that the
// sanitizer watches the bounds of each.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kWatchedBySanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kWatchedBySanitizer = true;
#else
constexpr bool kWatchedBySanitizer = false;
#endif
#else
constexpr bool kWatchedBySanitizer = false;
#endif

// errno holds only until the next library call, so this must wrap the result directly, with no
// close or other call in between.
long orErrno(long result) {
    return result < 0 ? -errno : result;
}

int zeroOrErrno(int result) {
    return result < 0 ? -errno : 0;
}

// Calls `call` again while a signal other than Ctrl-Break interrupts it.
template <typename Call>
int unlessBroken(Call call) {
    // The break is checked before every attempt, the first included, so a pending one gives -EINTR
    // without making the call. A break that interrupts the call takes the same way out on the next
    // round, while any other signal leads to a new attempt. Results of 0 or more, handles
    // included, pass through unchanged.
    int result;
    do {
        if (breakRequested()) {
            return -EINTR;
        }
        result = call();
    } while (result < 0 && errno == EINTR);
    return result < 0 ? -errno : result;
}

// Follows a chain of links to its last name, which may not exist; empty for
// a loop or a folder that does not exist.
std::string lastLinkTarget(const std::string& path) {
    std::filesystem::path name(path);
    std::error_code error;
    // The bound of 40 links is what ends a loop such as a -> b -> a, which then gives the empty
    // string.
    for (int links = 0; links < 40; ++links) {
        if (!std::filesystem::is_symlink(std::filesystem::symlink_status(name, error))) {
            // The last name may be missing, so only its folder is made canonical and the name is
            // put back behind it. A bare name has no parent path and is taken from the current
            // folder.
            std::filesystem::path folder = std::filesystem::canonical(
                name.has_parent_path() ? name.parent_path() : ".", error);
            return error ? std::string() : (folder / name.filename()).string();
        }
        std::filesystem::path target = std::filesystem::read_symlink(name, error);
        if (error) {
            return {};
        }
        // A relative target counts from the folder of the link, not from the current one: /a/l
        // pointing to ../b/f becomes /a/../b/f, and canonical later removes the dots.
        name = target.is_absolute() ? target : name.parent_path() / target;
    }
    return {};
}

bool pastFileSizeLimit(std::size_t size) {
    struct rlimit limit {};
    return ::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
           size > limit.rlim_cur;
}

// Leaves `link` false, since stat and fstat have already followed any link; statPath fills it in
// from lstat.
FileInfo infoOf(const struct stat& info) {
    FileInfo file;
    file.exists = true;
    file.regular = S_ISREG(info.st_mode);
    file.directory = S_ISDIR(info.st_mode);
    file.device = info.st_dev;
    file.inode = info.st_ino;
    file.mode = info.st_mode & 07777;
    file.owner = info.st_uid;
    file.group = info.st_gid;
    file.size = static_cast<unsigned long long>(info.st_size);
    return file;
}

struct HostOsCalls final : OsCalls {
    int openRead(const std::string& path) override {
        int fd = unlessBroken([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); });
        if (fd < 0) {
            return fd;
        }
        // Opening a directory with O_RDONLY succeeds, and only a later read would fail, so it is
        // turned away here and the handle given back.
        struct stat info {};
        if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
            ::close(fd);
            return -EISDIR;
        }
        return fd;
    }
    int create(const std::string& path) override {
        return unlessBroken(
            [&] { return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666); });
    }
    // Ctrl-Break wakes a read that waits for a pipe or terminal (-EINTR),
    // and a pending one stops the next read; any other signal restarts it.
    long read(int handle, void* buffer, std::size_t count) override {
        long n;
        do {
            if (breakRequested()) {
                return -EINTR;
            }
            n = ::read(handle, buffer, count);
        } while (n < 0 && errno == EINTR);
        return orErrno(n);
    }
    // As read: Ctrl-Break wakes a write that waits for a full pipe or a
    // held terminal, and a pending one stops the next write.
    long write(int handle, const void* buffer, std::size_t count) override {
        long n;
        do {
            if (breakRequested()) {
                return -EINTR;
            }
            n = ::write(handle, buffer, count);
        } while (n < 0 && errno == EINTR);
        return orErrno(n);
    }
    bool writesWithoutWaiting(int handle) override {
        // A timeout of 0 makes poll report the present state and return at once.
        pollfd output{handle, POLLOUT, 0};
        return ::poll(&output, 1, 0) == 1 && (output.revents & POLLOUT) != 0;
    }
    long writeAt(int handle, const void* buffer, std::size_t count,
                 unsigned long long offset) override {
        // Unlike write, this does not look at breakRequested, so a pending Ctrl-Break does not
        // stop it; an interrupted pwrite is simply repeated at the same offset.
        long n;
        do {
            n = ::pwrite(handle, buffer, count, static_cast<off_t>(offset));
        } while (n < 0 && errno == EINTR);
        return orErrno(n);
    }
    int close(int handle) override { return zeroOrErrno(::close(handle)); }
    void* allocate(std::size_t size) override {
        if (kWatchedBySanitizer) {
            return std::malloc(size);
        }
        return heapAllocate(heap, size);
    }
    // Must choose the same way as allocate, because a block carved from the region cannot be
    // passed to free.
    void release(void* block) override {
        if (kWatchedBySanitizer) {
            std::free(block);
        } else {
            heapRelease(heap, block);
        }
    }
    // _exit runs no atexit handlers or static destructors and flushes no stdio buffers. The mask
    // keeps the low eight bits, so 256 ends as 0.
    [[noreturn]] void exitProcess(int code) override { ::_exit(code & 0xFF); }
    FileInfo statPath(const std::string& path) override {
        struct stat info {};
        FileInfo file;
        if (::stat(path.c_str(), &info) == 0) {
            file = infoOf(info);
        }
        // A separate lstat sees the link itself, so a dangling one gives exists false and link
        // true. It overwrites `info`, which is why infoOf has copied the fields first.
        file.link = ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
        return file;
    }
    FileInfo statHandle(int handle) override {
        struct stat info {};
        return ::fstat(handle, &info) == 0 ? infoOf(info) : FileInfo{};
    }
    std::string resolvePath(const std::string& path) override {
        // Given a null buffer, realpath allocates the result with malloc, and it has to be freed
        // here.
        char* resolved = ::realpath(path.c_str(), nullptr);
        if (resolved == nullptr) {
            return errno == ENOENT ? lastLinkTarget(path) : std::string();
        }
        std::string result(resolved);
        std::free(resolved);
        return result;
    }
    int createNew(const std::string& path) override {
        // O_EXCL makes the check and the creation one step, and it also refuses a name that is a
        // symbolic link, even a dangling one.
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        return fd < 0 ? -errno : fd;
    }
    int setMode(int handle, unsigned mode) override {
        // fchmod is not subject to the umask, so the bits are set exactly as given, unlike those
        // of a newly created file.
        return zeroOrErrno(::fchmod(handle, static_cast<mode_t>(mode)));
    }
    int rename(const std::string& from, const std::string& to) override {
        return zeroOrErrno(::rename(from.c_str(), to.c_str()));
    }
    int remove(const std::string& path) override { return zeroOrErrno(::unlink(path.c_str())); }
    int link(const std::string& from, const std::string& to) override {
        return zeroOrErrno(::link(from.c_str(), to.c_str()));
    }
    int listFolder(const std::string& path, std::vector<std::string>& names) override {
        DIR* folder = ::opendir(path.c_str());
        if (folder == nullptr) {
            return -errno;
        }
        while (const struct dirent* entry = ::readdir(folder)) {
            std::string_view name(entry->d_name);
            if (name != "." && name != "..") {
                // Names are added behind what the vector already holds; it is not cleared first.
                names.emplace_back(name);
            }
        }
        ::closedir(folder);
        return 0;
    }
    int syncFolder(const std::string& path) override {
        int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            return -errno;
        }
        // The result is turned into a number before the close, which could change errno.
        int synced = zeroOrErrno(::fsync(fd));
        ::close(fd);
        return synced;
    }
    int setOwner(int handle, unsigned owner, unsigned group) override {
        // A change of owner can clear the setuid and setgid bits, so a caller that needs both sets
        // the mode afterwards.
        return zeroOrErrno(::fchown(handle, static_cast<uid_t>(owner), static_cast<gid_t>(group)));
    }
    int syncFile(int handle) override { return zeroOrErrno(::fsync(handle)); }
    int tryLockFile(int handle) override { return zeroOrErrno(::flock(handle, LOCK_EX | LOCK_NB)); }
    // A new file in a directory needs both writing and searching it; the
    // effective user decides, as it does for the write itself.
    bool mayWrite(const std::string& path) override {
        int wanted = statPath(path).directory ? W_OK | X_OK : W_OK;
        return ::faccessat(AT_FDCWD, path.c_str(), wanted, AT_EACCESS) == 0;
    }
    int openExisting(const std::string& path) override {
        return unlessBroken([&] { return ::open(path.c_str(), O_WRONLY | O_CLOEXEC); });
    }
    int openFolder(const std::string& path) override {
        int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        return fd < 0 ? -errno : fd;
    }
    int lockFile(int handle) override {
        return unlessBroken([&] { return ::flock(handle, LOCK_EX); });
    }
    int reserveSpace(int handle, std::size_t size) override {
        if (pastFileSizeLimit(size)) {
            return -EFBIG;
        }
        // fallocate rejects a length of 0 with EINVAL, so an empty reservation succeeds without
        // the call. FALLOC_FL_KEEP_SIZE sets blocks aside without changing the file's length.
        if (size == 0 ||
            ::fallocate(handle, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) == 0) {
            return 0;
        }
        return errno == EOPNOTSUPP ? reserveByWriting(*this, handle, size) : -errno;
    }
    int truncate(int handle, std::size_t size) override {
        return zeroOrErrno(::ftruncate(handle, static_cast<off_t>(size)));
    }

    RegionHeap heap;
};

}  // namespace

// Starts at the present end, so existing bytes stay untouched and a file already `size` bytes long
// or longer is left alone. From 5000 to 10000 bytes it writes 4096 zeros at 5000, then the
// remaining 904 at 9096.
int reserveByWriting(OsCalls& os, int handle, std::size_t size) {
    FileInfo file = os.statHandle(handle);
    if (!file.exists) {
        return -EBADF;
    }
    static constexpr char kZeros[4096] = {};
    for (unsigned long long at = file.size; at < size;) {
        std::size_t count = std::min<unsigned long long>(sizeof kZeros, size - at);
        long n = os.writeAt(handle, kZeros, count, at);
        // A write of 0 bytes counts as a failure too, as the loop would otherwise never advance;
        // it is reported as -ENOSPC.
        if (n <= 0) {
            // The cut back is all that can be tried; the write's error is
            // the one to report.
            (void)os.truncate(handle, static_cast<std::size_t>(file.size));
            return n < 0 ? static_cast<int>(n) : -ENOSPC;
        }
        // Advances by what was really written, so a short write is continued from where it
        // stopped.
        at += static_cast<unsigned long long>(n);
    }
    return 0;
}

OsCalls& hostOsCalls() {
    static HostOsCalls calls;
    return calls;
}

// The lowest free number is the one an open takes, so the handles are
// filled in order.
void openMissingStandardHandles() {
    // With 0 and 1 both closed, the first open takes 0 and the second takes 1. In the reverse
    // order the output's open would land on 0.
    for (int handle : {0, 1, 2}) {
        if (::fcntl(handle, F_GETFD) < 0 && errno == EBADF) {
            (void)::open("/dev/null", handle == 0 ? O_RDONLY : O_WRONLY);
        }
    }
}

}  // namespace mkmid::platform

#include "files/file_read.h"

#include <array>
#include <cerrno>
#include <new>

#include "platform/os_calls.h"

namespace mkmid::files {
namespace {

constexpr std::size_t kBlock = 1 << 16;

// A file that cannot take the place of its own rewrite. A folder is left to
// the open, which says so itself.
bool unreplaceable(const platform::FileInfo& info) {
    return info.exists && !info.regular && !info.directory;
}

// The bytes as far as `limit`, appended a block at a time: each read lands
// in a block of its own and only what it gave is kept, so the string grows
// by the bytes read and is never cleared ahead of them. 0 at the end of the
// file or at the limit, else the -errno of the read.
long readOn(platform::OsCalls& os, int handle, std::string& bytes, std::size_t limit) {
    std::array<char, kBlock> block;
    while (bytes.size() < limit) {
        std::size_t wanted = std::min(kBlock, limit - bytes.size());
        long n = os.read(handle, block.data(), wanted);
        if (n <= 0) {
            return n;
        }
        bytes.append(block.data(), static_cast<std::size_t>(n));
    }
    return 0;
}

// The open file read: its head first when it is tested, then the rest.
FileRead readOpen(platform::OsCalls& os, int handle, const HeadTest& head) {
    FileRead read;
    platform::FileInfo info = os.statHandle(handle);
    if (info.regular) {
        read.bytes.reserve(static_cast<std::size_t>(info.size) + 1);  // one block past the end
    }
    long n = 0;
    if (head.accepts) {
        n = readOn(os, handle, read.bytes, head.size);
        if (n == 0 && !head.accepts(read.bytes)) {
            read.outcome = ReadOutcome::refused;
            return read;
        }
    }
    if (n == 0) {
        n = readOn(os, handle, read.bytes, read.bytes.max_size());
    }
    if (n < 0) {
        read.outcome = ReadOutcome::readFailed;
        read.error = static_cast<int>(-n);
        read.bytes.clear();
    }
    return read;
}

}  // namespace

FileRead readWholeFile(platform::OsCalls& os, const std::string& path, ReadFor purpose,
                       const HeadTest& head) {
    // A FIFO is refused before it is opened: its open waits for a writer.
    if (purpose == ReadFor::rewrite && unreplaceable(os.statPath(path))) {
        return {ReadOutcome::notRegular, {}, 0};
    }
    int handle = os.openRead(path);
    if (handle < 0) {
        return {ReadOutcome::openFailed, {}, -handle};
    }
    FileRead read;
    // The name may have changed between the look and the open.
    if (purpose == ReadFor::rewrite && !os.statHandle(handle).regular) {
        read.outcome = ReadOutcome::notRegular;
    } else {
        try {
            read = readOpen(os, handle, head);
        } catch (const std::bad_alloc&) {
            read = {ReadOutcome::readFailed, {}, ENOMEM};
        }
    }
    (void)os.close(handle);  // opened for reading: nothing is lost
    return read;
}

}  // namespace mkmid::files

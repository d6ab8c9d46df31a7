#pragma once
// Reading a whole file into memory in one pass, for the work that needs all
// of a file at once: the listing that --fix mends and writes back, the MIDI
// file mklist reads, the earlier bytes of a file about to be written in
// place. Every call goes through the OS seam; a failure comes back as a
// value with the errno of the call that failed, and Ctrl-C ends a read at
// its next block.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace mkmid::platform {
struct OsCalls;
}

namespace mkmid::files {

/// What the bytes are read for. A file that is to be rewritten from them
/// must be a regular file: a FIFO, a pipe or a device cannot be replaced,
/// and reading one to its end (or waiting for its writer) before writing
/// into it would lose or block.
enum class ReadFor : std::uint8_t { use, rewrite };

enum class ReadOutcome : std::uint8_t {
    whole,       // `bytes` is the whole file
    openFailed,  // `error`: the errno of the open; EINTR when Ctrl-C ended it
    readFailed,  // `error`: the errno of the read; EINTR when Ctrl-C ended it,
                 // ENOMEM when no memory was left for the bytes
    notRegular,  // read for rewriting, but no regular file (nor a folder): not opened
    refused,     // the head test said no; `bytes` holds the head
};

/// An optional test of the file's first bytes, before the rest is read:
/// `accepts` sees the first `size` bytes (all of them in a shorter file);
/// false ends the read there.
struct HeadTest {
    std::size_t size = 0;
    std::function<bool(std::string_view)> accepts;
};

struct FileRead {
    ReadOutcome outcome = ReadOutcome::whole;
    std::string bytes;
    int error = 0;  // 0 unless the open or a read failed
};

/// Reads the whole file at `path`.
[[nodiscard]] FileRead readWholeFile(platform::OsCalls& os, const std::string& path,
                                     ReadFor purpose = ReadFor::use, const HeadTest& head = {});

}  // namespace mkmid::files

#include "runtime/text_file.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "runtime/console_input.h"
#include "runtime/runtime.h"

namespace mkmid::runtime {
namespace {

constexpr char kCR = 13;
constexpr char kLF = 10;

// The standard handles stay open when their text files are closed, so that
// the fatal error report still reaches the standard output.
constexpr int kLastStandardHandle = 2;

bool parentMissing(Runtime& rt, const std::string& path) {
    std::filesystem::path parent = std::filesystem::path(path).parent_path();
    return !parent.empty() && !rt.os->statPath(parent.string()).directory;
}

std::int16_t openErrorCode(Runtime& rt, const std::string& path, int errnoValue) {
    if (errnoValue == ENOENT && parentMissing(rt, path)) {
        return io::kPathNotFound;
    }
    return dosErrorCode(errnoValue);
}

// Passes the buffered output on to the device.
void drain(Runtime& rt, TextFile& file) {
    std::size_t pending = file.pos;
    file.pos = 0;
    if (pending == 0 || rt.ioError != 0) {
        return;
    }
    if (file.handle == platform::kStdOutput) {
        noteConsoleOutput(rt.lineState, {file.buffer.data(), pending});
    }
    long written = rt.os->write(file.handle, file.buffer.data(), pending);
    if (written == -EINTR) {
        checkBreak(rt);  // Ctrl-Break woke a write that waited, or stopped it
    }
    if (written == -EPIPE && file.handle <= kLastStandardHandle) {
        endAtClosedPipe(rt);
    }
    if (file.device == FileDevice::consoleOutput) {
        return;  // a screen takes everything
    }
    if (written < 0) {
        file.systemError = static_cast<int>(-written);
        rt.ioError = dosErrorCode(static_cast<int>(-written));
    } else if (static_cast<std::size_t>(written) < pending) {
        file.systemError = ENOSPC;  // a device that takes less is full
        rt.ioError = io::kShortDiskWrite;
    }
}

bool writable(Runtime& rt, TextFile& file) {
    if (rt.ioError != 0) {
        return false;
    }
    if (file.mode != FileMode::writing) {
        rt.ioError = file.mode == FileMode::closed ? io::kFileNotOpen : io::kNotOpenForWriting;
        return false;
    }
    return true;
}

void put(Runtime& rt, TextFile& file, std::string_view bytes) {
    if (!writable(rt, file)) {
        return;
    }
    while (!bytes.empty()) {
        std::size_t n = std::min(bytes.size(), file.buffer.size() - file.pos);
        std::memcpy(file.buffer.data() + file.pos, bytes.data(), n);
        file.pos += n;
        bytes.remove_prefix(n);
        if (file.pos == file.buffer.size()) {
            drain(rt, file);
        }
    }
}

void padTo(Runtime& rt, TextFile& file, std::size_t length, int width) {
    for (int i = static_cast<int>(length); i < width; ++i) {
        put(rt, file, " ");
    }
}

// Nothing after the end mark is ever read: a block that holds one ends in
// front of it, and no more data is fetched. So lines never look for the mark.
void endAtMark(TextFile& file) {
    const void* mark = std::memchr(file.buffer.data(), kEndMark, file.count);
    if (mark != nullptr) {
        file.count = static_cast<std::size_t>(static_cast<const char*>(mark) - file.buffer.data());
        file.sourceEnded = true;
    }
}

// The next block of bytes in memory; Ctrl-Break ends the reading here.
void fillFromMemory(Runtime& rt, TextFile& file) {
    checkBreak(rt);
    std::size_t n = std::min(file.buffer.size(), file.memory.size());
    std::memcpy(file.buffer.data(), file.memory.data(), n);
    file.memory.remove_prefix(n);
    file.count = n;
    file.sourceEnded = n == 0;
    endAtMark(file);
}

// Refills an empty read buffer from the device. A console line holds no
// control characters, so no end mark.
void fill(Runtime& rt, TextFile& file) {
    file.pos = 0;
    file.count = 0;
    if (file.device == FileDevice::consoleInput) {
        checkBreak(rt);
        std::string line = readConsoleLine(rt);
        line += "\r\n";
        file.buffer.assign(line.begin(), line.end());
        file.count = file.buffer.size();
        return;
    }
    if (file.sourceEnded) {
        return;
    }
    if (file.device == FileDevice::memory) {
        fillFromMemory(rt, file);
        return;
    }
    long n = rt.os->read(file.handle, file.buffer.data(), file.buffer.size());
    if (n == -EINTR) {
        checkBreak(rt);  // Ctrl-Break ends a waiting read as it ends the console's
    }
    if (n <= 0) {
        // Running out of data and a failed read both end the file.
        file.sourceEnded = true;
        if (n < 0) {
            rt.ioError = dosErrorCode(static_cast<int>(-n));
        }
        return;
    }
    file.count = static_cast<std::size_t>(n);
    endAtMark(file);
}

bool readable(Runtime& rt, TextFile& file) {
    if (rt.ioError != 0) {
        return false;
    }
    if (file.mode != FileMode::reading) {
        rt.ioError = file.mode == FileMode::closed ? io::kFileNotOpen : io::kNotOpenForReading;
        return false;
    }
    return true;
}

// The next byte after a refill of the empty buffer, or -1 when no data is
// left. Kept out of peek, so that peek stays small enough to inline.
[[gnu::cold]] int peekAfterFill(Runtime& rt, TextFile& file) {
    fill(rt, file);
    if (file.pos == file.count) {
        return -1;
    }
    return static_cast<unsigned char>(file.buffer[file.pos]);
}

// The next byte without taking it, or -1 when no data is left.
int peek(Runtime& rt, TextFile& file) {
    if (file.pos == file.count) [[unlikely]] {
        return peekAfterFill(rt, file);
    }
    return static_cast<unsigned char>(file.buffer[file.pos]);
}

// The first line end (CR or LF) in [from, to), or `to` when there is none.
// Lines are short, so one pass that tests blocks of 16 bytes for both marks
// beats a library search for each mark; the bytes behind the last full block
// of 16, and every byte where SSE2 is missing, are tested one at a time.
const char* findTextEnd(const char* from, const char* to) {
#if defined(__SSE2__)
    const __m128i cr = _mm_set1_epi8(kCR);
    const __m128i lf = _mm_set1_epi8(kLF);
    // Two blocks a turn, with one test for both: a listing line of about 80
    // bytes takes three tests instead of five.
    for (; to - from >= 32; from += 32) {
        __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
        __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 16));
        auto found = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(first, cr), _mm_cmpeq_epi8(first, lf))) |
            (_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(second, cr), _mm_cmpeq_epi8(second, lf)))
             << 16));
        if (found != 0) {
            return from + std::countr_zero(found);
        }
    }
    if (to - from >= 16) {
        __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
        __m128i ends = _mm_or_si128(_mm_cmpeq_epi8(block, cr), _mm_cmpeq_epi8(block, lf));
        auto found = static_cast<unsigned>(_mm_movemask_epi8(ends));
        if (found != 0) {
            return from + std::countr_zero(found);
        }
        from += 16;
    }
#endif
    return std::find_if(from, to, [](char c) { return c == kCR || c == kLF; });
}

}  // namespace

std::int16_t dosErrorCode(int errnoValue) {
    switch (errnoValue) {
        case ENOENT:
            return io::kFileNotFound;
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP:
            return io::kPathNotFound;
        case EMFILE:
        case ENFILE:
            return io::kTooManyOpenFiles;
        case EBADF:
            return io::kInvalidHandle;
        case ENOSPC:
        case EFBIG:
        case EDQUOT:
            return io::kShortDiskWrite;
        case EROFS:
            return io::kWriteProtected;
        case ENXIO:
        case ENODEV:
            return io::kDriveNotReady;
        case EIO:
            return io::kHardwareFailure;
        default:
            return io::kAccessDenied;  // EACCES, EPERM, EISDIR, EPIPE and the rest
    }
}

void assignFile(TextFile& file, std::string_view name) {
    auto buffer = std::move(file.buffer);
    file = TextFile{};
    file.buffer = std::move(buffer);
    file.name = std::string(name);
}

void openForReading(Runtime& rt, TextFile& file) {
    if (rt.ioError != 0) {
        return;
    }
    int handle = platform::kStdInput;
    if (!file.name.empty()) {
        handle = rt.os->openRead(file.name);
        if (handle < 0) {
            file.systemError = -handle;
            rt.ioError = openErrorCode(rt, file.name, -handle);
            return;
        }
    }
    file.handle = handle;
    file.mode = FileMode::reading;
    file.device = FileDevice::os;
    file.buffer.resize(kReadBlock);
    file.pos = file.count = 0;
    file.sourceEnded = false;
}

void openInMemory(Runtime& rt, TextFile& file, std::string_view bytes) {
    if (rt.ioError != 0) {
        return;
    }
    file.handle = -1;
    file.mode = FileMode::reading;
    file.device = FileDevice::memory;
    file.memory = bytes;
    file.buffer.resize(kReadBlock);
    file.pos = file.count = 0;
    file.sourceEnded = false;
}

void openForWriting(Runtime& rt, TextFile& file) {
    if (rt.ioError != 0) {
        return;
    }
    int handle = platform::kStdOutput;
    if (!file.name.empty()) {
        handle = rt.os->create(file.name);
        if (handle < 0) {
            file.systemError = -handle;
            rt.ioError = openErrorCode(rt, file.name, -handle);
            return;
        }
    }
    file.handle = handle;
    file.mode = FileMode::writing;
    file.device = FileDevice::os;
    file.passOnEachWrite = !rt.os->statHandle(handle).regular;
    file.buffer.assign(kWriteBlock, 0);
    file.pos = 0;
}

void closeFile(Runtime& rt, TextFile& file) {
    if (file.mode == FileMode::closed) {
        rt.ioError = rt.ioError != 0 ? rt.ioError : io::kFileNotOpen;
        return;
    }
    if (file.mode == FileMode::writing) {
        drain(rt, file);
    }
    if (file.handle > kLastStandardHandle) {
        int result = rt.os->close(file.handle);
        if (result < 0 && rt.ioError == 0) {
            rt.ioError = dosErrorCode(-result);
        }
    }
    file.mode = FileMode::closed;
}

std::int16_t takeIoError(Runtime& rt) {
    std::int16_t code = rt.ioError;
    rt.ioError = 0;
    return code;
}

void writeText(Runtime& rt, TextFile& file, std::string_view text, int width) {
    padTo(rt, file, text.size(), width);
    put(rt, file, text);
}

void writeChar(Runtime& rt, TextFile& file, char c, int width) {
    writeText(rt, file, std::string_view(&c, 1), width);
}

// Once Ctrl-Break is pending the line is not shown: the break ends the
// program first.
void writeConsoleLine(Runtime& rt, std::string_view first, std::string_view second) {
    checkBreak(rt);
    writeText(rt, rt.output, first);
    writeText(rt, rt.output, second);
    writeLineEnd(rt, rt.output);
    endWrite(rt, rt.output);
}

void writeErrorLine(Runtime& rt, std::string_view bytes) {
    while (!bytes.empty()) {
        long n = rt.os->write(platform::kStdError, bytes.data(), bytes.size());
        if (n == -EINTR) {
            checkBreak(rt);
        }
        if (n == -EPIPE) {
            endAtClosedPipe(rt);
        }
        if (n <= 0) {
            return;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

void writeInteger(Runtime& rt, TextFile& file, std::int32_t value, int width) {
    writeText(rt, file, std::to_string(value), width);
}

void writeLineEnd(Runtime& rt, TextFile& file) {
    put(rt, file, "\r\n");
}

void endWrite(Runtime& rt, TextFile& file) {
    if (&file == &rt.output) {
        checkBreak(rt);
    }
    if (file.mode == FileMode::writing && file.passOnEachWrite) {
        drain(rt, file);
    }
}

void readTextInto(Runtime& rt, TextFile& file, std::size_t capacity, std::string& line) {
    line.clear();
    if (!readable(rt, file)) {
        return;
    }
    while (line.size() < capacity && peek(rt, file) >= 0) {
        const char* data = file.buffer.data();
        std::size_t limit = std::min(file.count, file.pos + (capacity - line.size()));
        std::size_t end = findTextEnd(data + file.pos, data + limit) - data;
        line.append(data + file.pos, end - file.pos);
        file.pos = end;
        if (end < limit) {
            return;  // at a line end
        }
    }
}

std::string_view readLineView(Runtime& rt, TextFile& file, std::size_t capacity) {
    if (!readable(rt, file)) {
        return {};
    }
    // A line whose end lies in the buffer, with the byte behind the end as
    // well (the LF of a CR LF), is taken in place: moving past its end then
    // needs no refill, which would overwrite it. Any other line is copied
    // out by readTextInto.
    std::size_t available = file.count - file.pos;
    if (available > 1) {
        const char* start = file.buffer.data() + file.pos;
        std::size_t length =
            findTextEnd(start, start + std::min(available - 1, capacity + 1)) - start;
        if (length <= capacity && length + 1 < available) {
            // The line end and the byte behind it are in the buffer: it is
            // passed over here, as skipLine would, without a refill.
            file.pos += length + 1;
            if (start[length] == kCR && start[length + 1] == kLF) {
                ++file.pos;
            }
            return {start, length};
        }
    }
    readTextInto(rt, file, capacity, file.lineCopy);
    skipLine(rt, file);
    return file.lineCopy;
}

std::string readText(Runtime& rt, TextFile& file, std::size_t capacity) {
    std::string line;
    readTextInto(rt, file, capacity, line);
    return line;
}

void skipLine(Runtime& rt, TextFile& file) {
    if (!readable(rt, file)) {
        return;
    }
    int c = peek(rt, file);
    while (c >= 0 && c != kCR && c != kLF) {
        // The rest of a line longer than was read, a block at a time.
        const char* data = file.buffer.data();
        file.pos = static_cast<std::size_t>(findTextEnd(data + file.pos, data + file.count) - data);
        c = peek(rt, file);
    }
    if (c < 0) {
        return;  // no data left: the end of the file or its end mark
    }
    ++file.pos;
    if (c == kCR && peek(rt, file) == kLF) {
        ++file.pos;
    }
}

bool atEnd(Runtime& rt, TextFile& file) {
    if (file.mode != FileMode::reading) {
        return true;
    }
    if (file.device == FileDevice::consoleInput) {
        return false;  // the console input never ends
    }
    if (rt.ioError != 0) {
        return true;  // nothing more can be read while an error is pending
    }
    return peek(rt, file) < 0;  // the data ends at the end mark
}

}  // namespace mkmid::runtime

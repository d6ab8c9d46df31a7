#pragma once
// Text files: the listing, the console input and the console output. Data
// moves between a file's buffer and its device in blocks; a failing operation
// leaves its code in the pending I/O error, and while a code is pending every
// further read or write does nothing.

#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mkmid::runtime {

struct Runtime;

enum class FileMode : std::uint8_t { closed, reading, writing };

/// Allocates a text file's buffer on a 64-byte boundary. The kernel copies
/// file data into some misaligned buffers several times more slowly (five
/// times, measured, into one that starts 8 or 16 bytes past a 64-byte
/// boundary), and a buffer from the heap starts wherever the heap's layout
/// puts it.
template <class T>
struct CacheLineAlignedAllocator {
    using value_type = T;
    static constexpr std::align_val_t kAlignment{64};

    CacheLineAlignedAllocator() = default;
    template <class U>
    explicit CacheLineAlignedAllocator(const CacheLineAlignedAllocator<U>&) {}

    T* allocate(std::size_t n) {
        return static_cast<T*>(::operator new(n * sizeof(T), kAlignment));
    }
    void deallocate(T* p, std::size_t) { ::operator delete(p, kAlignment); }
    // A buffer's bytes are placed before they are read, so growing it leaves
    // them as they are instead of filling them with zeros.
    template <class U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }

    friend bool operator==(const CacheLineAlignedAllocator&, const CacheLineAlignedAllocator&) {
        return true;
    }
};

/// Where a text file's bytes come from or go to.
enum class FileDevice : std::uint8_t {
    os,             // a file of the operating system (disk, terminal or pipe)
    consoleInput,   // the keyboard line editor
    consoleOutput,  // the screen: standard output, passed on after every
                    // statement; like a screen it never fails
    memory,         // bytes already read, handed out a block at a time
};

struct TextFile {
    int handle = -1;
    FileMode mode = FileMode::closed;
    FileDevice device = FileDevice::os;
    std::string name;  // the empty name is the standard input or output
    std::vector<char, CacheLineAlignedAllocator<char>> buffer;
    std::size_t pos = 0;           // next byte to take or place
    std::size_t count = 0;         // valid bytes, when reading
    bool passOnEachWrite = false;  // a terminal or pipe: pass on after every statement
    bool sourceEnded = false;      // no data is left behind the buffer
    std::string lineCopy;          // a line read as a view that ran past the buffer's end
    int systemError = 0;           // the errno value of the last open or write that failed
    std::string_view memory;       // the bytes in memory not yet handed out
};

/// Output of a disk file is passed on in blocks of this size.
inline constexpr std::size_t kWriteBlock = 128;
/// Reading fetches blocks of this size; nothing depends on it but speed.
inline constexpr std::size_t kReadBlock = 131072;
/// The end mark of a text file (Ctrl-Z).
inline constexpr char kEndMark = 26;

/// DOS error codes kept in the pending I/O error.
namespace io {
inline constexpr std::int16_t kFileNotFound = 2;
inline constexpr std::int16_t kPathNotFound = 3;
inline constexpr std::int16_t kTooManyOpenFiles = 4;
inline constexpr std::int16_t kAccessDenied = 5;
inline constexpr std::int16_t kInvalidHandle = 6;
inline constexpr std::int16_t kShortDiskWrite = 101;
inline constexpr std::int16_t kFileNotOpen = 103;
inline constexpr std::int16_t kNotOpenForReading = 104;
inline constexpr std::int16_t kNotOpenForWriting = 105;
inline constexpr std::int16_t kWriteProtected = 150;
inline constexpr std::int16_t kDriveNotReady = 152;
inline constexpr std::int16_t kWriteFault = 160;
inline constexpr std::int16_t kReadFault = 161;
inline constexpr std::int16_t kHardwareFailure = 162;
}  // namespace io

/// Maps an errno value to the DOS error code that stands for it.
std::int16_t dosErrorCode(int errnoValue);

/// Names a file. The name is kept whole, and the storage of the file's
/// buffer for its next open.
void assignFile(TextFile& file, std::string_view name);
/// Opens the named file for reading; the empty name is the standard input.
void openForReading(Runtime& rt, TextFile& file);
/// Opens bytes already in memory for reading as the file's content, handed
/// out a block at a time as a file's are read, so that Ctrl-Break ends the
/// reading between blocks as it ends a file's. The bytes must outlive it.
void openInMemory(Runtime& rt, TextFile& file, std::string_view bytes);
/// Creates the named file for writing; the empty name is the standard output.
void openForWriting(Runtime& rt, TextFile& file);
/// Passes on what is buffered and closes the file.
void closeFile(Runtime& rt, TextFile& file);

/// Returns the pending I/O error and clears it.
std::int16_t takeIoError(Runtime& rt);

// Writing. A width pads on the left with blanks up to that many characters;
// 0 adds none, and a text is never cut.

/// Writes the text.
void writeText(Runtime& rt, TextFile& file, std::string_view text, int width = 0);
/// Writes one character.
void writeChar(Runtime& rt, TextFile& file, char c, int width = 0);
/// Writes the number in decimal, a minus sign before a negative one.
void writeInteger(Runtime& rt, TextFile& file, std::int32_t value, int width = 0);
/// CR LF.
void writeLineEnd(Runtime& rt, TextFile& file);
/// Closes one write statement: a terminal, pipe or the console shows
/// everything written so far.
void endWrite(Runtime& rt, TextFile& file);
/// One message line on the console: the texts, CR LF, and the write
/// statement closed, so the line shows at once.
void writeConsoleLine(Runtime& rt, std::string_view first, std::string_view second = {});

/// Writes the bytes whole to the standard error, which has nowhere to
/// report its own failure: a Ctrl-Break that stops the write ends the
/// program as at the console, and a closed pipe ends it quietly.
void writeErrorLine(Runtime& rt, std::string_view bytes);

// Reading.
/// The characters of the current line up to its end, at most `capacity`.
std::string readText(Runtime& rt, TextFile& file, std::size_t capacity);
/// The same into `line`, reusing its storage.
void readTextInto(Runtime& rt, TextFile& file, std::size_t capacity, std::string& line);
/// The current line as readText gives it, then moves past its end, as
/// skipLine. The view points mostly into the file's buffer, without a copy,
/// and stays valid until the next atEnd or read.
std::string_view readLineView(Runtime& rt, TextFile& file, std::size_t capacity);
/// Moves past the end of the current line.
void skipLine(Runtime& rt, TextFile& file);
/// True when the next character is the end mark or no data is left. A file
/// whose reading failed has no data left.
bool atEnd(Runtime& rt, TextFile& file);

}  // namespace mkmid::runtime

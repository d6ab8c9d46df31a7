// Text files: writing with field widths and blocks, reading lines by the
// listing's rules, and the pending I/O error.

#include <gtest/gtest.h>
#include <pthread.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/signals.h"
#include "runtime/runtime.h"
#include "test_util.h"

namespace mkmid::runtime {
namespace {

using test::Call;
using test::TempDir;
using test::TestRuntime;

// The lines a listing yields, read by copy or, as the converter reads them,
// as views into the buffer.
std::vector<std::string> linesOf(const std::string& bytes, bool asViews = false,
                                 std::size_t capacity = 80) {
    TempDir dir;
    std::string path = dir.file("listing.txt");
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is opened for reading.
    std::ofstream(path, std::ios::binary) << bytes;
    TestRuntime t;
    TextFile file;
    assignFile(file, path);
    openForReading(t.rt, file);
    EXPECT_EQ(takeIoError(t.rt), 0);
    std::vector<std::string> lines;
    // The limit turns a reader that never reaches the end into a failed comparison instead of an
    // endless loop.
    while (!atEnd(t.rt, file) && lines.size() < 100000) {
        if (asViews) {
            // The string copies the characters out of the buffer before the next read can replace
            // them. The call also moves past the line's end, so no skipLine follows, unlike in the
            // other branch.
            lines.emplace_back(readLineView(t.rt, file, capacity));
        } else {
            // readText stops at the line end or after capacity characters; skipLine then drops
            // what is left of the line together with its end.
            lines.push_back(readText(t.rt, file, capacity));
            skipLine(t.rt, file);
        }
    }
    return lines;
}

TEST(TextFileReading, LineEndsAndTheEndMark) {
    using Lines = std::vector<std::string>;
    struct Case {
        const char* name;
        std::string bytes;
        Lines lines;
    };
    // One character more than the default capacity of 80: the 81st must be dropped, not returned
    // as a line of its own.
    const std::string longLine(81, 'x');
    // CR LF counts as one line end, but LF CR as two, which leaves an empty line between them.
    // Ctrl-Z ends the file wherever it stands. Its literal is split after \x1A because the letters
    // c and d would otherwise be read as further hexadecimal digits, and the explicit lengths
    // count the bytes of each text.
    const Case cases[] = {
        {"CR", "a\rb\r", {"a", "b"}},
        {"CR LF", "a\r\nb\r\n", {"a", "b"}},
        {"LF alone", "a\nb\n", {"a", "b"}},
        {"LF CR", "a\n\rb", {"a", "", "b"}},
        {"CR CR LF", "a\r\r\nb", {"a", "", "b"}},
        {"last line without end", "a\r\nlast", {"a", "last"}},
        {"empty lines", "\r\n\r\nz", {"", "", "z"}},
        {"Ctrl-Z in mid line",
         std::string("ab\x1A"
                     "cd\r\nef",
                     9),
         {"ab"}},
        {"Ctrl-Z at a line start", std::string("ab\r\n\x1A\r\nx", 8), {"ab"}},
        {"81 characters then another", longLine + "\r\nnext\r\n", {std::string(80, 'x'), "next"}},
        {"empty file", "", {}},
        {"only a line end", "\r\n", {""}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(linesOf(c.bytes), c.lines) << c.name;
        EXPECT_EQ(linesOf(c.bytes, true), c.lines) << c.name << ", as views";
    }
}

TEST(TextFileReading, LinesAtTheEndOfAReadBlockAreWhole) {
    using Lines = std::vector<std::string>;
    const std::size_t block = kReadBlock;
    struct Case {
        const char* name;
        std::string bytes;
        Lines lines;
    };
    const std::string x80(80, 'x');
    // The first parts are sized to put the critical byte at the border. In the first case block -
    // 1 letters make the CR the last byte of the block; a reader that forgot it would take the LF
    // for an empty line. In the third, (block - 81) + 1 + 80 fills the block exactly, so the 81st
    // character, the y, is the first byte of the next one.
    const Case cases[] = {
        {"CR as the block's last byte, its LF in the next",
         std::string(block - 1, 'a') + "\r\nnext",
         {std::string(80, 'a'), "next"}},
        {"80 characters ending at the block's end",
         std::string(block - 82, '-') + "\r\n" + x80 + "\r\nz",
         {std::string(80, '-'), x80, "z"}},
        {"81 characters across the block's end",
         std::string(block - 81, '-') + "\n" + x80 + "y\nz",
         {std::string(80, '-'), x80, "z"}},
        {"Ctrl-Z in a later block",
         std::string(block + 10, 'b') + "\r\nc" + std::string("\x1A") + "d\r\n",
         {std::string(80, 'b'), "c"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(linesOf(c.bytes), c.lines) << c.name;
        EXPECT_EQ(linesOf(c.bytes, true), c.lines) << c.name << ", as views";
    }
}

TEST(TextFileReading, LinesAcrossReadBlocksAreWhole) {
    std::string bytes;
    std::vector<std::string> expected;
    for (int i = 0; bytes.size() < 3 * kReadBlock; ++i) {
        std::string line = "line " + std::to_string(i) + std::string(i % 90, '.');
        expected.push_back(line.substr(0, 80));
        bytes += line + (i % 2 ? "\r\n" : "\n");
    }
    EXPECT_EQ(linesOf(bytes), expected);
    EXPECT_EQ(linesOf(bytes, true), expected);
}

// Bytes in memory read as a file of them: the same lines across blocks, the
// end mark, no OS read; Ctrl-Break ends the reading at the next block.
TEST(TextFileReading, BytesInMemoryReadAsAFileOfThem) {
    std::string bytes;
    for (int i = 0; bytes.size() < 3 * kReadBlock; ++i) {
        bytes += "line " + std::to_string(i) + std::string(i % 90, '.') + (i % 2 ? "\r\n" : "\n");
    }
    std::string marked = bytes + "last\x1a after the mark\n";
    for (const std::string& content : {bytes, marked}) {
        TestRuntime t;
        TextFile file;
        assignFile(file, "listing.txt");
        openInMemory(t.rt, file, content);
        std::vector<std::string> lines;
        while (!atEnd(t.rt, file)) {
            lines.emplace_back(readLineView(t.rt, file, 80));
        }
        EXPECT_EQ(lines, linesOf(content, true));
        EXPECT_EQ(t.os.calls(Call::read), 0u);
        EXPECT_EQ(takeIoError(t.rt), 0);
    }
    test::ChildResult r = test::runInChild([&] {
        TestRuntime t;
        TextFile file;
        openInMemory(t.rt, file, bytes);
        (void)readLineView(t.rt, file, 80);
        platform::setBreakRequested(true);
        while (file.pos < file.count) {
            (void)readLineView(t.rt, file, 80);  // the block taken stays readable
        }
        (void)atEnd(t.rt, file);  // the next block: ended here
        ::_exit(0);
    });
    EXPECT_EQ(r.exitCode, 255);
}

// Line ends are searched for many bytes at a time: every line length up to
// past the 80-character cut, with each kind of line end, must end where it
// ends.
TEST(TextFileReading, EveryLineEndPositionIsFound) {
    std::string bytes;
    std::vector<std::string> expected;
    for (std::size_t length = 0; length <= 82; ++length) {
        // The order of the ends matters: a lone CR is followed by an x or by another CR. If an
        // empty line ending in LF came right after it, the two would merge into one CR LF and a
        // line would be lost.
        for (const char* end : {"\n", "\r", "\r\n"}) {
            bytes += std::string(length, 'x') + end;
            expected.push_back(std::string(std::min<std::size_t>(length, 80), 'x'));
        }
    }
    EXPECT_EQ(linesOf(bytes), expected);
    EXPECT_EQ(linesOf(bytes, true), expected);
}

// Where the heap puts a buffer is luck; where the kernel copies file data to
// decides its speed (several times over at some misaligned starts).
TEST(TextFileReading, TheReadBufferStartsOnACacheLine) {
    TempDir dir;
    std::string path = dir.file("listing.txt");
    std::ofstream(path, std::ios::binary) << "a\r\n";
    TestRuntime t;
    // Neighbours of 24, 32 and 40 bytes shift the heap between rounds, so an aligned start cannot
    // come from one lucky placement.
    for (int i = 0; i < 3; ++i) {
        std::vector<char> heapNeighbour(24 + 8 * i);  // moves the heap's next free place
        TextFile file;
        assignFile(file, path);
        openForReading(t.rt, file);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(file.buffer.data()) % 64, 0u);
        closeFile(t.rt, file);
    }
}

TEST(TextFileReading, ReadFailureEndsTheFile) {
    TempDir dir;
    std::string path = dir.file("listing.txt");
    // The first block holds only letters; the line end lies in the second, which is never
    // delivered.
    std::ofstream(path, std::ios::binary) << std::string(kReadBlock, 'a') + "\r\nmore\r\n";
    TestRuntime t;
    t.os.faults = {{.call = Call::read, .nth = 2, .onward = true}};  // after one block
    TextFile file;
    assignFile(file, path);
    openForReading(t.rt, file);
    int lines = 0;
    // The first pass gets its 80 characters from the block already read, and skipLine runs into
    // the failing read while looking for the line end. From then on atEnd must be true, or the
    // loop would go on to its limit of 10.
    while (!atEnd(t.rt, file) && lines < 10) {
        readText(t.rt, file, 80);
        skipLine(t.rt, file);
        ++lines;
    }
    EXPECT_EQ(lines, 1);
    // The failure is not reported at the read but stays pending through the loop until it is taken
    // here.
    EXPECT_EQ(takeIoError(t.rt), io::kHardwareFailure);
}

TEST(TextFileReading, CtrlBreakWakesABlockedRead) {
    // The file is a pipe whose writer stalls. Ctrl-Break (SIGINT) ends the
    // program at once, as at the console. A read that it did not wake would
    // wait for the writer's line two seconds later, and the program end with 0.
    test::ChildResult child = test::runInChild([] {
        int fds[2];
        if (::pipe(fds) != 0) {
            return;
        }
        TestRuntime t;
        // The signal has to reach the thread that is blocked in the read; one sent to the whole
        // process could be delivered to the breaker thread instead.
        pthread_t reader = ::pthread_self();
        std::thread breaker([reader, writeEnd = fds[1]] {
            // Forty rounds of 50 ms make the two seconds. The signal is repeated because this
            // thread cannot know when the reader has begun to wait.
            for (int i = 0; i < 40; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                ::pthread_kill(reader, SIGINT);
            }
            // If no signal wakes the read, this line does, so the failing case ends with code 0
            // instead of hanging.
            if (::write(writeEnd, "late\r\n", 6) == 6) {
                ::close(writeEnd);
            }
        });
        // Nobody waits for this thread; the end of the process takes it along, and a join would
        // hold the program up for the full two seconds.
        breaker.detach();
        TextFile file;
        // The file is opened by path, and /dev/fd gives the pipe's read end one.
        assignFile(file, "/dev/fd/" + std::to_string(fds[0]));
        openForReading(t.rt, file);
        // Whether the file is at its end can only be told from a first byte, so this call blocks
        // on the empty pipe. The halt with 0 is reached only if the break did not end the program
        // here.
        atEnd(t.rt, file);
        halt(t.rt, 0);
    });
    EXPECT_EQ(child.exitCode, 255);
    EXPECT_EQ(child.stdoutBytes, "^C\r\n");
}

TEST(TextFileErrors, OpenFailuresGiveDosCodes) {
    TempDir dir;
    struct Case {
        std::string path;
        std::int16_t code;
    };
    // The last path names the directory itself, which exists but cannot be read as a text file.
    const Case cases[] = {
        {dir.file("missing.txt"), io::kFileNotFound},
        {dir.file("no-such-dir/listing.txt"), io::kPathNotFound},
        {dir.path.string(), io::kAccessDenied},
    };
    for (const Case& c : cases) {
        TestRuntime t;
        TextFile file;
        assignFile(file, c.path);
        openForReading(t.rt, file);
        EXPECT_EQ(takeIoError(t.rt), c.code) << c.path;
        // A failed open must not leave the file in a mode that later reads or writes would accept.
        EXPECT_EQ(file.mode, FileMode::closed);
    }
}

// Lets one test body run over both ways of opening.
void openFile(Runtime& rt, TextFile& file, bool reading) {
    if (reading) {
        openForReading(rt, file);
    } else {
        openForWriting(rt, file);
    }
}

// A missing file is "path not found" only when its directory is missing too,
// as the OS calls' directory test tells: here it denies the directory that
// holds the file. The create is made to fail as a missing file's open does.
TEST(TextFileErrors, AMissingDirectoryAsTheOsReportsItIsPathNotFound) {
    TempDir dir;
    for (bool reading : {true, false}) {
        TestRuntime t;
        // This fault matters only for writing, where the create would otherwise succeed; a missing
        // file's open for reading fails by itself.
        t.os.faults = {{.call = Call::create, .error = -ENOENT, .onward = true}};
        TextFile file;
        assignFile(file, dir.file("missing.txt"));
        openFile(t.rt, file, reading);
        EXPECT_EQ(takeIoError(t.rt), io::kFileNotFound) << reading;
        // Added to the create fault, not put in its place, so the same open fails again and only
        // the answer about the directory differs.
        t.os.faults.push_back({.call = Call::statPath, .onward = true});  // no folder is seen
        openFile(t.rt, file, reading);
        EXPECT_EQ(takeIoError(t.rt), io::kPathNotFound) << reading;
        EXPECT_EQ(file.mode, FileMode::closed);
    }
}

TEST(TextFileErrors, APendingErrorTurnsReadsAndWritesIntoNothing) {
    TempDir dir;
    std::string path = dir.file("out.txt");
    TestRuntime t;
    TextFile file;
    assignFile(file, path);
    openForWriting(t.rt, file);
    writeText(t.rt, file, "kept");
    // Set by hand with "kept" already accepted into the file: the error must stop the later writes
    // without touching the earlier text.
    t.rt.ioError = 5;
    writeText(t.rt, file, " dropped");
    writeLineEnd(t.rt, file);
    // Taking the code also clears it, so the close runs with no error pending.
    EXPECT_EQ(takeIoError(t.rt), 5);
    closeFile(t.rt, file);
    std::ifstream in(path, std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(content, "kept");
}

TEST(TextFileErrors, WritingToAFullDiskIsAnError) {
    TestRuntime t;
    TextFile file;
    // On Linux this device opens normally and refuses each write for lack of space.
    assignFile(file, "/dev/full");
    openForWriting(t.rt, file);
    // The open has to succeed, so that the error found below can only come from the write.
    ASSERT_EQ(t.rt.ioError, 0);
    writeText(t.rt, file, "x");
    endWrite(t.rt, file);  // a character device passes on at once
    EXPECT_EQ(takeIoError(t.rt), io::kShortDiskWrite);
}

TEST(TextFileErrors, ShortDiskWriteIs101AndWrongModesAreReported) {
    TempDir dir;
    TestRuntime t;
    // Each write reports one byte fewer than it was given, which the run-time must treat as a full
    // disk.
    t.os.faults = {{.call = Call::write, .onward = true, .shortBy = 1}};
    TextFile file;
    assignFile(file, dir.file("short.txt"));
    openForWriting(t.rt, file);
    // A full block is written out as soon as it is complete, so the error appears without an
    // endWrite or a close.
    writeText(t.rt, file, std::string(kWriteBlock, 'a'));
    EXPECT_EQ(takeIoError(t.rt), io::kShortDiskWrite);
    // The file is still open, but for writing, so this is another error than that of a file that
    // was never opened, below. Each code is taken before the next step, because a pending one
    // would turn that step into nothing.
    readText(t.rt, file, 80);
    EXPECT_EQ(takeIoError(t.rt), io::kNotOpenForReading);
    TextFile never;
    writeText(t.rt, never, "x");
    EXPECT_EQ(takeIoError(t.rt), io::kFileNotOpen);
}

// Opened for writing, an existing file starts empty: a shorter text leaves
// nothing of the longer one behind it.
TEST(TextFileWriting, AnEarlierLongerFileIsReplacedWhole) {
    TempDir dir;
    std::string path = dir.file("out.txt");
    std::ofstream(path, std::ios::binary) << "an earlier, longer text\r\n";
    TestRuntime t;
    TextFile file;
    assignFile(file, path);
    openForWriting(t.rt, file);
    writeText(t.rt, file, "new");
    closeFile(t.rt, file);
    // Checked after the close, because the short text may leave the buffer only then.
    EXPECT_EQ(takeIoError(t.rt), 0);
    EXPECT_EQ(test::readFile(path), "new");
}

TEST(TextFileWriting, WidthsPadButNeverCut) {
    struct Case {
        // The lambdas capture nothing and so convert to this plain function pointer, which lets
        // one table mix integers, texts, characters and line ends.
        void (*write)(Runtime&, TextFile&);
        const char* bytes;
    };
    // The sign counts towards the width: -5 in 3 gets one blank. A width smaller than the text, as
    // with 1234 in 2, leaves it whole. INT32_MIN has no positive counterpart in 32 bits, so its
    // digits cannot come from simply negating it.
    const Case cases[] = {
        {[](Runtime& rt, TextFile& f) { writeInteger(rt, f, -5, 3); }, " -5"},
        {[](Runtime& rt, TextFile& f) { writeInteger(rt, f, 1234, 2); }, "1234"},
        {[](Runtime& rt, TextFile& f) { writeInteger(rt, f, 7, 0); }, "7"},
        {[](Runtime& rt, TextFile& f) { writeInteger(rt, f, INT32_MIN, 0); }, "-2147483648"},
        {[](Runtime& rt, TextFile& f) { writeInteger(rt, f, 1024, 7); }, "   1024"},
        {[](Runtime& rt, TextFile& f) { writeText(rt, f, "abc", 2); }, "abc"},
        {[](Runtime& rt, TextFile& f) { writeText(rt, f, "ab", 4); }, "  ab"},
        {[](Runtime& rt, TextFile& f) { writeChar(rt, f, 'x', 3); }, "  x"},
        {[](Runtime& rt, TextFile& f) { writeLineEnd(rt, f); }, "\r\n"},
    };
    for (const Case& c : cases) {
        TestRuntime t;
        c.write(t.rt, t.rt.output);
        endWrite(t.rt, t.rt.output);
        EXPECT_EQ(t.output(), c.bytes);
    }
}

TEST(TextFileWriting, ConsoleShowsEachStatementAtOnce) {
    TestRuntime t;
    writeText(t.rt, t.rt.output, "Lines: ");
    // Text stays in the buffer until the statement ends; endWrite then passes it on, since the
    // output is not a disk file here.
    EXPECT_EQ(t.output(), "");
    endWrite(t.rt, t.rt.output);
    EXPECT_EQ(t.output(), "Lines: ");
}

TEST(TextFileWriting, RebindingToADiskFileBuffersIn128ByteBlocks) {
    TestRuntime t;
    // Set before the output is opened again, so that the new binding is made to a disk file.
    t.os.stdoutIsDisk = true;
    assignFile(t.rt.output, "");
    openForWriting(t.rt, t.rt.output);
    // The full block goes out at once and three characters stay behind. For a disk file endWrite
    // does not push them out; the close does, which brings the size to kWriteBlock + 3.
    writeText(t.rt, t.rt.output, std::string(kWriteBlock + 3, 'z'));
    endWrite(t.rt, t.rt.output);
    EXPECT_EQ(t.output().size(), kWriteBlock);
    closeFile(t.rt, t.rt.output);
    EXPECT_EQ(t.output().size(), kWriteBlock + 3);
}

}  // namespace
}  // namespace mkmid::runtime

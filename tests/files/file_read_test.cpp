// Reading a whole file: the bytes of every size, a failure at each call
// with that call's own error, Ctrl-C, the files a rewrite cannot replace,
// and the head test that ends a read early.

#include "files/file_read.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>

#include "platform/signals.h"
#include "test_util.h"

namespace mkmid::files {
namespace {

// Bytes of every value, longer than several read blocks and not a multiple
// of one.
std::string manyBytes(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    }
    return bytes;
}

void writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

TEST(FileRead, TheWholeFileWhateverItsSize) {
    test::TempDir dir;
    for (std::size_t size :
         {std::size_t{0}, std::size_t{1}, std::size_t{65536}, std::size_t{3 * 65536 + 17}}) {
        std::string bytes = manyBytes(size);
        writeBytes(dir.file("f"), bytes);
        for (ReadFor purpose : {ReadFor::use, ReadFor::rewrite}) {
            test::CapturingOs os;
            FileRead read = readWholeFile(os, dir.file("f"), purpose);
            EXPECT_EQ(read.outcome, ReadOutcome::whole) << size;
            EXPECT_EQ(read.error, 0) << size;
            EXPECT_TRUE(read.bytes == bytes) << size;
        }
    }
}

// The open or any read fails: the outcome says which, with that call's own
// errno, and no bytes are kept; a failed read leaves no handle open.
TEST(FileRead, AFailedCallGivesItsOwnError) {
    test::TempDir dir;
    writeBytes(dir.file("f"), manyBytes(5 * 65536));
    struct Case {
        test::Fault fault;
        ReadOutcome outcome;
        int error;
    };
    const Case cases[] = {
        {{.call = test::Call::openRead, .error = -EACCES}, ReadOutcome::openFailed, EACCES},
        {{.call = test::Call::openRead, .error = -EMFILE}, ReadOutcome::openFailed, EMFILE},
        {{.call = test::Call::read, .error = -EIO}, ReadOutcome::readFailed, EIO},
        {{.call = test::Call::read, .nth = 3, .error = -EIO}, ReadOutcome::readFailed, EIO},
        {{.call = test::Call::read, .nth = 6, .error = -EISDIR}, ReadOutcome::readFailed, EISDIR},
    };
    for (const Case& c : cases) {
        test::CapturingOs os;
        os.faults = {c.fault};
        errno = EPERM;  // a stale errno is never the one given
        FileRead read = readWholeFile(os, dir.file("f"), ReadFor::rewrite);
        EXPECT_EQ(read.outcome, c.outcome) << c.error;
        EXPECT_EQ(read.error, c.error);
        EXPECT_EQ(read.bytes, "");
    }
    int next = ::open("/dev/null", O_RDONLY);  // the lowest free handle: none was left open
    test::CapturingOs os;
    os.faults = {{.call = test::Call::read, .nth = 2}};
    (void)readWholeFile(os, dir.file("f"));
    int after = ::open("/dev/null", O_RDONLY);
    EXPECT_EQ(after, next + 1);
    ::close(after);
    ::close(next);
}

// The host's calls, with Ctrl-C pressed once the first read is made.
struct BreakAfterFirstRead : test::CapturingOs {
    long read(int handle, void* buffer, std::size_t count) override {
        long n = test::CapturingOs::read(handle, buffer, count);
        platform::setBreakRequested(true);
        return n;
    }
};

// Ctrl-C pending before the open, or pressed while the file is read: the
// read ends at once, before its next block, with EINTR.
TEST(FileRead, CtrlCEndsTheReadBeforeItsNextBlock) {
    test::TempDir dir;
    writeBytes(dir.file("f"), manyBytes(4 * 65536));
    test::CapturingOs os;
    platform::setBreakRequested(true);
    FileRead before = readWholeFile(os, dir.file("f"));
    platform::setBreakRequested(false);
    EXPECT_EQ(before.outcome, ReadOutcome::openFailed);
    EXPECT_EQ(before.error, EINTR);
    EXPECT_EQ(os.bytesRead, 0);

    BreakAfterFirstRead breaking;
    FileRead during = readWholeFile(breaking, dir.file("f"));
    platform::setBreakRequested(false);
    EXPECT_EQ(during.outcome, ReadOutcome::readFailed);
    EXPECT_EQ(during.error, EINTR);
    EXPECT_EQ(during.bytes, "");
    EXPECT_EQ(breaking.bytesRead, 65536);
}

// For a rewrite, a FIFO (which would wait for a writer), a device and a
// pipe are refused without a read, the FIFO without an open; read for use,
// a device is read as any file. A folder and a missing file fail to open.
TEST(FileRead, ARewriteTakesOnlyARegularFile) {
    test::TempDir dir;
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    std::string pipeName = "/proc/self/fd/" + std::to_string(pipeEnds[0]);
    for (const std::string& path : {dir.file("fifo"), std::string("/dev/null"), pipeName}) {
        test::CapturingOs os;
        FileRead read = readWholeFile(os, path, ReadFor::rewrite);
        EXPECT_EQ(read.outcome, ReadOutcome::notRegular) << path;
        EXPECT_EQ(os.calls(test::Call::read), 0u) << path;
    }
    test::CapturingOs fifo;
    EXPECT_EQ(readWholeFile(fifo, dir.file("fifo"), ReadFor::rewrite).outcome,
              ReadOutcome::notRegular);
    EXPECT_EQ(fifo.calls(test::Call::openRead), 0u);
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);

    test::CapturingOs os;
    EXPECT_EQ(readWholeFile(os, "/dev/null").outcome, ReadOutcome::whole);
    FileRead folder = readWholeFile(os, dir.path.string(), ReadFor::rewrite);
    EXPECT_EQ(folder.outcome, ReadOutcome::openFailed);
    EXPECT_EQ(folder.error, EISDIR);
    FileRead missing = readWholeFile(os, dir.file("none"), ReadFor::rewrite);
    EXPECT_EQ(missing.outcome, ReadOutcome::openFailed);
    EXPECT_EQ(missing.error, ENOENT);
}

// The name changes between the look and the open: what was opened is looked
// at again, and is no regular file here.
TEST(FileRead, ARewriteLooksAtWhatItOpened) {
    test::TempDir dir;
    writeBytes(dir.file("f"), "bytes");
    test::CapturingOs os;
    os.faults = {{.call = test::Call::statHandle}};
    FileRead read = readWholeFile(os, dir.file("f"), ReadFor::rewrite);
    EXPECT_EQ(read.outcome, ReadOutcome::notRegular);
    EXPECT_EQ(os.calls(test::Call::read), 0u);
}

TEST(FileRead, TheHeadTestSeesTheFirstBytesAndCanEndTheRead) {
    test::TempDir dir;
    std::string bytes = manyBytes(3 * 65536);
    writeBytes(dir.file("f"), bytes);
    writeBytes(dir.file("short"), "abc");
    for (bool accept : {true, false}) {
        std::string seen;
        HeadTest head{14, [&](std::string_view first) {
                          seen = first;
                          return accept;
                      }};
        test::CapturingOs os;
        FileRead read = readWholeFile(os, dir.file("f"), ReadFor::use, head);
        EXPECT_EQ(seen, bytes.substr(0, 14));
        EXPECT_EQ(read.outcome, accept ? ReadOutcome::whole : ReadOutcome::refused);
        EXPECT_TRUE(read.bytes == (accept ? bytes : bytes.substr(0, 14)));
        EXPECT_EQ(os.bytesRead, accept ? static_cast<long>(bytes.size()) : 14);

        FileRead shorter = readWholeFile(os, dir.file("short"), ReadFor::use, head);
        EXPECT_EQ(seen, "abc");
        EXPECT_EQ(shorter.bytes, "abc");
    }
}

}  // namespace
}  // namespace mkmid::files

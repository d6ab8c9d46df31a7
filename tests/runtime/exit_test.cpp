// The exit sequence: exit codes, the hook chain and the fatal error report,
// each run in a child process because every way out ends the process.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/signals.h"
#include "runtime/runtime.h"
#include "test_util.h"

namespace mkmid::runtime {
namespace {

using test::Call;
using test::runInChild;
using test::TestRuntime;

// The context of one exit hook. It must outlive the hook's run; a local of the child's function
// does, since halt and runError end the process without returning to it.
struct Recorder {
    std::vector<std::string>* order;
    std::string name;
    ExitHook previous;
    int failWith = 0;  // a run-time error the hook raises, 0 for none
};

void recordingHook(Runtime& rt, void* context) {
    auto* self = static_cast<Recorder*>(context);
    // Unhooks itself before anything that can fail. If this hook then raises an error, the
    // restarted sequence goes on with the previous hook instead of entering this one again.
    restoreExitHook(rt, self->previous);
    // A name followed by just a space shows that no I/O error was pending when the hook ran.
    writeText(rt, rt.output, self->name + (rt.ioError == 0 ? " " : "(io) "));
    endWrite(rt, rt.output);
    if (self->failWith != 0) {
        runError(rt, self->failWith, 0x0009'0001);
    }
}

TEST(ExitSequence, HaltEndsWithItsCodeAndNoReport) {
    // Only the low eight bits reach the parent: 256 + 7 = 263 comes back as 7.
    for (int code : {0, 1, 255, 256 + 7}) {
        auto child = runInChild([code] {
            TestRuntime t;
            // No endWrite follows, so the text reaches the output only if halt itself flushes it.
            writeText(t.rt, t.rt.output, "before");
            halt(t.rt, code);
        });
        EXPECT_EQ(child.exitCode, code & 0xFF) << code;
        EXPECT_EQ(child.stdoutBytes, "before") << code;
    }
}

TEST(ExitSequence, RunErrorWritesTheReportWithThreeDigits) {
    struct Case {
        int number;
        ErrorSite site;
        const char* report;
    };
    // The site's high and low 16 bits are printed as four hex digits each, and the number is
    // padded to three: 2 at 0x00AB'CDEF gives "002 at 00AB:CDEF".
    const Case cases[] = {
        {203, 0x0002'0010, "Runtime error 203 at 0002:0010.\r\n"},
        {2, 0x00AB'CDEF, "Runtime error 002 at 00AB:CDEF.\r\n"},
        {200, 0xFFFF'0000, "Runtime error 200 at FFFF:0000.\r\n"},
    };
    for (const Case& c : cases) {
        auto child = runInChild([&c] {
            TestRuntime t;
            runError(t.rt, c.number, c.site);
        });
        EXPECT_EQ(child.exitCode, c.number);
        EXPECT_EQ(child.stdoutBytes, c.report);
    }
}

TEST(ExitSequence, HooksRunMostRecentFirstWithTheIoErrorCleared) {
    auto child = runInChild([] {
        TestRuntime t;
        std::vector<std::string> order;
        Recorder first{&order, "first", {}};
        Recorder second{&order, "second", {}};
        first.previous = installExitHook(t.rt, {recordingHook, &first});
        // Installing returns the hook that was on top, so second.previous leads to first, and
        // first.previous to whatever the runtime had before.
        second.previous = installExitHook(t.rt, {recordingHook, &second});
        t.rt.ioError = 5;
        halt(t.rt, 0);
    });
    EXPECT_EQ(child.exitCode, 0);
    EXPECT_EQ(child.stdoutBytes, "second first ");
}

// Error 203 starts the sequence, second prints its name and raises 162, and the restart runs
// first. The report comes after the hooks, so it shows only the later error with its own site,
// 0009:0001.
TEST(ExitSequence, AHookThatFailsRestartsTheSequenceAndTheRestStillRun) {
    auto child = runInChild([] {
        TestRuntime t;
        std::vector<std::string> order;
        Recorder first{&order, "first", {}};
        Recorder second{&order, "second", {}, 162};
        first.previous = installExitHook(t.rt, {recordingHook, &first});
        second.previous = installExitHook(t.rt, {recordingHook, &second});
        runError(t.rt, 203, 0x0001'0001);
    });
    EXPECT_EQ(child.exitCode, 162);
    EXPECT_EQ(child.stdoutBytes, "second first Runtime error 162 at 0009:0001.\r\n");
}

TEST(ExitSequence, AllocationFailureIsError203) {
    auto child = runInChild([] {
        TestRuntime t;
        t.os.faults = {{.call = Call::allocate, .onward = true}};
        allocate(t.rt, 100, 0x0002'0003);
    });
    EXPECT_EQ(child.exitCode, 203);
    EXPECT_EQ(child.stdoutBytes, "Runtime error 203 at 0002:0003.\r\n");
}

TEST(ExitSequence, CheckIoReportsThePendingCode) {
    auto child = runInChild([] {
        TestRuntime t;
        // The two calls pass different sites, so the report tells which of them ended the process.
        checkIo(t.rt, 0x0004'0001);  // nothing pending: goes on
        t.rt.ioError = 2;
        checkIo(t.rt, 0x0004'0002);
    });
    EXPECT_EQ(child.exitCode, 2);
    EXPECT_EQ(child.stdoutBytes, "Runtime error 002 at 0004:0002.\r\n");
}

// Memory that runs out in the standard library's operator new: the given
// line and exit code through the exit sequence, the hooks run and the
// guarded temporary file removed while its name is still whole.
TEST(ExitSequence, MemoryThatRunsOutEndsWithTheGivenLine) {
    if (test::kSanitized) {
        GTEST_SKIP() << "the sanitizer does not give back an allocation that fails";
    }
    test::TempDir dir;
    std::string temporary = dir.file("half.mid");
    // The unnamed stream closes at the end of this statement, so the file is complete on disk
    // before the child starts.
    std::ofstream(temporary) << "half";
    std::vector<std::string> order;
    auto child = runInChild([&] {
        TestRuntime t;
        Recorder hook{&order, "hook", {}, 0};
        hook.previous = installExitHook(t.rt, {recordingHook, &hook});
        ASSERT_TRUE(platform::guardTemporaryFile(temporary.c_str()));
        endOnMemoryExhausted(t.rt, {"out of memory\r\n", platform::kStdOutput, 1});
        // 2^62 bytes is more than a 64-bit process can map, so the allocation must fail. The
        // volatile keeps the compiler from reasoning about the size, and printing the pointer
        // keeps the call from being dropped.
        volatile std::size_t huge = std::size_t{1} << 62;
        std::printf("allocated %p", ::operator new(huge));  // never reached
    });
    EXPECT_EQ(child.exitCode, 1);
    // The given line comes before the hook's name: it is written first, then the hooks run.
    EXPECT_EQ(child.stdoutBytes, "out of memory\r\nhook ");
    EXPECT_FALSE(std::filesystem::exists(temporary));
}

TEST(ExitSequence, CtrlBreakShowsCaretCAndEndsWith255) {
    auto child = runInChild([] {
        TestRuntime t("typed ahead\r");
        writeText(t.rt, t.rt.output, "Lines: ");
        // Set between the write and its endWrite: the buffered "Lines: " still comes out, then ^C.
        // Nothing here calls halt, so the 255 comes from endWrite noticing the request.
        platform::setBreakRequested(true);
        endWrite(t.rt, t.rt.output);
    });
    EXPECT_EQ(child.exitCode, 255);
    EXPECT_EQ(child.stdoutBytes, "Lines: ^C\r\n");
}

}  // namespace
}  // namespace mkmid::runtime

// The signal handlers in a child process: a fatal signal removes the file
// that is being written under a temporary name and still ends the process
// with that signal; a write past the file-size limit fails instead of
// killing the process; a continue after a stop wakes the console's read;
// held signals wait for their release; Ctrl-Break cuts a sleep short.

#include "platform/signals.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/clock.h"
#include "platform/console_device.h"
#include "test_util.h"

namespace mkmid::platform {
namespace {

// SIGQUIT would leave a core file by default.
void withoutCoreFile() {
    rlimit none{0, 0};
    ::setrlimit(RLIMIT_CORE, &none);
}

// Two files guarded at once, the second released before the signal: the
// first is removed, the second stays.
TEST(Signals, AFatalSignalRemovesTheGuardedFilesAndEndsTheProcess) {
    for (int signal : {SIGTERM, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(signal);
        test::TempDir dir;
        std::string guarded = dir.file(".out.mid.mkmid-Ab12Cd");
        std::string released = dir.file(".out.answers.mkmid-Ef34Gh");
        for (const std::string& path : {guarded, released}) {
            std::fclose(std::fopen(path.c_str(), "w"));
        }
        test::ChildResult end = test::runInChild([&] {
            withoutCoreFile();
            installSignalHandlers(nullptr);
            if (!guardTemporaryFile(guarded.c_str()) || !guardTemporaryFile(released.c_str())) {
                return;
            }
            releaseTemporaryFile(released.c_str());
            std::raise(signal);
            std::printf("survived");
        });
        EXPECT_EQ(end.signal, signal);
        EXPECT_EQ(end.stdoutBytes, "");
        EXPECT_FALSE(std::filesystem::exists(guarded));
        EXPECT_TRUE(std::filesystem::exists(released));
    }
}

// Once SIGINT ends the process, it ends it with the status given, the
// guarded file removed, also when it arrived while signals were held.
TEST(Signals, AnInterruptThatEndsTheProcessRemovesTheGuardedFile) {
    for (bool held : {false, true}) {
        SCOPED_TRACE(held ? "held" : "at once");
        test::TempDir dir;
        std::string path = dir.file(".out.txt.mkmid-Ab12Cd");
        std::fclose(std::fopen(path.c_str(), "w"));
        test::ChildResult end = test::runInChild([&] {
            installSignalHandlers(nullptr);
            endOnInterrupt(255);
            if (!guardTemporaryFile(path.c_str())) {
                return;
            }
            if (held) {
                holdSignals();
                std::raise(SIGINT);
                std::printf("%s", signalPending() ? "pending " : "");
                std::fflush(stdout);
                releaseSignals();
            } else {
                std::raise(SIGINT);
            }
            std::printf("survived");
        });
        EXPECT_EQ(end.exitCode, 255);
        EXPECT_EQ(end.stdoutBytes, held ? "pending " : "");
        EXPECT_FALSE(std::filesystem::exists(path));
    }
}

TEST(Signals, HeldSignalsTakeEffectAtTheRelease) {
    for (int signal : {SIGTERM, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(signal);
        test::TempDir dir;
        std::string path = dir.file(".out.mid.mkmid-Ab12Cd");
        test::ChildResult end = test::runInChild([&] {
            withoutCoreFile();
            installSignalHandlers(nullptr);
            holdSignals();
            std::raise(signal);
            std::fclose(std::fopen(path.c_str(), "w"));
            if (!guardTemporaryFile(path.c_str())) {
                return;
            }
            std::printf("held ");
            std::fflush(stdout);
            releaseSignals();
            std::printf("survived");
        });
        EXPECT_EQ(end.signal, signal);
        EXPECT_EQ(end.stdoutBytes, "held ");
        EXPECT_FALSE(std::filesystem::exists(path));
    }
}

TEST(Signals, AHeldCtrlBreakIsSeenAtTheRelease) {
    test::ChildResult end = test::runInChild([] {
        installSignalHandlers(nullptr);
        holdSignals();
        std::raise(SIGINT);
        std::printf("%d", breakRequested() ? 1 : 0);
        releaseSignals();
        std::printf("%d", breakRequested() ? 1 : 0);
    });
    EXPECT_EQ(end.stdoutBytes, "01");
}

// The sleep must outlast SIGCONT and end soon after SIGINT: it ends after
// SIGINT was sent, and long before the minute it was asked for.
TEST(Signals, CtrlBreakCutsASleepShortAndOtherSignalsDoNot) {
    test::ChildResult end = test::runInChild([] {
        installSignalHandlers(nullptr);
        pthread_t sleeper = ::pthread_self();
        std::atomic<bool> breakSent{false};
        std::thread signaller([sleeper, &breakSent] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            ::pthread_kill(sleeper, SIGCONT);  // only interrupts the sleep
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            breakSent = true;
            ::pthread_kill(sleeper, SIGINT);
        });
        auto started = std::chrono::steady_clock::now();
        hostClock().sleepMs(60'000);
        bool afterBreak = breakSent;
        double slept =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        signaller.join();
        std::printf("%s", afterBreak && slept < 30 ? "cut short" : "not cut short");
    });
    EXPECT_EQ(end.stdoutBytes, "cut short");
}

TEST(Signals, AWritePastTheFileSizeLimitFailsWithEfbig) {
    test::TempDir dir;
    std::string path = dir.file("limited");
    test::ChildResult end = test::runInChild([&] {
        installSignalHandlers(nullptr);
        rlimit limit{16, 16};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        int handle = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        char block[64] = {};
        long first = ::write(handle, block, sizeof block);
        long second = ::write(handle, block, sizeof block);
        std::printf("%ld %ld %s", first, second, errno == EFBIG ? "EFBIG" : "other");
    });
    EXPECT_EQ(end.signal, 0);
    EXPECT_EQ(end.exitCode, 0);
    EXPECT_EQ(end.stdoutBytes, "16 -1 EFBIG");
    EXPECT_EQ(std::filesystem::file_size(path), 16u);
}

void say(const std::string& text) {
    if (::write(STDOUT_FILENO, text.data(), text.size()) < 0) {
        ::_exit(99);
    }
}

// The continue comes before the read waits: the read still ends, so that the
// line editor takes the terminal back at once, not at the next key.
TEST(Signals, AContinueJustBeforeAReadEndsIt) {
    test::PtyChild child([] {
        installSignalHandlers(restoreSavedMode);
        hostConsole().enterRawMode();
        std::raise(SIGCONT);
        int c = hostConsole().readByte();
        bool taken = takeResumed();
        say(std::to_string(c) + (taken ? " resumed" : "") + (resumePending() ? " pending" : ""));
    });
    ASSERT_TRUE(child.started());
    test::PtyExit end = child.finish();
    EXPECT_FALSE(end.timedOut);
    EXPECT_EQ(end.exitCode, 0);
    EXPECT_EQ(child.shown, "-2 resumed");
}

// A process started with SIGTSTP ignored (by a shell without job control)
// keeps running when it gets one; otherwise it stops.
TEST(Signals, SigtstpStopsOnlyWhereItWasNotIgnored) {
    for (bool ignored : {false, true}) {
        SCOPED_TRACE(ignored ? "ignored" : "default");
        test::PtyChild child([&] {
            if (ignored) {
                std::signal(SIGTSTP, SIG_IGN);
            }
            installSignalHandlers(restoreSavedMode);
            std::raise(SIGTSTP);
            say("running");
        });
        ASSERT_TRUE(child.started());
        siginfo_t info{};
        ASSERT_EQ(::waitid(P_PID, child.pid, &info, WEXITED | WSTOPPED | WNOWAIT), 0);
        bool stopped = info.si_code == CLD_STOPPED;
        EXPECT_EQ(stopped, !ignored);
        if (stopped) {
            ::kill(child.pid, SIGCONT);
        }
        test::PtyExit end = child.finish();
        EXPECT_EQ(end.exitCode, 0);
        EXPECT_EQ(child.shown, "running");
    }
}

}  // namespace
}  // namespace mkmid::platform

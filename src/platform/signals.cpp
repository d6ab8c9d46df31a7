#include "platform/signals.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <initializer_list>

namespace mkmid::platform {
namespace {

volatile std::sig_atomic_t breakFlag = 0;
std::atomic<int> resumeFlag{0};  // taken and cleared in one step
static_assert(std::atomic<int>::is_always_lock_free);
void (*terminalRestorer)() = nullptr;

// The files being written under temporary names, each path copied into a
// slot of its own, so that the handler never reads memory that the program
// has given back (a path freed as an exception unwinds, say). A slot is
// free, being filled, or holding a path; a lock-free atomic is safe to use
// in a handler, and the compiler keeps its stores in program order: a path
// is published only once it is copied. The handler takes each in one step,
// so it removes a file at most once.
constexpr int kGuardedFiles = 8;
constexpr std::size_t kGuardedPathMax = 4096;
enum SlotState : int { kFree, kFilling, kHolding };
struct GuardedPath {
    std::atomic<int> state{kFree};
    char path[kGuardedPathMax] = {};
};
GuardedPath guardedPaths[kGuardedFiles];
static_assert(std::atomic<int>::is_always_lock_free);

// The exit status SIGINT ends the process with; 0 while it is Ctrl-Break.
volatile std::sig_atomic_t interruptStatus = 0;

sigset_t maskBeforeHold;
constexpr int kHeldSignals[] = {SIGTERM, SIGHUP, SIGQUIT, SIGINT};

void restoreTerminal() {
    if (terminalRestorer != nullptr) {
        terminalRestorer();
    }
}

void removeGuardedFiles() {
    for (GuardedPath& guarded : guardedPaths) {
        int holding = kHolding;
        if (guarded.state.compare_exchange_strong(holding, kFilling)) {
            ::unlink(guarded.path);
            guarded.state.store(kFree);
        }
    }
}

void onInterrupt(int) {
    breakFlag = 1;
    if (interruptStatus != 0) {
        removeGuardedFiles();
        restoreTerminal();
        ::_exit(interruptStatus);
    }
}

void onContinue(int) {
    resumeFlag.store(1);
}

// The terminal goes back to its own mode while the process is stopped; the
// line editor takes it again after the continue. The interrupted code may
// be about to look at errno, so it is kept.
void onStop(int) {
    int savedErrno = errno;
    restoreTerminal();
    std::raise(SIGSTOP);
    errno = savedErrno;
}

void onFatal(int signal) {
    removeGuardedFiles();
    restoreTerminal();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void install(int signal, void (*handler)(int)) {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a blocked read is woken
    sigaction(signal, &action, nullptr);
}

// A process started with SIGTSTP ignored (by a shell without job control)
// is not to be stopped by it.
void installUnlessIgnored(int signal, void (*handler)(int)) {
    struct sigaction current;
    if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler != SIG_IGN) {
        install(signal, handler);
    }
}

}  // namespace

void installSignalHandlers(void (*restoreTerminal)()) {
    terminalRestorer = restoreTerminal;
    install(SIGINT, onInterrupt);
    install(SIGCONT, onContinue);
    installUnlessIgnored(SIGTSTP, onStop);
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);  // a write past the file-size limit fails with EFBIG
    for (int fatal : {SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
        install(fatal, onFatal);
    }
}

bool breakRequested() {
    return breakFlag != 0;
}

void setBreakRequested(bool value) {
    breakFlag = value ? 1 : 0;
}

void endOnInterrupt(int status) {
    interruptStatus = status;
}

bool guardTemporaryFile(const char* path) {
    std::size_t length = std::strlen(path);
    if (length >= kGuardedPathMax) {
        return false;
    }
    for (GuardedPath& guarded : guardedPaths) {
        int free = kFree;
        if (guarded.state.compare_exchange_strong(free, kFilling)) {
            std::memcpy(guarded.path, path, length + 1);
            guarded.state.store(kHolding);
            return true;
        }
    }
    return false;
}

void releaseTemporaryFile(const char* path) {
    for (GuardedPath& guarded : guardedPaths) {
        int holding = kHolding;
        if (guarded.state.load() == kHolding && std::strcmp(guarded.path, path) == 0 &&
            guarded.state.compare_exchange_strong(holding, kFree)) {
            return;
        }
    }
}

void removeTemporaryFiles() {
    removeGuardedFiles();
}

bool signalPending() {
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    for (int signal : kHeldSignals) {
        if (sigismember(&pending, signal) == 1) {
            return true;
        }
    }
    return false;
}

void holdSignals() {
    sigset_t held;
    sigemptyset(&held);
    for (int signal : kHeldSignals) {
        sigaddset(&held, signal);
    }
    sigprocmask(SIG_BLOCK, &held, &maskBeforeHold);
}

void releaseSignals() {
    sigprocmask(SIG_SETMASK, &maskBeforeHold, nullptr);
}

bool resumePending() {
    return resumeFlag.load() != 0;
}

bool takeResumed() {
    return resumeFlag.exchange(0) != 0;
}

}  // namespace mkmid::platform

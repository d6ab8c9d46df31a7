#pragma once
// A traced child process for the tests of a process's end: it is followed
// from one system call to the next, and a signal is sent at the entry of
// an exact call, so that no case depends on timing.

#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace mkmid::test {

using SyscallInfo = __ptrace_syscall_info;

inline constexpr int kNoTracing = 125;  // the exit code of a child that may not be traced

// The moment at which the signal is sent: at the entry of the call that
// creates a new file (open with O_CREAT | O_EXCL), of the first write to a
// file opened for writing, or of the nth create or rename.
enum class At { create, write, rename };

struct TracedEnd {
    int exitCode = -1;  // -1 when it did not exit normally
    int signal = 0;     // the signal that ended it, 0 for none
    bool sent = false;  // the call was met and the signal sent
};

inline bool isOpen(long nr) {
#ifdef SYS_open
    if (nr == SYS_open) {
        return true;
    }
#endif
    return nr == SYS_openat;
}

inline bool isRename(long nr) {
#ifdef SYS_rename
    if (nr == SYS_rename) {
        return true;
    }
#endif
    return nr == SYS_renameat || nr == SYS_renameat2;
}

// The open's flags: the second argument of open, the third of openat.
inline unsigned long long openFlags(const SyscallInfo& call) {
    return call.entry.nr == SYS_openat ? call.entry.args[2] : call.entry.args[1];
}

// Follows the traced process from one system call to the next, and sends
// `signal` at the first one that `at` names.
struct Tracer {
    pid_t pid;
    At at;
    int signal;
    int nth = 1;                     // of the creates or renames
    std::function<void()> atCall{};  // done instead of sending the signal
    TracedEnd end{};
    SyscallInfo lastEntry{};
    std::vector<unsigned long long> writeHandles{};
    int renames = 0;
    int creates = 0;

    bool matches(const SyscallInfo& call) {
        if (at == At::rename) {
            return isRename(static_cast<long>(call.entry.nr)) && ++renames == nth;
        }
        if (at == At::create) {
            return isOpen(static_cast<long>(call.entry.nr)) &&
                   (openFlags(call) & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL) && ++creates == nth;
        }
        return call.entry.nr == SYS_write &&
               std::count(writeHandles.begin(), writeHandles.end(), call.entry.args[0]) > 0;
    }
    void onCall() {
        SyscallInfo call{};
        ::ptrace(PTRACE_GET_SYSCALL_INFO, pid, sizeof call, &call);
        if (call.op == PTRACE_SYSCALL_INFO_ENTRY) {
            lastEntry = call;
            if (!end.sent && matches(call)) {
                if (atCall) {
                    atCall();  // while the process waits at the call
                } else {
                    ::kill(pid, signal);
                }
                end.sent = true;
            }
        } else if (call.op == PTRACE_SYSCALL_INFO_EXIT && !call.exit.is_error &&
                   isOpen(static_cast<long>(lastEntry.entry.nr)) &&
                   (openFlags(lastEntry) & O_ACCMODE) != O_RDONLY) {
            writeHandles.push_back(static_cast<unsigned long long>(call.exit.rval));
        }
    }
    void follow() {
        int status = 0;
        ::waitpid(pid, &status, 0);  // the stop before the exec
        if (WIFEXITED(status)) {
            end.exitCode = WEXITSTATUS(status);
            return;
        }
        ::ptrace(PTRACE_SETOPTIONS, pid, 0,
                 PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL);
        ::ptrace(PTRACE_SYSCALL, pid, 0, 0);
        while (::waitpid(pid, &status, 0) == pid) {
            if (WIFEXITED(status) || WIFSIGNALED(status)) {
                end.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                end.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
                return;
            }
            int passOn = 0;
            if (WSTOPSIG(status) == (SIGTRAP | 0x80)) {
                onCall();
            } else if (status >> 16 == 0) {
                passOn = WSTOPSIG(status);  // a signal for the process itself
            }
            ::ptrace(PTRACE_SYSCALL, pid, 0, passOn);
        }
    }
};

}  // namespace mkmid::test

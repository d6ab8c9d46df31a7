#pragma once
// Signals: SIGINT stands for Ctrl-Break (it only sets a flag that the console
// tests), SIGPIPE and SIGXFSZ are ignored so that a failed write is an I/O
// error, fatal signals remove a file left half written and put the terminal
// back before the process dies, SIGTSTP puts the terminal back before the
// process stops, and SIGCONT sets a flag so that the line editor takes the
// terminal again.

namespace mkmid::platform {

/// Installs the handlers. `restoreTerminal` is called from the handlers of
/// the fatal signals and of SIGTSTP and must be async-signal-safe.
void installSignalHandlers(void (*restoreTerminal)());

/// True once SIGINT has arrived.
bool breakRequested();

/// Sets or clears the flag by hand (the line editor treats a typed Ctrl-C as
/// Ctrl-Break; tests clear it).
void setBreakRequested(bool value);

/// From now on SIGINT ends the process at once with this exit status, the
/// guarded files removed and the terminal put back, as a fatal signal does:
/// for a program that has no Ctrl-Break of its own to test for.
void endOnInterrupt(int status);

/// While a file is being written under a temporary name: SIGTERM, SIGHUP
/// or SIGQUIT removes it before the process ends. Several files may be
/// guarded at once; false when no room is left for one more (or the path is
/// longer than a path can be). The path is copied: the caller's may go.
[[nodiscard]] bool guardTemporaryFile(const char* path);
/// The temporary file was renamed into place or removed: signals leave it.
/// Called after the rename, so that a signal between the two finds no file
/// to remove rather than leaving one behind.
void releaseTemporaryFile(const char* path);
/// Removes every guarded file now, as a fatal signal would: for a run that
/// ends without reaching its commit.
void removeTemporaryFiles();

/// Holds SIGTERM, SIGHUP, SIGQUIT and SIGINT back until releaseSignals: the
/// file being made or written meanwhile is never left half done by them. Not
/// nested.
void holdSignals();
/// Ends the hold; the held signals that arrived meanwhile take effect now.
void releaseSignals();
/// True while signals are held and one of them has arrived: the work done
/// under the hold is to be undone before the release lets it take effect.
bool signalPending();

/// True once the process has continued after a stop (SIGCONT) and the flag
/// has not been taken since.
bool resumePending();
/// Returns the flag and clears it.
bool takeResumed();

}  // namespace mkmid::platform

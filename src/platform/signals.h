#pragma once
// Signals: SIGINT stands for Ctrl-Break (it only sets a flag that the console
// tests), SIGPIPE is ignored so that a failed write is an I/O error, and fatal
// signals put the terminal back before the process dies.

namespace mkmid::platform {

/// Installs the handlers. `restoreTerminal` is called from a fatal-signal
/// handler and must be async-signal-safe.
void installSignalHandlers(void (*restoreTerminal)());

/// True once SIGINT has arrived.
bool breakRequested();

/// Sets or clears the flag by hand (the line editor treats a typed Ctrl-C as
/// Ctrl-Break; tests clear it).
void setBreakRequested(bool value);

}  // namespace mkmid::platform

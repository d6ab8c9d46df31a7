#pragma once
// The run-time services every unit stands on: the platform it runs on, the
// standard text files, the pending I/O error, the random state, memory and
// the end of the process (exit codes, the exit-hook chain, the fatal error
// report).

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/clock.h"
#include "platform/console_device.h"
#include "platform/os_calls.h"
#include "runtime/console_input.h"
#include "runtime/random.h"
#include "runtime/text_file.h"

namespace mkmid::runtime {

struct Runtime;

/// A place in the program that can fail; shown in the fatal error report as
/// two groups of four hexadecimal digits (high word : low word).
using ErrorSite = std::uint32_t;

/// One link of the exit-hook chain. A unit installs its hook with
/// `installExitHook`, keeps the previous head, and its hook stores that head
/// back first thing when it runs.
struct ExitHook {
    void (*run)(Runtime& rt, void* context) = nullptr;
    void* context = nullptr;
    bool empty() const { return run == nullptr; }
};

struct ExitState {
    std::uint16_t exitCode = 0;
    ErrorSite errorLocation = 0;
    bool hasErrorLocation = false;
    ExitHook exitHook;  // head of the chain
};

struct Runtime {
    platform::OsCalls* os = nullptr;
    platform::ConsoleDevice* console = nullptr;
    platform::Clock* clock = nullptr;
    ExitState exit;
    std::int16_t ioError = 0;
    TextFile input;   // the keyboard line editor
    TextFile output;  // the console, or the OS standard output after rebinding
    RandomState random;
    ConsoleLineState lineState;
};

/// Run-time and console start: the standard files are opened on the
/// console, the signal handlers installed. Runs once, before any other unit.
void startRuntime(Runtime& rt, platform::OsCalls& os, platform::ConsoleDevice& console,
                  platform::Clock& clock);

/// Ends the program through the exit sequence, without a report.
[[noreturn]] void halt(Runtime& rt, int exitCode);
/// Ends the program through the exit sequence with the fatal error report
/// "Runtime error NNN at XXXX:XXXX.".
[[noreturn]] void runError(Runtime& rt, int errorNumber, ErrorSite site);

/// Makes `hook` the head of the exit-hook chain and returns the previous head.
ExitHook installExitHook(Runtime& rt, ExitHook hook);
/// Stores a saved head back (the first step of every hook).
void restoreExitHook(Runtime& rt, ExitHook previous);

/// Memory that lives until released or until the end; running out is
/// run-time error 203, reported at `site`.
void* allocate(Runtime& rt, std::size_t size, ErrorSite site);
/// Gives back a block that allocate gave.
void release(Runtime& rt, void* block);

/// How a run ends when memory runs out outside `allocate`, in a container
/// of the standard library (the picture, the findings): the whole message
/// line, the standard handle it goes to, and the exit code.
struct MemoryEnd {
    std::string line;
    int handle = platform::kStdOutput;
    int exitCode = 1;
};

/// From now on memory that runs out anywhere ends the program at once, at
/// the failing allocation, before anything is unwound: the temporary files
/// are removed, `end`'s line is written and the exit sequence runs with its
/// exit code. Nothing half made is committed.
void endOnMemoryExhausted(Runtime& rt, MemoryEnd end);

/// Ends the program with the run-time error report of the pending I/O error,
/// when one is pending.
void checkIo(Runtime& rt, ErrorSite site);

/// When Ctrl-Break has been pressed: drops the typed-ahead keys, shows "^C"
/// and a line end where the standard output takes them without waiting, and
/// ends the program with exit code 255. Every console read and write calls
/// it, and every write that a Ctrl-Break stopped.
void checkBreak(Runtime& rt);

/// Ends the program quietly, with exit code kClosedPipeExit, once the
/// reader of its standard output or error has gone (a closed pipe): there is
/// no one left to tell, as for a program that SIGPIPE ends.
[[noreturn]] void endAtClosedPipe(Runtime& rt);

/// Waits about the given number of milliseconds; 0 returns at once. A
/// Ctrl-Break cuts the wait short and ends the program as `checkBreak` does.
void delayMs(Runtime& rt, std::uint16_t milliseconds);
/// The time of day of the platform clock.
platform::TimeOfDay timeOfDay(Runtime& rt);

/// The exit code of a run that Ctrl-Break ended.
inline constexpr int kInterruptedExit = 255;
/// The exit code of a run whose standard output or error was closed: what a
/// shell shows for a process that SIGPIPE ends.
inline constexpr int kClosedPipeExit = 141;

/// Run-time error numbers.
inline constexpr int kDivisionByZero = 200;
inline constexpr int kHeapOverflow = 203;
inline constexpr int kRealTooLarge = 207;

}  // namespace mkmid::runtime

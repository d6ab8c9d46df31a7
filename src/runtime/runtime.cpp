#include "runtime/runtime.h"

#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <utility>

#include "platform/signals.h"

namespace mkmid::runtime {
namespace {

void openStandardFiles(Runtime& rt) {
    rt.input = TextFile{};
    rt.input.device = FileDevice::consoleInput;
    rt.input.mode = FileMode::reading;
    rt.output = TextFile{};
    rt.output.device = FileDevice::consoleOutput;
    rt.output.mode = FileMode::writing;
    rt.output.handle = platform::kStdOutput;
    rt.output.passOnEachWrite = true;
    rt.output.buffer.resize(kWriteBlock);
}

void closeStandardFiles(Runtime& rt) {
    closeFile(rt, rt.output);
    rt.input.mode = FileMode::closed;
    rt.console->restoreMode();
}

// Code 207 at site 0x00010207 gives "Runtime error 207 at 0001:0207."
std::string errorReport(const ExitState& exit) {
    char text[64];
    std::snprintf(text, sizeof text, "Runtime error %03u at %04X:%04X.\r\n",
                  static_cast<unsigned>(exit.exitCode & 0xFF),
                  static_cast<unsigned>(exit.errorLocation >> 16),
                  static_cast<unsigned>(exit.errorLocation & 0xFFFF));
    return text;
}

// Runs the remaining exit hooks, most recent first, closes the standard
// files, writes the report of a run-time error and ends the process. A hook
// that raises a run-time error starts this sequence again; the hooks not run
// yet still run.
[[noreturn]] void exitSequence(Runtime& rt) {
    while (!rt.exit.exitHook.empty()) {
        // The hook is copied and cleared before it runs, so an error raised inside it cannot run
        // it again. The loop goes on only if the hook puts its predecessor back, as with
        // restoreExitHook.
        ExitHook hook = rt.exit.exitHook;
        rt.exit.exitHook = ExitHook{};
        rt.ioError = 0;
        hook.run(rt, hook.context);
    }
    closeStandardFiles(rt);
    if (rt.exit.hasErrorLocation) {
        std::string report = errorReport(rt.exit);
        // Written directly through the system calls, as the standard output is already closed
        // here.
        rt.os->write(platform::kStdOutput, report.data(), report.size());
    }
    rt.os->exitProcess(rt.exit.exitCode & 0xFF);
    std::abort();  // exitProcess does not return
}

// The run and its way to end for the handler of memory that runs out,
// which takes no arguments.
Runtime* memoryEndRun = nullptr;
MemoryEnd memoryEnd;

// Called by operator new when no memory is left. The line was made
// beforehand and every write below takes no memory (the console's line
// ends with its line end), so nothing here allocates; a failure all the
// same throws, as it would without this handler.
void onMemoryExhausted() {
    std::set_new_handler(nullptr);
    Runtime& rt = *memoryEndRun;
    platform::removeTemporaryFiles();
    if (memoryEnd.handle == platform::kStdError) {
        writeErrorLine(rt, memoryEnd.line);
    } else {
        writeText(rt, rt.output, memoryEnd.line);
        endWrite(rt, rt.output);
    }
    halt(rt, memoryEnd.exitCode);
}

}  // namespace

void endOnMemoryExhausted(Runtime& rt, MemoryEnd end) {
    memoryEndRun = &rt;
    memoryEnd = std::move(end);
    std::set_new_handler(onMemoryExhausted);
}

// The three services are borrowed, not owned, and must outlive the runtime.
void startRuntime(Runtime& rt, platform::OsCalls& os, platform::ConsoleDevice& console,
                  platform::Clock& clock) {
    rt.os = &os;
    rt.console = &console;
    rt.clock = &clock;
    rt.exit = ExitState{};
    rt.ioError = 0;
    rt.random = RandomState{};
    rt.lineState = ConsoleLineState{};
    platform::installSignalHandlers(platform::restoreSavedMode);
    openStandardFiles(rt);
}

void halt(Runtime& rt, int exitCode) {
    rt.exit.exitCode = static_cast<std::uint16_t>(exitCode);
    // A halt from within an exit hook thus also cancels the report of an earlier run-time error.
    rt.exit.hasErrorLocation = false;
    exitSequence(rt);
}

void runError(Runtime& rt, int errorNumber, ErrorSite site) {
    rt.exit.exitCode = static_cast<std::uint16_t>(errorNumber);
    rt.exit.errorLocation = site;
    rt.exit.hasErrorLocation = true;
    exitSequence(rt);
}

// Only one hook is stored; the caller has to keep the returned one to form the chain.
ExitHook installExitHook(Runtime& rt, ExitHook hook) {
    ExitHook previous = rt.exit.exitHook;
    rt.exit.exitHook = hook;
    return previous;
}

void restoreExitHook(Runtime& rt, ExitHook previous) {
    rt.exit.exitHook = previous;
}

// Does not return null: a failed allocation ends the program at the given site.
void* allocate(Runtime& rt, std::size_t size, ErrorSite site) {
    void* block = rt.os->allocate(size);
    if (block == nullptr) {
        runError(rt, kHeapOverflow, site);
    }
    return block;
}

void release(Runtime& rt, void* block) {
    rt.os->release(block);
}

void checkIo(Runtime& rt, ErrorSite site) {
    if (rt.ioError != 0) {
        runError(rt, rt.ioError, site);
    }
}

void checkBreak(Runtime& rt) {
    if (!platform::breakRequested()) {
        return;
    }
    platform::setBreakRequested(false);
    rt.console->discardTypedAhead();
    // A standard output that waits (a full pipe nobody reads) would keep
    // the program from its end: there the two characters are left out, and
    // so is what waits to be shown.
    if (rt.os->writesWithoutWaiting(platform::kStdOutput)) {
        writeConsoleLine(rt, "^C");
    } else {
        rt.output.pos = 0;
    }
    halt(rt, kInterruptedExit);
}

void endAtClosedPipe(Runtime& rt) {
    rt.output.pos = 0;
    halt(rt, kClosedPipeExit);
}

void delayMs(Runtime& rt, std::uint16_t milliseconds) {
    if (milliseconds > 0) {
        rt.clock->sleepMs(milliseconds);
    }
    // Also reached for a delay of 0, so a loop of empty delays can still be broken off.
    checkBreak(rt);
}

platform::TimeOfDay timeOfDay(Runtime& rt) {
    return rt.clock->timeOfDay();
}

}  // namespace mkmid::runtime

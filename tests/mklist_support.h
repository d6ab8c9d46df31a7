#pragma once
// The round trip for the tests: mkmid converts a listing on the simulated
// platform (a virtual clock, so its probe costs no time), mklist lists the
// file it wrote, and mkmid rebuilds the file from that listing and answers
// file with the options mklist gives.

#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "mklist/mklist.h"
#include "platform/port_bus.h"
#include "platform/sim/virtual_clock.h"
#include "platform/vector_table.h"
#include "program.h"
#include "test_util.h"

namespace mkmid::test {

/// The host's calls with the standard output and error both collected.
struct MklistOs : CapturingOs {
    std::string stderrBytes;
    long write(int handle, const void* buffer, std::size_t count) override {
        if (handle == 2) {
            stderrBytes.append(static_cast<const char*>(buffer), count);
            return static_cast<long>(count);
        }
        return CapturingOs::write(handle, buffer, count);
    }
};

/// mkmid with the parameters, run in a child in `dir` with `answers` typed at
/// its prompts.
inline ChildResult runMkmidIn(const TempDir& dir, const std::vector<std::string>& args,
                              const std::string& answers) {
    return runInChild([&] {
        if (::chdir(dir.path.c_str()) != 0) {
            return;
        }
        CapturingOs os;
        ScriptedConsole console(answers);
        platform::VirtualClock clock;
        platform::PortBus bus;
        platform::VectorTable vectors;
        Platform simulated{&os, &console, &clock, &bus, &vectors};
        runProgram(simulated, args);
    });
}

struct MklistRun {
    mklist::RunResult result;
    std::string out;      // standard output
    std::string reports;  // standard error
};

/// mklist with the parameters, in this process, paths taken as they are.
inline MklistRun runMklistHere(const std::vector<std::string>& args) {
    MklistOs os;
    MklistRun run;
    run.result = mklist::runMklist(os, args);
    run.out = os.stdoutBytes;
    run.reports = os.stderrBytes;
    return run;
}

struct RoundTrip {
    MklistRun listed;
    std::optional<std::string> listing;
    std::optional<std::string> answers;
    std::optional<std::string> rebuilt;  // rebuilt.mid
};

/// mklist, with its `options` first, lists dir/`song` into song-list.txt
/// and song-list.answers, and mkmid rebuilds dir/rebuilt.mid from them with
/// the options mklist gives.
inline RoundTrip roundTrip(const TempDir& dir, const std::string& song = "song.mid",
                           std::vector<std::string> options = {}) {
    RoundTrip trip;
    options.push_back(dir.file(song));
    options.push_back(dir.file("song-list.txt"));
    trip.listed = runMklistHere(options);
    trip.listing = readFile(dir.path / "song-list.txt");
    trip.answers = readFile(dir.path / "song-list.answers");
    if (trip.listed.result.status == mklist::kFailed || !trip.answers) {
        return trip;
    }
    std::vector<std::string> args = {"song-list.txt", "rebuilt.mid"};
    for (const std::string& option : mklist::rebuildOptions(trip.listed.result.rebuild)) {
        args.push_back(option);
    }
    (void)runMkmidIn(dir, args, *trip.answers);
    trip.rebuilt = readFile(dir.path / "rebuilt.mid");
    return trip;
}

}  // namespace mkmid::test

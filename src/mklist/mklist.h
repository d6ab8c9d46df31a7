#pragma once
// mklist: a MIDI file back into a listing and an answers file from which
// mkmid rebuilds it. `mklist [--strict] SONG.mid [LISTING [ANSWERS]]`.

#include <cstdint>
#include <string>
#include <vector>

#include "mklist/rebuild.h"

namespace mkmid::platform {
struct OsCalls;
}

namespace mkmid::mklist {

/// Exit statuses.
inline constexpr int kClean = 0;          // written; what was lost is reported
inline constexpr int kFailed = 1;         // nothing written
inline constexpr int kUsage = 2;          // a bad option, a missing or extra parameter
inline constexpr int kClosedPipe = 141;   // the reader of standard output or error went
inline constexpr int kInterrupted = 255;  // Ctrl-C ended the run

/// What a run did.
struct RunResult {
    int status = kFailed;
    Rebuild rebuild;
    std::string command;  // the rebuild command, on success
};

/// Runs mklist with the parameters (argv without the program's name);
/// standard output and error are handles 1 and 2 of `os`.
RunResult runMklist(platform::OsCalls& os, const std::vector<std::string>& parameters);

}  // namespace mkmid::mklist

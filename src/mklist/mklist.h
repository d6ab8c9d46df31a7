#pragma once
// mklist: a MIDI file back into a listing and an answers file from which
// mkmid rebuilds it. `mklist SONG.mid [LISTING [ANSWERS]]`.

#include <cstdint>
#include <string>
#include <vector>

#include "mklist/rebuild.h"

namespace mkmid::platform {
struct OsCalls;
}

namespace mkmid::mklist {

/// Exit statuses.
inline constexpr int kClean = 0;     // written, nothing reported
inline constexpr int kReported = 1;  // written, with reports
inline constexpr int kFailed = 2;    // nothing written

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

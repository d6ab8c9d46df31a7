#pragma once
// mklist: a MIDI file back into a listing and an answers file from which
// mkmid rebuilds it. `mklist SONG.mid [LISTING [ANSWERS]]`.

#include <cstdint>
#include <string>
#include <vector>

namespace mkmid::platform {
struct OsCalls;
}

namespace mkmid::mklist {

/// Exit statuses.
inline constexpr int kClean = 0;     // written, nothing reported
inline constexpr int kReported = 1;  // written, with reports
inline constexpr int kFailed = 2;    // nothing written

/// The options of the mkmid command that rebuilds the file.
struct Rebuild {
    int format = 1;
    int tempoOption = 0;  // the -t value; 0 when a tempo line sets the tempo
};

/// What a run did.
struct RunResult {
    int status = kFailed;
    Rebuild rebuild;
    std::string command;  // the rebuild command, on success
};

/// The options of the rebuild command, as mkmid's parameters.
std::vector<std::string> rebuildOptions(const Rebuild& rebuild);

/// The rebuild command: mkmid, the listing, a new file's name (never the
/// MIDI file's own), the options and the answers file as its input.
std::string rebuildCommand(const std::string& song, const std::string& listing,
                           const std::string& answers, const Rebuild& rebuild);

/// The answers file's name for a listing: its extension replaced by
/// ".answers".
std::string answersNameFor(const std::string& listing);

/// Runs mklist with the parameters (argv without the program's name);
/// standard output and error are handles 1 and 2 of `os`.
RunResult runMklist(platform::OsCalls& os, const std::vector<std::string>& parameters);

}  // namespace mkmid::mklist

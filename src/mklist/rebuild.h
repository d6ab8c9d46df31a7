#pragma once
// The mkmid command that rebuilds a MIDI file from mklist's listing and
// answers file: its options in one place, and its text for the shell.

#include <string>
#include <vector>

namespace mkmid::mklist {

/// The options of the mkmid command that rebuilds the file.
struct Rebuild {
    int format = 1;
    int tempoOption = 0;  // the -t value; 0 when a tempo line sets the tempo
    bool grid = false;    // --grid: the listing's clocks are on the exact grid
    bool full = false;    // --full: the listing is in the full form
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

}  // namespace mkmid::mklist

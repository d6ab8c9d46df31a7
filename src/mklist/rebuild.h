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

/// The name of the file the rebuild command writes, never the MIDI file's
/// own: beside a MIDI file read from disk, its name with ".new.mid" for its
/// extension. A song read from a pipe or a device has no name to build on:
/// its new file is named after the listing instead, or "song.new.mid" with
/// the listing on standard output (`listing` empty).
std::string rebuildTarget(const std::string& song, bool songOnDisk, const std::string& listing);

/// The rebuild command: mkmid, the listing, the new file's name, the
/// options and the answers file as its input.
std::string rebuildCommand(const std::string& listing, const std::string& target,
                           const std::string& answers, const Rebuild& rebuild);

/// The answers file's name for a listing: its extension replaced by
/// ".answers".
std::string answersNameFor(const std::string& listing);

}  // namespace mkmid::mklist

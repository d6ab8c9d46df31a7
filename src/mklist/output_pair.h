#pragma once
// The listing and the answers file as one pair: they are three different
// files with the MIDI file in every spelling of their names, both are written
// whole under temporary names and take their names together, so a run
// leaves both new files or both earlier ones.

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "mklist/listing_writer.h"

namespace mkmid::platform {
struct OsCalls;
}

namespace mkmid::mklist {

/// The names a run reads and writes.
struct Paths {
    std::string song;
    std::string listing;  // empty: standard output
    std::string answers;
};

/// What kept the pair from being written.
enum class PairFault {
    none,
    isTheMidiFile,    // an output names the MIDI file itself
    isTheListing,     // the answers name the listing
    cannotCreate,     // the output's new file could not be made
    cannotWrite,      // a write or the close failed
    cannotName,       // the new file could not take the output's name
    cannotWriteThere  // the output could not be written in place
};

struct PairResult {
    PairFault fault = PairFault::none;
    std::string name;  // the file the fault is about
    int error = 0;     // its -errno, 0 when none stands behind it
    // The outputs whose earlier bytes could not be put back, each with the
    // file that keeps them.
    std::vector<std::pair<std::string, std::string>> earlierKeptIn;
};

/// The fault of outputs that are one file with the MIDI file or with each
/// other: names are compared as the files they finally name (their folders
/// and links resolved, dangling links included), and existing files by
/// identity, so that a hard link counts as well.
[[nodiscard]] PairResult distinctOutputs(platform::OsCalls& os, const Paths& paths);

/// Writes the listing (through `listing`, into a sink) and the answers, each
/// whole into a file of its own, and commits the two together when `keep`,
/// asked once both are whole, says they are to stand. Both are opened
/// before the listing's first byte, so that an answers file that cannot be
/// made stops the run before a stream is written.
[[nodiscard]] PairResult writePair(platform::OsCalls& os, const Paths& paths,
                                   const std::function<void(Sink&)>& listing,
                                   std::string_view answers, const std::function<bool()>& keep);

/// The message of a fault, behind "NAME: ".
std::string pairMessage(const PairResult& result);

}  // namespace mkmid::mklist

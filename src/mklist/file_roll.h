#pragma once
// mklist --roll: a MIDI file drawn as a piano roll, its events placed as
// its listing would hold them, with mklist's reports on the picture.
// `mklist --roll SONG.mid PICTURE.svg`.

#include <string>
#include <vector>

namespace mkmid::platform {
struct OsCalls;
}

namespace mkmid::mklist {

/// Runs mklist with the parameters behind "--roll"; gives the exit status:
/// 0 written, 1 not written, 2 a wrong command line. Messages go to
/// handle 2 of `os`, the line of the picture written to handle 1.
int runFileRoll(platform::OsCalls& os, const std::vector<std::string>& parameters);

}  // namespace mkmid::mklist

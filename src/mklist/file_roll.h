#pragma once
// mklist --roll: a MIDI file drawn as a piano roll, its events placed as
// its listing holds them, with mklist's reports on the picture.

#include <string>
#include <string_view>
#include <vector>

#include "mklist/midi_reader.h"
#include "mklist/placement.h"
#include "mklist/reports.h"
#include "mklist/summary.h"
#include "roll/roll.h"

namespace mkmid::mklist {

/// A MIDI file read and summarised as for its listing: its placement, the
/// rebuild's format and the channels' names (in ascending channel order).
struct RollSource {
    const std::string& song;
    const MidiFile& file;
    const Summary& summary;
    const Placement& placement;
    int format = 1;
    const std::vector<std::string_view>& names;
};

/// The picture of the file: every event a listing holds at the clock its
/// line gives it, velocities as the listing holds them, the track names,
/// the records the rebuilt file's full stores drop, and every report (the
/// reports on the placing and the drops are made here) as a finding
/// without a clock.
[[nodiscard]] roll::Roll rollOfFile(const RollSource& source, Reports& reports);

}  // namespace mkmid::mklist

#pragma once
// mkmid --roll: reads a listing as a conversion reads it, through the
// check, and draws it as a piano roll with the check's findings on it,
// into an SVG file. It starts no interface probe and asks nothing.

#include <cstdint>
#include <string>
#include <vector>

#include "converter/decoder.h"
#include "converter/full_decoder.h"
#include "converter/listing_check.h"
#include "roll/roll.h"
#include "runtime/runtime.h"
#include "smf/event_store.h"

namespace mkmid::converter {

/// What the roll of a listing gathers while the listing is read.
struct ListingRoll {
    roll::RollBuilder builder;
    std::vector<std::int32_t> clockOfLine;  // by line number less 1
    std::int32_t lastClock = 0;             // of the last event line
};

/// Takes what the decoder did with one line into the roll; `full`, for a
/// line of the full form, adds its control change or bend to the curves.
void takeRollLine(ListingRoll& roll, const LineNotes& notes, const FullLineNotes* full = nullptr);

/// The check's findings on the roll, each at the clock of the line it
/// names, else at its own time (a finding without either has none), with
/// its report's text. `name` is the listing as the reports name it.
void addFindings(ListingRoll& roll, const std::string& name,
                 const std::vector<CheckFinding>& findings);

/// The roll of the listing that `check` read whole, its notes still
/// sounding hung to the end, every store's dropped records marked, its
/// bars under its meters and its tempos.
roll::Roll finishListingRoll(ListingRoll& roll, const smf::EventStore& store,
                             const ListingCheck& check);

/// Reads the listing `check.name` through the check, with its settings and
/// into the started store, and gives its roll, the check's findings on it.
/// `code` is the check's exit code; for kCheckFailed (the listing cannot be
/// opened or read) the last of `findings` says why.
roll::Roll rollOfListing(runtime::Runtime& rt, smf::EventStore& store, ListingCheck& check,
                         std::vector<CheckFinding>& findings, int& code);

/// Draws the listing with the parameters behind "--roll": the listing, the
/// picture, then the converter's options. Ends the program: 0 written, 1
/// not written, 2 a wrong command line. `grid` reads the times as a
/// conversion on the exact grid does, `full` reads the listing's full form.
[[noreturn]] void runRoll(runtime::Runtime& rt, smf::EventStore& store,
                          const std::vector<std::string>& parameters, bool grid = false,
                          bool full = false);

}  // namespace mkmid::converter

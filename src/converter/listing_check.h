#pragma once
// mkmid --check: reads a listing as a conversion reads it, through the same
// read loop and decoder, and reports what the decoder says it changed or
// skipped on each line, as "<listing>:<line>:<column>: <message>" lines that
// editors read as a jump list. It starts no interface probe, asks nothing
// and writes no MIDI file.

#include <cstdint>
#include <string>
#include <vector>

#include "converter/conversion.h"
#include "converter/decoder.h"
#include "converter/settings.h"
#include "runtime/runtime.h"
#include "runtime/text_file.h"
#include "smf/event_store.h"

namespace mkmid::converter {

/// Exit codes of the check.
inline constexpr int kCheckClean = 0;     // nothing reported
inline constexpr int kCheckReported = 1;  // at least one report
inline constexpr int kCheckFailed = 2;    // the listing cannot be read, a bad parameter, or
                                          // the reports cannot be written

/// The check of one listing: the settings and decoder state of a
/// conversion, the file the reports go to, the lines read and the reports
/// made.
struct ListingCheck {
    std::string name;           // the listing as given; every report starts with it
    Converter converter;        // its settings, decoder state and listing
    runtime::TextFile reports;  // the standard output
    std::int64_t lineCount = 0;
    std::int64_t reportCount = 0;
    // A second destination: when set, each report line (without its line
    // end) is kept here instead of being written.
    std::vector<std::string>* collected = nullptr;
    LineListener alsoHeard;  // hears every line before the check reports on it
};

/// The reports on one line, from what the decoder did with it; the line
/// number is the next one. Returns false when a report could not be
/// written; the file's error is then pending.
bool reportLine(runtime::Runtime& rt, ListingCheck& check, const LineNotes& notes);

/// Opens and reads the listing `check.name` with the check's settings into
/// the store, which must have been started, and reports on it to the
/// standard output. Gives the check's exit code.
int checkListing(runtime::Runtime& rt, smf::EventStore& store, ListingCheck& check);

/// Opens and reads the listing `check.name` with the check's settings into
/// the started store and makes the check's reports, the last of them when
/// the listing cannot be opened or read; for a check whose reports are
/// collected. Gives the check's exit code.
int reportListing(runtime::Runtime& rt, smf::EventStore& store, ListingCheck& check);

/// Runs the check with the parameters behind "--check": the listing, then
/// the converter's options. Ends the program with one of the exit codes
/// above.
[[noreturn]] void runCheck(runtime::Runtime& rt, smf::EventStore& store,
                           const std::vector<std::string>& parameters);

}  // namespace mkmid::converter

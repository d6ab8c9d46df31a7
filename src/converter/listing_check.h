#pragma once
// mkmid --check: reads a listing as a conversion reads it, through the same
// line reader and decoder, and reports every event line whose fields the
// conversion changes or skips, as "<listing>:<line>: <message>" lines that
// editors read as a jump list. It starts no interface probe, asks nothing
// and writes no MIDI file.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "converter/decoder.h"
#include "converter/settings.h"
#include "runtime/runtime.h"
#include "smf/event_store.h"

namespace mkmid::converter {

/// Exit codes of the check.
inline constexpr int kCheckClean = 0;     // nothing reported
inline constexpr int kCheckReported = 1;  // at least one report
inline constexpr int kCheckFailed = 2;    // the listing cannot be read, or a bad option

/// The check of one listing: the settings and decoder state of a
/// conversion, the lines read and the reports made.
struct ListingCheck {
    std::string name;  // the listing as given; every report starts with it
    ConverterSettings settings;
    DecoderState decoder;
    std::int64_t lineCount = 0;
    std::int64_t reports = 0;
};

/// Decodes one listing line as a conversion does and reports what the
/// conversion changes or skips on it. The store must have been started, and
/// in format 0 store 1 selected.
void checkLine(runtime::Runtime& rt, smf::EventStore& store, ListingCheck& check,
               std::string_view line);

/// After the last line: the report of a listing without event lines, or one
/// line for each store that received more events than it keeps.
void finishCheck(runtime::Runtime& rt, const smf::EventStore& store, ListingCheck& check);

/// Runs the check with the parameters behind "--check": the listing, then
/// the converter's options. Ends the program with one of the exit codes
/// above.
[[noreturn]] void runCheck(runtime::Runtime& rt, smf::EventStore& store,
                           const std::vector<std::string>& parameters);

}  // namespace mkmid::converter

#pragma once
// mkmid --strict: a conversion that writes no file when `mkmid --check`
// with the same options would report anything. The listing is read once:
// each line goes to the conversion's decoder and, beside it, to a check's
// decoder of its own, which reads as the check does (without jitter) into a
// store of its own. The check's reports go to the standard error as they
// come; once it has reported, nothing is asked and nothing is written.

#include <cstdint>
#include <string>

#include "converter/conversion.h"
#include "smf/event_store.h"

namespace mkmid::runtime {
struct Runtime;
}

namespace mkmid::converter {

/// How a strict conversion ended.
struct StrictResult {
    bool refused = false;                // the check reported: no prompt, no file
    std::int64_t reports = 0;            // the check's reports, written on the standard error
    Outcome outcome = Outcome::written;  // the conversion's, when it was not refused
};

/// Converts the listing at `listingPath` as convertListing does, with the
/// prompts, and checks it beside the reading as `mkmid --check` with the
/// conversion's tempo, format and grid would. The conversion's own ends
/// keep their outcomes: a listing that cannot be opened or read, an output
/// that names it, and a listing without event lines (its reports written
/// first). Otherwise a check that reported anything refuses the
/// conversion before the drop lines, the output's test and the prompts.
/// Both stores must be freshly started; the check's is released again.
[[nodiscard]] StrictResult convertStrictly(runtime::Runtime& rt, smf::EventStore& store,
                                           smf::EventStore& checkStore, Converter& converter,
                                           const std::string& listingPath);

}  // namespace mkmid::converter

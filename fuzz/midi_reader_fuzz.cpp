// Any bytes as a MIDI file go through mklist: nothing may crash, hang or
// end the process. Either mklist writes nothing (exit 2), or its listing is
// one that mkmid --check passes without a report but for the drop lines
// mklist itself gave, and that the conversion turns into a well-formed file;
// and the listing holds every note that a plain reference reader finds
// before the first damage it stops at. A listing in the full form comes
// back: its rebuild, listed again, says the same of every event.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "converter/conversion.h"
#include "converter/listing_check.h"
#include "fuzz_support.h"
#include "mklist/mklist.h"
#include "platform/sim/virtual_clock.h"
#include "reference_reader.h"
#include "round_trip.h"
#include "runtime/runtime.h"
#include "runtime/text.h"
#include "smf/event_store.h"
#include "smf_checker.h"
#include "test_util.h"

namespace mkmid::fuzz {
namespace {

std::size_t countOf(const std::string& text, std::string_view what) {
    std::size_t count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++count;
    }
    return count;
}

// mkmid --check on the listing: no report but the drop lines and what
// following the notes finds.
void checkListing(const std::string& listing, const mklist::Rebuild& rebuild,
                  std::size_t dropLines) {
    ListingOs os;
    os.listing = listing;
    test::ScriptedConsole console("");
    platform::VirtualClock clock;
    runtime::Runtime rt;
    startRuntimeKeepingSignals(rt, os, console, clock);
    smf::EventStore store;
    smf::initEventStore(store);
    converter::ListingCheck check;
    check.name = os.listingPath;
    converter::ConverterSettings& settings = check.converter.settings;
    settings.format = static_cast<std::int16_t>(rebuild.format);
    settings.grid = rebuild.grid;
    settings.full = rebuild.full;
    if (rebuild.tempoOption != 0) {
        settings.tempo = static_cast<std::int16_t>(rebuild.tempoOption);
        settings.clockLength = converter::clockLengthFor(settings.tempo);
    }
    std::vector<converter::CheckFinding> findings;
    check.collected = &findings;
    int code = converter::checkListing(rt, store, check);
    // Beside what following the notes finds (the file's own hanging or
    // stray notes), every line the check writes is a drop line, one for
    // each mklist gave.
    std::size_t notes = 0;
    for (const converter::CheckFinding& f : findings) {
        notes += f.source == converter::FindingSource::notes ? 1 : 0;
    }
    std::size_t lines = countOf(os.stdoutBytes, "\n");
    if (lines - notes != countOf(os.stdoutBytes, " events dropped") || lines - notes != dropLines ||
        code != (lines == 0 ? converter::kCheckClean : converter::kCheckReported)) {
        fail("the check reports on the listing, or not mklist's drop lines:\n" + os.stdoutBytes);
    }
    smf::releaseEventStore(rt, store);
}

// Every note message the reference reader finds is in the listing, as often.
void checkNotesKept(std::string_view bytes, const std::string& listing) {
    NoteCounts listed = listedNotes(listing);
    for (const auto& [note, count] : plainNotes(bytes)) {
        auto at = listed.find(note);
        if (at == listed.end() || at->second < count) {
            fail("a note the reference reader finds is not in the listing: channel " +
                 std::to_string(std::get<0>(note)) + " key " + std::to_string(std::get<1>(note)));
        }
    }
}

}  // namespace
}  // namespace mkmid::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace mkmid;
    fuzz::Listed listed =
        fuzz::listMidiFile(std::string(reinterpret_cast<const char*>(data), size));
    const mklist::RunResult& result = listed.result;
    if (result.status == mklist::kFailed) {
        fuzz::require(listed.listing.empty(), "exit 1 with a listing written");
        return 0;
    }
    fuzz::require(result.status == mklist::kClean, "a listing written without exit 0");
    fuzz::checkNotesKept(std::string_view(reinterpret_cast<const char*>(data), size),
                         listed.listing);
    std::size_t drops = fuzz::countOf(listed.reports, " events dropped\n");
    fuzz::checkListing(listed.listing, result.rebuild, drops);
    test::SmfCheck file = test::checkSmf(fuzz::convertListing(listed.listing, result.rebuild, ""));
    if (!file.error.empty()) {
        fuzz::fail("the rebuilt file is malformed: " + file.error);
    }
    if (result.rebuild.full) {
        fuzz::checkFullRoundTrip(listed.listing, result.rebuild);
    }
    return 0;
}

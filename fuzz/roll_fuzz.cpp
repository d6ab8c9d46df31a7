// A listing read through the check into a piano roll: the check's reports,
// and for every line its own bytes as one more finding, go on the picture,
// which must be well-formed XML in UTF-8 whatever the listing holds; every
// note must lie inside the song, and the same listing must give the same
// picture.
//
// Input: one byte of settings (bit 0 the format), then the listing.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "converter/listing_check.h"
#include "converter/listing_roll.h"
#include "fuzz_support.h"
#include "platform/sim/virtual_clock.h"
#include "roll/roll.h"
#include "smf/event_store.h"
#include "test_util.h"
#include "xml_check.h"

namespace mkmid::fuzz {
namespace {

constexpr std::size_t kLineFindings = 64;  // lines of the listing made findings

// The picture of the listing, with its first lines as findings as well.
std::string picture(const std::string& listing, std::int16_t format) {
    MemoryOs os;
    os.listing = listing;
    test::ScriptedConsole console("", false);
    platform::VirtualClock clock;
    runtime::Runtime rt;
    startRuntimeKeepingSignals(rt, os, console, clock);
    smf::EventStore store;
    smf::initEventStore(store);
    converter::ListingCheck check;
    check.name = os.listingPath;
    check.converter.settings.format = format;
    std::vector<converter::CheckFinding> findings;
    int code = converter::kCheckClean;
    roll::Roll drawn = converter::rollOfListing(rt, store, check, findings, code);
    require(code != converter::kCheckFailed, "the listing in memory could not be read");
    std::size_t line = 1;
    for (std::size_t at = 0; at < listing.size() && line <= kLineFindings; ++line) {
        std::size_t end = std::min(listing.find('\n', at), listing.size());
        drawn.findings.push_back({static_cast<std::int32_t>(line), listing.substr(at, end - at)});
        at = end + 1;
    }
    for (const roll::Note& note : drawn.notes) {
        require(note.start <= note.end && note.end <= drawn.endClock, "a note outside the song");
        require(note.key >= 0 && note.key < roll::kKeys, "a note outside the keys");
        require(note.channel >= 1 && note.channel <= roll::kChannels, "a note of no channel");
    }
    smf::releaseEventStore(rt, store);
    return roll::svgOf(drawn);
}

}  // namespace
}  // namespace mkmid::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    std::string listing(reinterpret_cast<const char*>(data) + 1, size - 1);
    auto format = static_cast<std::int16_t>(data[0] & 1);
    std::string svg = mkmid::fuzz::picture(listing, format);
    std::string fault = mkmid::fuzz::xmlFault(svg);
    if (!fault.empty()) {
        mkmid::fuzz::fail("the picture is no well-formed XML: " + fault);
    }
    mkmid::fuzz::require(svg == mkmid::fuzz::picture(listing, format),
                         "the same listing gave another picture");
    return 0;
}

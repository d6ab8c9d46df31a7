// Any bytes as a MIDI file go through mklist: nothing may crash, hang or
// end the process. Either mklist writes nothing (exit 2), or its listing is
// one that mkmid --check passes without a report but for the drop lines
// mklist itself gave, and that the conversion turns into a well-formed file.

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>

#include "converter/conversion.h"
#include "converter/listing_check.h"
#include "fuzz_support.h"
#include "mklist/mklist.h"
#include "platform/sim/virtual_clock.h"
#include "runtime/runtime.h"
#include "runtime/text.h"
#include "smf/event_store.h"
#include "smf_checker.h"
#include "test_util.h"

namespace mkmid::fuzz {
namespace {

// The files in memory, with the standard error collected as well.
struct ListingOs : MemoryOs {
    std::string stderrBytes;
    long write(int handle, const void* buffer, std::size_t count) override {
        if (handle == 2) {
            stderrBytes.append(static_cast<const char*>(buffer), count);
            return static_cast<long>(count);
        }
        return MemoryOs::write(handle, buffer, count);
    }
};

std::size_t countOf(const std::string& text, std::string_view what) {
    std::size_t count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++count;
    }
    return count;
}

// mkmid --check on the listing: no report but the drop lines.
void checkListing(const std::string& listing, const mklist::Rebuild& rebuild,
                  std::size_t dropLines) {
    ListingOs os;
    test::ScriptedConsole console("");
    platform::VirtualClock clock;
    runtime::Runtime rt;
    startRuntimeKeepingSignals(rt, os, console, clock);
    smf::EventStore store;
    smf::initEventStore(store);
    converter::ListingCheck check;
    check.name = "listing.txt";
    check.settings.format = static_cast<std::int16_t>(rebuild.format);
    if (rebuild.tempoOption != 0) {
        check.settings.tempo = static_cast<std::int16_t>(rebuild.tempoOption);
        check.settings.clockLength = converter::clockLengthFor(check.settings.tempo);
    }
    if (rebuild.format == 0) {
        smf::selectChannel(rt, store, 1);
    }
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        converter::checkLine(rt, store, check, line.substr(0, runtime::kListingLineCapacity));
    }
    if (check.reports != 0) {
        fail("the check reports on the listing:\n" + os.stdoutBytes);
    }
    converter::finishCheck(rt, store, check);
    if (static_cast<std::size_t>(check.reports) != dropLines) {
        fail("the check's drop lines differ from mklist's:\n" + os.stdoutBytes);
    }
    smf::releaseEventStore(rt, store);
}

// The conversion of the listing with the rebuild's options.
void convertListing(const std::string& listing, const mklist::Rebuild& rebuild) {
    MemoryOs os;
    os.listing = listing;
    test::ScriptedConsole console("");
    platform::VirtualClock clock;
    runtime::Runtime rt;
    startRuntimeKeepingSignals(rt, os, console, clock);
    smf::EventStore store;
    smf::initEventStore(store);
    converter::Converter converter;
    converter::ConverterSettings& s = converter.settings;
    s.format = static_cast<std::int16_t>(rebuild.format);
    if (rebuild.tempoOption != 0) {
        s.tempo = static_cast<std::int16_t>(rebuild.tempoOption);
        s.clockLength = converter::clockLengthFor(s.tempo);
    }
    s.outputName = os.outputPath;
    converter::Outcome outcome =
        converter::convertListing(rt, store, converter, os.listingPath, converter::Prompts::skip);
    require(outcome == converter::Outcome::written, "the listing does not convert");
    test::SmfCheck file = test::checkSmf(os.output);
    if (!file.error.empty()) {
        fail("the rebuilt file is malformed: " + file.error);
    }
    smf::releaseEventStore(rt, store);
}

}  // namespace
}  // namespace mkmid::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace mkmid;
    fuzz::ListingOs os;
    os.listingPath = "song.mid";
    os.listing.assign(reinterpret_cast<const char*>(data), size);
    mklist::RunResult result = mklist::runMklist(os, {"song.mid"});
    if (result.status == mklist::kFailed) {
        fuzz::require(os.stdoutBytes.empty(), "exit 2 with a listing written");
        return 0;
    }
    fuzz::require(result.status == (os.stderrBytes.empty() ? mklist::kClean : mklist::kReported),
                  "the exit status does not follow the reports");
    std::size_t drops = fuzz::countOf(os.stderrBytes, " events dropped\n");
    fuzz::checkListing(os.stdoutBytes, result.rebuild, drops);
    fuzz::convertListing(os.stdoutBytes, result.rebuild);
    return 0;
}

// A listing read in the full form (mkmid --full) goes through the real
// text-file reader, the full decoder beside the plain one, the full store
// and the full writer; the file that comes out must be well formed, at the
// division its head line gives, with one track per channel in use and every
// stored event in its track. mklist lists the file, and where it lists it
// in the full form, the conversion of that listing with --full gives the
// same events back (round_trip.h). The check reads the same listing in the
// full form beside it, and nothing may end the process.
//
// Input: two bytes of settings, then the listing.
//   byte 0: bit 0 format, bits 1-3 read size, bits 4-6 time jitter
//   byte 1: bits 0-2 velocity jitter

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "converter/conversion.h"
#include "converter/listing_check.h"
#include "fuzz_support.h"
#include "platform/sim/virtual_clock.h"
#include "round_trip.h"
#include "runtime/runtime.h"
#include "smf/full_writer.h"
#include "smf/musical_time.h"
#include "smf_checker.h"
#include "test_util.h"

namespace mkmid::fuzz {
namespace {

constexpr std::size_t kReadSizes[8] = {0, 1, 2, 3, 7, 80, 81, 256};
constexpr std::int16_t kVelocityJitters[8] = {0, 1, 5, 64, 127, -5, 32767, -32768};
constexpr std::int16_t kTimeJitters[8] = {0, 1, 5, 120, 1000, -7, 32767, -32768};

// The meta events a track starts with beside its stored events.
int leadingEvents(const smf::FullStore& store, int track, int format) {
    if (track != smf::kConductorTrack) {
        return 0;
    }
    for (const smf::FullEvent& e : store.tracks[smf::kConductorTrack].events) {
        if (e.clock == 0 && e.status == 0xFF && e.type == 0x51) {
            return 0;
        }
    }
    return format >= 0 ? 1 : 0;  // the first tempo
}

void checkFile(const std::vector<std::uint8_t>& bytes, const smf::FullStore& store, int format) {
    test::SmfCheck file = test::checkSmf(bytes);
    if (!file.error.empty()) {
        fail("malformed file: " + file.error);
    }
    require(file.format == format && file.division == store.division, "header");
    std::vector<int> tracks;
    tracks.push_back(smf::kConductorTrack);
    for (int n = 1; format == 1 && n < smf::kFullTracks; ++n) {
        if (store.tracks[static_cast<std::size_t>(n)].used) {
            tracks.push_back(n);
        }
    }
    if (format == 1 && tracks.size() == 1) {
        tracks.push_back(1);  // the empty channel track every file has
    }
    require(file.trackCount == static_cast<int>(tracks.size()), "track count");
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        const smf::FullTrack& t = store.tracks[static_cast<std::size_t>(tracks[i])];
        int expected =
            static_cast<int>(t.events.size()) + leadingEvents(store, tracks[i], format) + 1;
        if (file.eventsPerTrack[i] != expected) {
            fail("track " + std::to_string(i + 1) + ": events lost or added");
        }
    }
}

// The listing in memory and a run-time to read it with.
struct Machine {
    MemoryOs os;
    test::ScriptedConsole console;
    platform::VirtualClock clock;
    runtime::Runtime rt;
    Machine(const std::uint8_t* data, std::size_t size) {
        os.listing.assign(reinterpret_cast<const char*>(data) + 2, size - 2);
        os.readChunk = kReadSizes[(data[0] >> 1) & 7];
        startRuntimeKeepingSignals(rt, os, console, clock);
    }
};

std::vector<std::uint8_t> convert(const std::uint8_t* data, std::size_t size) {
    Machine m(data, size);
    MemoryOs& os = m.os;
    runtime::Runtime& rt = m.rt;
    static smf::EventStore store;
    smf::initEventStore(store);
    static converter::Converter converter;
    converter::ConverterSettings& s = converter.settings;
    s.full = true;
    s.format = data[0] & 1;
    s.timeJitter = kTimeJitters[(data[0] >> 4) & 7];
    s.velocityJitter = kVelocityJitters[data[1] & 7];
    require(converter::openListing(rt, s.listing, os.listingPath).opened,
            "the listing did not open");
    converter::readFullListing(rt, store, converter);
    require(rt.ioError == 0, "reading the listing left an I/O error");
    smf::FullHeads heads{&store, smf::microsPerQuarterOf(s.tempo)};
    smf::WriteResult result =
        smf::writeFullMidiFile(rt, converter.fullStore, os.outputPath, s.format, heads);
    require(result == smf::WriteResult::written, "the file was not written");
    require(os.outputCreates == 1 && !os.outputOpen, "the output file was not created and closed");
    checkFile(os.output, converter.fullStore, s.format);
    runtime::closeFile(rt, s.listing);
    return os.output;
}

// What mklist lists of the file in the full form, mkmid --full gives back.
void roundTrip(const std::vector<std::uint8_t>& file) {
    Listed listed = listMidiFile(std::string(file.begin(), file.end()));
    require(listed.result.status == mklist::kClean, "mklist cannot list the full form's file");
    if (listed.result.rebuild.full) {
        checkFullRoundTrip(listed.listing, listed.result.rebuild);
    }
}

// The check of the same listing in the full form: its reports are
// collected, and it must end.
void check(const std::uint8_t* data, std::size_t size) {
    Machine m(data, size);
    runtime::Runtime& rt = m.rt;
    static smf::EventStore store;
    smf::initEventStore(store);
    static converter::ListingCheck c;
    c = converter::ListingCheck{};
    c.name = m.os.listingPath;
    c.converter.settings.full = true;
    c.converter.settings.format = data[0] & 1;
    std::vector<converter::CheckFinding> findings;
    int code = converter::collectListing(rt, store, c, findings,
                                         [](std::string_view, const converter::LineNotes&) {});
    require(code != converter::kCheckFailed, "the check failed on a listing in memory");
    for (const converter::CheckFinding& f : findings) {
        require(!f.text.empty(), "a report without a text");
    }
}

}  // namespace
}  // namespace mkmid::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    std::vector<std::uint8_t> file = mkmid::fuzz::convert(data, size);
    mkmid::fuzz::roundTrip(file);
    mkmid::fuzz::check(data, size);
    return 0;
}

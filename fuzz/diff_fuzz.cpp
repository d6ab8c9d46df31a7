// Two listings read as music and compared, as mkmid --diff and --check
// --since compare them: nothing may end the process; every match is one
// event of each side and goes both ways; every difference names a line of
// its own listing and has a report; the picture of the new listing is
// well-formed XML; and a listing compared with itself has no difference
// and no finding since itself.
//
// Input: two bytes of settings, then the two listings.
//   byte 0: bit 0 the full form, bit 1 the grid, bit 2 the format, bit 3
//           a picture
//   byte 1: where the old listing ends, as a share of the rest (of 255)

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "converter/listing_diff.h"
#include "converter/listing_music.h"
#include "converter/listing_roll.h"
#include "fuzz_support.h"
#include "platform/sim/virtual_clock.h"
#include "roll/roll.h"
#include "smf/event_store.h"
#include "test_util.h"
#include "xml_check.h"

namespace mkmid::fuzz {
namespace {

using converter::ListingMusic;
using converter::MusicMatch;

struct Machine {
    MemoryOs os;
    test::ScriptedConsole console{"", false};
    platform::VirtualClock clock;
    runtime::Runtime rt;
    smf::EventStore store;
    Machine() {
        startRuntimeKeepingSignals(rt, os, console, clock);
        smf::initEventStore(store);
    }
    ~Machine() { smf::releaseEventStore(rt, store); }
};

ListingMusic read(Machine& m, const converter::ConverterSettings& settings, const char* name,
                  const std::string& bytes, converter::ListingRoll* roll = nullptr) {
    ListingMusic music = converter::readMusic(m.rt, m.store, settings, name, roll, &bytes);
    require(music.code != converter::kCheckFailed, "a listing in memory could not be read");
    return music;
}

void checkMatch(const MusicMatch& match, std::size_t oldEvents, std::size_t newEvents) {
    require(match.newOfOld.size() == oldEvents && match.oldOfNew.size() == newEvents,
            "a match of another size than its events");
    for (std::size_t i = 0; i < oldEvents; ++i) {
        std::int32_t n = match.newOfOld[i];
        if (n >= 0) {
            require(static_cast<std::size_t>(n) < newEvents, "a match outside the events");
            require(match.oldOfNew[static_cast<std::size_t>(n)] == static_cast<std::int32_t>(i),
                    "a match that does not go both ways");
        }
    }
    for (std::int32_t o : match.oldOfNew) {
        require(o < static_cast<std::int32_t>(oldEvents), "a match outside the events");
    }
}

// The most lines the reader can find in a listing: it ends a line at a
// CR, an LF or the two together.
std::size_t mostLinesIn(const std::string& listing) {
    std::size_t lines = 1;
    for (char c : listing) {
        lines += c == '\n' || c == '\r' ? 1 : 0;
    }
    return lines;
}

void checkDifferences(const std::vector<converter::Difference>& differences, const std::string& old,
                      const std::string& now) {
    for (const converter::Difference& d : differences) {
        require(d.line >= 1 && d.line <= mostLinesIn(d.inOld ? old : now),
                "a difference names no line of its listing");
        require(!d.text.empty() && !d.place.empty(), "a difference without its report");
    }
}

void compare(const std::uint8_t* data, std::size_t size) {
    converter::ConverterSettings settings;
    settings.full = (data[0] & 1) != 0;
    settings.grid = (data[0] & 2) != 0;
    settings.format = (data[0] >> 2) & 1;
    bool drawn = (data[0] & 8) != 0;
    std::size_t rest = size - 2;
    std::size_t split = rest * data[1] / 255;
    std::string old(reinterpret_cast<const char*>(data) + 2, split);
    std::string now(reinterpret_cast<const char*>(data) + 2 + split, rest - split);
    Machine m;
    ListingMusic a = read(m, settings, "old.txt", old);
    auto roll = drawn ? std::make_unique<converter::ListingRoll>() : nullptr;
    ListingMusic b = read(m, settings, "new.txt", now, roll.get());
    MusicMatch match = converter::matchMusic(a.events, b.events);
    checkMatch(match, a.events.size(), b.events.size());
    std::vector<converter::Difference> differences = converter::differencesOf(a, b, match);
    checkDifferences(differences, old, now);
    std::vector<std::string> lines = converter::diffReport("old.txt", "new.txt", differences);
    require(differences.empty() == lines.empty(), "a report that does not say what differs");
    if (roll != nullptr) {
        roll::Roll picture =
            converter::diffPicture(std::move(b.picture), a, b, match, differences, lines);
        std::string fault = xmlFault(roll::svgOf(picture));
        if (!fault.empty()) {
            fail("the picture is no well-formed XML: " + fault);
        }
    }
    converter::findingsSince(a, b, match);
    MusicMatch self = converter::matchMusic(a.events, a.events);
    require(converter::differencesOf(a, a, self).empty(), "a listing differs from itself");
    require(converter::findingsSince(a, a, self).empty(), "a finding that the listing has too");
}

}  // namespace
}  // namespace mkmid::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    mkmid::fuzz::compare(data, size);
    return 0;
}

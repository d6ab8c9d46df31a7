#include "converter/listing_music.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <map>
#include <memory>
#include <string_view>
#include <tuple>

#include "converter/full_decoder.h"
#include "converter/listing_format.h"
#include "smf/smf_format.h"

namespace mkmid::converter {
namespace {

constexpr std::size_t kChannels = 16;
constexpr std::size_t kKeys = 128;

// What the lines read so far have built.
struct MusicReader {
    ListingMusic& music;
    std::int32_t lastClock = 0;  // the placed clock of the last event line
    // The note sounding on each channel and key: its event's index, or -1.
    std::array<std::array<std::int32_t, kKeys>, kChannels> sounding;
    explicit MusicReader(ListingMusic& m) : music(m) {
        for (auto& keys : sounding) {
            keys.fill(-1);
        }
    }
};

std::int32_t push(MusicReader& r, const MusicEvent& event) {
    r.music.events.push_back(event);
    return static_cast<std::int32_t>(r.music.events.size() - 1);
}

// Ends the note `index` at the line and clock given.
void endNote(MusicReader& r, std::int32_t index, std::uint32_t line, std::int32_t clock,
             std::size_t column) {
    MusicEvent& note = r.music.events[static_cast<std::size_t>(index)];
    note.length = clock - note.clock;
    note.endLine = line;
    note.endColumn = column;
}

// A note on or off, as it sounds: a note struck again while it sounds ends
// the one before it; a note off with no note sounding changes nothing.
std::int32_t takeNote(MusicReader& r, const LineNotes& n, MusicEvent event) {
    auto channel = static_cast<std::size_t>(event.channel - 1) % kChannels;
    auto key = static_cast<std::size_t>(n.number.value) % kKeys;
    std::int32_t& sounding = r.sounding[channel][key];
    if (sounding >= 0) {
        endNote(r, sounding, event.line, event.clock, event.timeColumn);
    }
    bool on = n.kind == smf::kind::kNoteOn && n.velocity.value != 0;
    if (!on && sounding >= 0) {
        MusicEvent& ended = r.music.events[static_cast<std::size_t>(sounding)];
        ended.release = n.velocity.value;
        ended.releaseColumn = n.velocity.column;
    }
    if (!on) {
        std::int32_t ended = sounding;
        sounding = -1;
        return ended;
    }
    event.number = static_cast<int>(key);
    event.length = kLeftSounding;
    event.velocity = n.velocity.value;
    event.velocityColumn = n.velocity.column;
    sounding = push(r, event);
    return sounding;
}

// The event of an event line, at its placed clock: a time moved after the
// previous event stays at that event's clock. Gives its index, or -1.
std::int32_t takeEvent(MusicReader& r, std::uint32_t line, const LineNotes& n) {
    std::int32_t clock = n.timeMoved ? r.lastClock : n.time.value;
    r.lastClock = clock;
    MusicEvent event;
    event.channel = n.channel.value;
    event.clock = clock;
    event.line = line;
    // The full reading leaves the time's column out of its notes: its time
    // field has columns of its own.
    event.timeColumn = n.time.column != 0 ? n.time.column : full::columns::kTime;
    switch (n.kind) {
        case smf::kind::kNoteOn:
        case smf::kind::kNoteOff:
            event.column = n.number.column;
            return takeNote(r, n, event);
        case smf::kind::kProgramChange:
            event.kind = MusicKind::program;
            event.number = n.number.value;
            event.column = n.number.column;
            return push(r, event);
        default:
            event.kind = MusicKind::pedal;
            event.number = n.pedal.value == kPedalDownValue ? 1 : 0;
            event.column = n.pedal.column;
            return push(r, event);
    }
}

// A channel event only the full form has (a control change, bend, key or
// channel pressure), read from what the full reading heard of its line;
// false for none.
bool fullOnlyChannelEvent(const FullLineNotes& f, MusicEvent& event) {
    event.channel = f.plain.channel.value;
    event.value = f.controlValue;
    if (f.controller == FullLineNotes::kBendNoted) {
        event.kind = MusicKind::bend;
    } else if (f.controller != FullLineNotes::kNoController) {
        event.kind = MusicKind::control;
        event.number = f.controller;
    } else if (f.pressure == smf::status::kKeyPressure) {
        event.kind = MusicKind::keyPressure;
        event.number = f.pressureKey;
        event.value = f.pressureValue;
    } else if (f.pressure == smf::status::kChannelPressure) {
        event.kind = MusicKind::channelPressure;
        event.value = f.pressureValue;
    } else {
        return false;
    }
    return true;
}

// A tempo, time or key signature of the full form, on no channel; false
// for none.
bool fullOnlyMetaEvent(const FullLineNotes& f, MusicEvent& event) {
    event.channel = 0;
    if (f.microsPerQuarter != 0) {
        event.kind = MusicKind::tempo;
        event.value = f.microsPerQuarter;
    } else if (f.meter) {
        event.kind = MusicKind::meter;
        event.value = f.meterValue.numerator * 256 + f.meterValue.denominator;
    } else if (f.key) {
        event.kind = MusicKind::key;
        event.value = f.sharps;
    } else {
        return false;
    }
    return true;
}

// A full-form line of a kind the plain reading does not know, at its
// placed clock; its index, or -1 for none.
std::int32_t takeFullOnly(MusicReader& r, std::uint32_t line, const FullLineNotes& f) {
    MusicEvent event;
    if (f.clocks < 0 || (!fullOnlyChannelEvent(f, event) && !fullOnlyMetaEvent(f, event))) {
        return -1;
    }
    event.clock = static_cast<std::int32_t>(std::min<std::int64_t>(f.clocks, INT32_MAX));
    r.lastClock = event.clock;
    event.line = line;
    event.timeColumn = full::columns::kTime;
    event.column = columns::kKind;
    return push(r, event);
}

void takeLine(MusicReader& r, std::string_view text, const LineNotes& n,
              const FullLineNotes* full) {
    auto line = static_cast<std::uint32_t>(r.music.eventOfLine.size() + 1);
    std::int32_t index = -1;
    if (full != nullptr && full->taken && n.kind == smf::kind::kNoEvent) {
        index = takeFullOnly(r, line, *full);
    } else if (n.filter == LineFilter::eventLine && n.kind != smf::kind::kNoEvent) {
        index = takeEvent(r, line, n);
    } else if (n.filter == LineFilter::eventLine && n.tempo.outcome == TempoOutcome::sets) {
        r.music.tempoLine = line;
    }
    r.music.eventOfLine.push_back(index);
    r.music.lineText.emplace_back(index < 0 ? text : std::string_view{});
}

// The events of one kind, channel and number, each side's in clock order.
struct Group {
    std::vector<std::int32_t> old;
    std::vector<std::int32_t> now;
};

using GroupKey = std::tuple<MusicKind, int, int>;

std::map<GroupKey, Group> groupsOf(const std::vector<MusicEvent>& old,
                                   const std::vector<MusicEvent>& now) {
    std::map<GroupKey, Group> groups;
    for (std::size_t i = 0; i < old.size(); ++i) {
        groups[{old[i].kind, old[i].channel, old[i].number}].old.push_back(
            static_cast<std::int32_t>(i));
    }
    for (std::size_t i = 0; i < now.size(); ++i) {
        groups[{now[i].kind, now[i].channel, now[i].number}].now.push_back(
            static_cast<std::int32_t>(i));
    }
    return groups;
}

struct Matcher {
    const std::vector<MusicEvent>& old;
    const std::vector<MusicEvent>& now;
    MusicMatch& match;
    void pair(std::int32_t o, std::int32_t n) {
        match.newOfOld[static_cast<std::size_t>(o)] = n;
        match.oldOfNew[static_cast<std::size_t>(n)] = o;
    }
    bool oldFree(std::int32_t o) const { return match.newOfOld[static_cast<std::size_t>(o)] < 0; }
    bool newFree(std::int32_t n) const { return match.oldOfNew[static_cast<std::size_t>(n)] < 0; }
    std::int32_t oldClock(std::int32_t o) const { return old[static_cast<std::size_t>(o)].clock; }
    std::int32_t newClock(std::int32_t n) const { return now[static_cast<std::size_t>(n)].clock; }
};

// The events of a group at the same clock, in order (both sides are in
// clock order: placed clocks never run backwards).
void matchSameClock(Matcher& m, const Group& g) {
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < g.old.size() && j < g.now.size()) {
        std::int32_t a = m.oldClock(g.old[i]);
        std::int32_t b = m.newClock(g.now[j]);
        if (a == b) {
            m.pair(g.old[i++], g.now[j++]);
        } else if (a < b) {
            ++i;
        } else {
            ++j;
        }
    }
}

// The candidates for one old event: the new events left nearest to its
// clock within the window, at most kNearest on either side, so that many
// events of one key on one clock cost no more than a few pairs each.
constexpr std::size_t kNearest = 8;

using Candidate = std::tuple<std::int32_t, std::int32_t, std::int32_t>;  // distance, old, new

void addCandidates(const Matcher& m, std::int32_t o, const std::vector<std::int32_t>& now,
                   std::vector<Candidate>& pairs) {
    std::int32_t clock = m.oldClock(o);
    auto at = std::lower_bound(now.begin(), now.end(), clock,
                               [&](std::int32_t n, std::int32_t c) { return m.newClock(n) < c; });
    auto here = static_cast<std::size_t>(at - now.begin());
    for (std::size_t j = here; j < now.size() && j < here + kNearest; ++j) {
        std::int32_t distance = m.newClock(now[j]) - clock;
        if (distance > kMoveWindow) {
            break;
        }
        pairs.emplace_back(distance, o, now[j]);
    }
    for (std::size_t j = here; j > 0 && here - j < kNearest; --j) {
        std::int32_t distance = clock - m.newClock(now[j - 1]);
        if (distance > kMoveWindow) {
            break;
        }
        pairs.emplace_back(distance, o, now[j - 1]);
    }
}

// What the nearest pairs leave (many events of one key on one clock):
// paired in clock order, within the window.
void matchInOrder(Matcher& m, const std::vector<std::int32_t>& old,
                  const std::vector<std::int32_t>& now) {
    std::size_t j = 0;
    for (std::int32_t o : old) {
        if (!m.oldFree(o)) {
            continue;
        }
        while (j < now.size() &&
               (!m.newFree(now[j]) || m.newClock(now[j]) < m.oldClock(o) - kMoveWindow)) {
            ++j;
        }
        if (j < now.size() && m.newClock(now[j]) <= m.oldClock(o) + kMoveWindow) {
            m.pair(o, now[j++]);
        }
    }
}

// Of the events left in a group, the nearest pairs within the window,
// nearest first; then the rest in order.
void matchNearest(Matcher& m, const Group& g) {
    std::vector<std::int32_t> old;
    std::vector<std::int32_t> now;
    std::copy_if(g.old.begin(), g.old.end(), std::back_inserter(old),
                 [&](std::int32_t o) { return m.oldFree(o); });
    std::copy_if(g.now.begin(), g.now.end(), std::back_inserter(now),
                 [&](std::int32_t n) { return m.newFree(n); });
    std::vector<Candidate> pairs;
    for (std::int32_t o : old) {
        addCandidates(m, o, now, pairs);
    }
    std::sort(pairs.begin(), pairs.end());
    for (const auto& [distance, o, n] : pairs) {
        if (m.oldFree(o) && m.newFree(n)) {
            m.pair(o, n);
        }
    }
    matchInOrder(m, old, now);
}

// Whether an event left unmatched may match one of another number at its
// channel and clock: programs and pedals, whose number is their value.
bool changesNumber(MusicKind kind) {
    return kind == MusicKind::program || kind == MusicKind::pedal;
}

// Programs and pedals left at the same channel and clock: one changed.
void matchChanged(Matcher& m) {
    std::map<std::tuple<MusicKind, int, std::int32_t>, std::vector<std::int32_t>> left;
    for (std::size_t i = m.old.size(); i-- > 0;) {
        const MusicEvent& e = m.old[i];
        if (changesNumber(e.kind) && m.oldFree(static_cast<std::int32_t>(i))) {
            left[{e.kind, e.channel, e.clock}].push_back(static_cast<std::int32_t>(i));
        }
    }
    for (std::size_t i = 0; i < m.now.size(); ++i) {
        const MusicEvent& e = m.now[i];
        auto found = left.find({e.kind, e.channel, e.clock});
        if (!changesNumber(e.kind) || !m.newFree(static_cast<std::int32_t>(i)) ||
            found == left.end() || found->second.empty()) {
            continue;
        }
        m.pair(found->second.back(), static_cast<std::int32_t>(i));
        found->second.pop_back();
    }
}

}  // namespace

ListingMusic readMusic(runtime::Runtime& rt, smf::EventStore& store,
                       const ConverterSettings& settings, const std::string& name,
                       ListingRoll* roll, const std::string* bytes) {
    smf::releaseEventStore(rt, store);
    smf::initEventStore(store);
    ListingMusic music;
    auto check = std::make_unique<ListingCheck>();
    check->name = name;
    check->bytes = bytes;
    check->converter.settings = settings;
    MusicReader reader(music);
    music.code = collectListing(
        rt, store, *check, music.findings,
        [&](std::string_view line, const LineNotes& notes, const FullLineNotes* full) {
            takeLine(reader, line, notes, full);
            if (roll != nullptr) {
                takeRollLine(*roll, notes, full);  // with its curves
            }
        });
    music.tempo = check->converter.settings.tempo;
    music.meters = check->tracker.meters;
    music.keys = check->keys;
    if (roll != nullptr) {
        music.picture = finishListingRoll(*roll, store, *check);
    }
    return music;
}

MusicMatch matchMusic(const std::vector<MusicEvent>& old, const std::vector<MusicEvent>& now) {
    MusicMatch match{std::vector<std::int32_t>(old.size(), -1),
                     std::vector<std::int32_t>(now.size(), -1)};
    Matcher m{old, now, match};
    std::map<GroupKey, Group> groups = groupsOf(old, now);
    for (const auto& [key, group] : groups) {
        matchSameClock(m, group);
    }
    for (const auto& [key, group] : groups) {
        matchNearest(m, group);
    }
    matchChanged(m);
    return match;
}

}  // namespace mkmid::converter

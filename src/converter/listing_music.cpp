#include "converter/listing_music.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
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
    std::int32_t lastClock = 0;   // the placed clock of the last event line
    std::int32_t lastBytes = -1;  // the last text, sysex or meta: what a more line continues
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
    // A note on of velocity 0 ends its note without a release velocity of
    // its own, so that it is the same music as a note off of any velocity.
    if (n.kind == smf::kind::kNoteOff && sounding >= 0) {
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
    // A tempo of any track: the file plays them all, as one tempo.
    if (f.microsPerQuarter != 0 || f.trackTempo != 0) {
        event.kind = MusicKind::tempo;
        event.value = f.microsPerQuarter != 0 ? f.microsPerQuarter : f.trackTempo;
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

// A text, sysex or other meta event of the full form, on the channel of
// its track; false for none.
bool fullOnlyBytesEvent(const FullLineNotes& f, MusicEvent& event) {
    if (f.dataStatus == 0) {
        return false;
    }
    event.channel = f.dataTrack;
    if (f.dataStatus != smf::status::kMeta) {
        event.kind = MusicKind::sysex;
        event.number = f.dataStatus;
    } else if (f.metaType >= smf::meta::kText && f.metaType <= smf::meta::kCuePoint) {
        event.kind = static_cast<MusicKind>(static_cast<int>(MusicKind::text) + f.metaType -
                                            smf::meta::kText);
    } else {
        event.kind = MusicKind::meta;
        event.number = f.metaType;
    }
    return true;
}

// The bytes a more line adds to the text, sysex or meta before it.
void continueBytes(MusicReader& r, const FullLineNotes& f) {
    if (r.lastBytes >= 0) {
        r.music.bytes[static_cast<std::size_t>(r.lastBytes)] += f.data;
    }
}

// A full-form line of a kind the plain reading does not know, at its
// placed clock; its index, or -1 for none.
std::int32_t takeFullOnly(MusicReader& r, std::uint32_t line, const FullLineNotes& f) {
    MusicEvent event;
    if (f.continued) {
        continueBytes(r, f);
        return -1;
    }
    if (f.clocks < 0 || (!fullOnlyChannelEvent(f, event) && !fullOnlyMetaEvent(f, event) &&
                         !fullOnlyBytesEvent(f, event))) {
        return -1;
    }
    if (holdsBytes(event.kind)) {
        event.bytes = static_cast<std::int32_t>(r.music.bytes.size());
        r.music.bytes.push_back(f.data);
        r.lastBytes = event.bytes;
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

// Kind, channel, number, and for the kinds that hold bytes the hash of
// them where the bytes must be the same. Those match whatever track they
// stand on, as a file plays them (format 0 holds them all on its one).
using GroupKey = std::tuple<MusicKind, int, int, int>;

GroupKey keyOf(const MusicEvent& e, bool sameBytes) {
    if (holdsBytes(e.kind)) {
        return {e.kind, 0, e.number, sameBytes ? e.value : 0};
    }
    return {e.kind, e.channel, e.number, 0};
}

// FNV-1a: equal bytes give equal values, so that the matching may group
// by them; the reports compare the bytes themselves.
int hashOf(std::string_view bytes) {
    std::uint32_t hash = 2166136261U;
    for (char c : bytes) {
        hash = (hash ^ static_cast<unsigned char>(c)) * 16777619U;
    }
    return static_cast<int>(hash);
}

void hashBytes(ListingMusic& music) {
    for (MusicEvent& e : music.events) {
        if (holdsBytes(e.kind)) {
            e.value = hashOf(music.bytes[static_cast<std::size_t>(e.bytes)]);
        }
    }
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

// The groups of the first round, every event in one; or of the second,
// the texts, sysex and metas left, whatever their bytes.
std::map<GroupKey, Group> groupsOf(const Matcher& m, bool firstRound) {
    std::map<GroupKey, Group> groups;
    auto taken = [&](const MusicEvent& e, bool free) {
        return firstRound || (holdsBytes(e.kind) && free);
    };
    for (std::size_t i = 0; i < m.old.size(); ++i) {
        auto o = static_cast<std::int32_t>(i);
        if (taken(m.old[i], m.oldFree(o))) {
            groups[keyOf(m.old[i], firstRound)].old.push_back(o);
        }
    }
    for (std::size_t i = 0; i < m.now.size(); ++i) {
        auto n = static_cast<std::int32_t>(i);
        if (taken(m.now[i], m.newFree(n))) {
            groups[keyOf(m.now[i], firstRound)].now.push_back(n);
        }
    }
    return groups;
}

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

// Of the notes left at one channel and clock, each side's by key: the
// nearest keys paired first, the lower on a tie, then in line order.
void pairPitches(Matcher& m, const Group& g) {
    std::map<int, std::vector<std::int32_t>> old;  // by key, the last first
    std::map<int, std::vector<std::int32_t>> now;
    for (auto o = g.old.rbegin(); o != g.old.rend(); ++o) {
        old[m.old[static_cast<std::size_t>(*o)].number].push_back(*o);
    }
    for (auto n = g.now.rbegin(); n != g.now.rend(); ++n) {
        now[m.now[static_cast<std::size_t>(*n)].number].push_back(*n);
    }
    std::vector<std::tuple<int, int, int>> pairs;  // distance, old key, new key
    for (const auto& [a, unused] : old) {
        for (const auto& [b, unusedToo] : now) {
            pairs.emplace_back(std::abs(a - b), a, b);
        }
    }
    std::sort(pairs.begin(), pairs.end());
    for (const auto& [distance, a, b] : pairs) {
        std::vector<std::int32_t>& from = old[a];
        std::vector<std::int32_t>& to = now[b];
        for (; !from.empty() && !to.empty(); from.pop_back(), to.pop_back()) {
            m.pair(from.back(), to.back());
        }
    }
}

// Notes left at the same channel and clock: one note whose pitch changed.
void matchPitches(Matcher& m) {
    std::map<std::pair<int, std::int32_t>, Group> left;  // by channel and clock
    for (std::size_t i = 0; i < m.old.size(); ++i) {
        const MusicEvent& e = m.old[i];
        if (e.kind == MusicKind::note && m.oldFree(static_cast<std::int32_t>(i))) {
            left[{e.channel, e.clock}].old.push_back(static_cast<std::int32_t>(i));
        }
    }
    for (std::size_t i = 0; i < m.now.size(); ++i) {
        const MusicEvent& e = m.now[i];
        auto found = left.find({e.channel, e.clock});
        if (e.kind == MusicKind::note && m.newFree(static_cast<std::int32_t>(i)) &&
            found != left.end()) {
            found->second.now.push_back(static_cast<std::int32_t>(i));
        }
    }
    for (const auto& [where, group] : left) {
        pairPitches(m, group);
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
    hashBytes(music);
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
    for (bool firstRound : {true, false}) {
        std::map<GroupKey, Group> groups = groupsOf(m, firstRound);
        for (const auto& [key, group] : groups) {
            matchSameClock(m, group);
        }
        for (const auto& [key, group] : groups) {
            matchNearest(m, group);
        }
    }
    matchChanged(m);
    matchPitches(m);
    return match;
}

}  // namespace mkmid::converter

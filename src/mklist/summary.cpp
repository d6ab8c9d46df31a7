#include "mklist/summary.h"

#include <algorithm>

#include "converter/listing_format.h"
#include "mklist/placement.h"

namespace mkmid::mklist {
namespace {

namespace meta = smf::meta;
namespace status = smf::status;

constexpr auto kMaxVelocity = static_cast<std::uint8_t>(converter::ranges::kVelocity.last);
constexpr std::uint8_t kPedalDown = converter::kPedalDownValue;

constexpr std::string_view kLostNames[] = {
    "polyphonic key pressure",
    "controller",  // reported by number, see reportLosses
    "channel pressure",
    "pitch bend",
    "system exclusive",
    "system exclusive escape (F7)",
    "sequence number",
    "text event",
    "copyright notice",
    "track name",
    "instrument name",
    "lyric",
    "marker",
    "cue point",
    "program name",
    "device name",
    "MIDI channel prefix",
    "MIDI port",
    "SMPTE offset",
    "time signature",
    "key signature",
    "sequencer-specific event",
    "other meta event",
};
static_assert(std::size(kLostNames) == static_cast<std::size_t>(LostKind::count));

void count(Summary& s, LostKind kind, std::int64_t n = 1) {
    s.lost[static_cast<std::size_t>(kind)] += n;
}

LostKind metaKind(std::uint8_t type) {
    switch (type) {
        case meta::kSequenceNumber:
            return LostKind::sequenceNumber;
        case meta::kText:
            return LostKind::text;
        case meta::kCopyright:
            return LostKind::copyright;
        case meta::kTrackName:
            return LostKind::trackName;
        case meta::kInstrumentName:
            return LostKind::instrumentName;
        case meta::kLyric:
            return LostKind::lyric;
        case meta::kMarker:
            return LostKind::marker;
        case meta::kCuePoint:
            return LostKind::cuePoint;
        case meta::kProgramName:
            return LostKind::programName;
        case meta::kDeviceName:
            return LostKind::deviceName;
        case meta::kChannelPrefix:
            return LostKind::channelPrefix;
        case meta::kPortPrefix:
            return LostKind::portPrefix;
        case meta::kSmpteOffset:
            return LostKind::smpteOffset;
        case meta::kTimeSignature:
            return LostKind::timeSignature;
        case meta::kKeySignature:
            return LostKind::keySignature;
        case meta::kSequencerSpecific:
            return LostKind::sequencerSpecific;
        default:
            return LostKind::otherMeta;
    }
}

LostKind channelKind(std::uint8_t statusByte) {
    switch (smf::kindOf(statusByte)) {
        case status::kKeyPressure:
            return LostKind::keyPressure;
        case status::kControlChange:
            return LostKind::controller;
        case status::kChannelPressure:
            return LostKind::channelPressure;
        default:
            return LostKind::pitchBend;
    }
}

// Text events of the first track, the title candidates, in order.
struct TitleTexts {
    std::vector<std::string_view> texts;
    std::int64_t others = 0;  // text events of later tracks
};

// The microseconds a quarter note of a Set Tempo with its three bytes.
std::uint32_t tempoValue(const MidiEvent& e) {
    return static_cast<std::uint32_t>(static_cast<std::uint8_t>(e.data[0]) << 16 |
                                      static_cast<std::uint8_t>(e.data[1]) << 8 |
                                      static_cast<std::uint8_t>(e.data[2]));
}

// A Set Tempo: its tick and value.
struct TempoEvent {
    std::uint64_t tick = 0;
    std::uint32_t value = 0;
};

// What the first pass keeps besides the summary.
struct Gathered {
    TitleTexts titles;
    std::vector<TempoEvent> tempos;    // in track order; a few in most files
    std::vector<smf::KeyChange> keys;  // by tick, in track order
    std::uint64_t lastTick = 0;        // of the last event of the listing
    std::uint64_t endTick = 0;         // of the last End of Track
};

// The texts of a track; tracks come in order, and only those with a name
// take room.
TrackTexts& textsFor(Summary& s, std::size_t track) {
    if (s.tracks.empty() || s.tracks.back().track != track) {
        TrackTexts texts;
        texts.track = track;
        s.tracks.push_back(texts);
    }
    return s.tracks.back();
}

const TrackTexts* findTexts(const Summary& s, std::size_t track) {
    auto at = std::lower_bound(
        s.tracks.begin(), s.tracks.end(), track,
        [](const TrackTexts& texts, std::size_t wanted) { return texts.track < wanted; });
    return at != s.tracks.end() && at->track == track ? &*at : nullptr;
}

void takeName(std::int64_t& events, std::string_view& name, bool& has, std::string_view text) {
    ++events;
    if (!has) {
        name = text;
        has = true;
    }
}

void takeMeta(Summary& s, Gathered& g, const MidiEvent& e, std::size_t track) {
    TitleTexts& titles = g.titles;
    switch (e.data1) {
        case meta::kSetTempo:
            if (e.data.size() >= meta::kTempoBytes) {
                g.tempos.push_back({e.tick, tempoValue(e)});
            } else {
                count(s, LostKind::otherMeta);
            }
            break;
        case meta::kKeySignature: {
            std::int32_t sharps = 0;
            if (smf::keySignatureSharps(e.data, sharps)) {
                g.keys.push_back({static_cast<std::int64_t>(e.tick), sharps});
            }
            count(s, metaKind(e.data1));
            break;
        }
        case meta::kText:
            if (track == 0) {
                titles.texts.push_back(e.data);
            } else {
                ++titles.others;
            }
            break;
        case meta::kTrackName: {
            TrackTexts& texts = textsFor(s, track);
            takeName(s.trackNameEvents, texts.trackName, texts.hasTrackName, e.data);
            break;
        }
        case meta::kInstrumentName: {
            TrackTexts& texts = textsFor(s, track);
            takeName(s.instrumentNameEvents, texts.instrumentName, texts.hasInstrumentName, e.data);
            break;
        }
        default:
            count(s, metaKind(e.data1));
            break;
    }
}

// A channel message a listing leaves out: controllers by number, and the
// channels of controllers and pitch bends.
void takeLost(Summary& s, const MidiEvent& e, int channel) {
    std::uint8_t kind = smf::kindOf(e.status);
    if (kind == status::kControlChange) {
        ++s.controllers[e.data1];
        s.controllerChannels[e.data1].set(static_cast<std::size_t>(channel));
        return;
    }
    if (kind == status::kPitchBend) {
        s.pitchBendChannels.set(static_cast<std::size_t>(channel));
    }
    count(s, channelKind(e.status));
}

void takeChannel(Summary& s, Gathered& g, const MidiEvent& e, std::size_t track) {
    LineKind kind = lineKindOf(e);
    int channel = e.status & 0x0F;
    if (kind == LineKind::none) {
        takeLost(s, e, channel);
        return;
    }
    ++s.lineEvents;
    ++s.perChannel[static_cast<std::size_t>(channel)];
    if (s.firstTrackOf[static_cast<std::size_t>(channel)] < 0) {
        s.firstTrackOf[static_cast<std::size_t>(channel)] = static_cast<int>(track);
    }
    g.lastTick = std::max(g.lastTick, e.tick);
    if ((kind == LineKind::noteOn || kind == LineKind::noteOff) && e.data2 > kMaxVelocity) {
        ++s.cappedVelocities;
        s.cappedChannels.set(static_cast<std::size_t>(channel));
        s.highestVelocity = std::max(s.highestVelocity, e.data2);
    }
    if (kind == LineKind::sustain && e.data2 != 0 && e.data2 != kPedalDown) {
        ++s.roundedSustains;
    }
}

// The track name of the first track that can be a title: in format 0
// always (mkmid writes the first title as it), in format 1 when that track
// names no channel and the texts leave a title line free.
bool nameIsTitle(const Summary& s, const TitleTexts& titles, int format, const TrackTexts* first) {
    if (first == nullptr || !first->hasTrackName || first->trackName.empty()) {
        return false;
    }
    if (format == 0) {
        return true;
    }
    auto texts = std::count_if(titles.texts.begin(), titles.texts.end(),
                               [](std::string_view text) { return !text.empty(); });
    return std::find(s.firstTrackOf.begin(), s.firstTrackOf.end(), 0) == s.firstTrackOf.end() &&
           texts < smf::kTitleLines;
}

// The titles in the order of the prompts, the first track's name first when
// it is one. Empty texts cannot be answers (an empty answer ends the
// titles); they and the texts beyond five are left out, and so, in format
// 0, is every title but the first, which alone the file keeps.
void takeTitles(Summary& s, const TitleTexts& titles, int format) {
    std::vector<std::string_view> all;
    const TrackTexts* first = findTexts(s, 0);
    bool named = nameIsTitle(s, titles, format, first);
    if (named) {
        all.push_back(first->trackName);
        --s.trackNameEvents;  // used as the title
        s.titleFromTrackName = format == 1;
    }
    std::int64_t fromTexts = 0;
    for (std::string_view text : titles.texts) {
        if (!text.empty() && all.size() < static_cast<std::size_t>(smf::kTitleLines)) {
            all.push_back(text);
            ++fromTexts;
        }
    }
    std::int64_t dropped = static_cast<std::int64_t>(titles.texts.size()) - fromTexts;
    if (format == 0 && all.size() > 1) {
        dropped += fromTexts - (named ? 0 : 1);
    }
    count(s, LostKind::text, dropped + titles.others);
    s.titles = std::move(all);
}

// The real time of a tick (microseconds x clock.den), through the tempos
// before it.
std::int64_t timeOfTick(RealTimeClock clock, const std::vector<TempoEvent>& tempos,
                        std::uint64_t tick) {
    for (const TempoEvent& tempo : tempos) {
        if (tempo.tick > tick) {
            break;
        }
        timeAt(clock, tempo.tick);
        setTempo(clock, tempo.value);
    }
    return timeAt(clock, tick);
}

// What a track's reading passed over or where it stopped, when it did.
void takeTrackNotes(Summary& s, const MidiFile& file, const TrackCursor& c, std::size_t track) {
    const TrackChunk& chunk = file.tracks[track];
    if (!chunk.pastEnd && c.damage == Damage::none && c.strayStatus.count == 0 &&
        c.afterEnd.count == 0) {
        return;
    }
    s.trackNotes.push_back({track, chunk.pastEnd, chunk.start - smf::kChunkHead,
                            chunk.start + chunk.length, c.damage, c.damageOffset, c.strayStatus,
                            c.afterEnd});
}

}  // namespace

bool followTempo(RealTimeClock& clock, const MidiEvent& e, std::uint32_t& tempo) {
    if (e.type != EventType::meta || e.data1 != meta::kSetTempo ||
        e.data.size() < meta::kTempoBytes) {
        return false;
    }
    tempo = tempoValue(e);
    timeAt(clock, e.tick);
    setTempo(clock, tempo);
    return true;
}

std::string_view lostKindName(LostKind kind) {
    return kLostNames[static_cast<std::size_t>(kind)];
}

LineKind lineKindOf(const MidiEvent& event) {
    switch (smf::kindOf(event.status)) {
        case status::kNoteOff:
            return LineKind::noteOff;
        case status::kNoteOn:
            return LineKind::noteOn;
        case status::kProgramChange:
            return LineKind::program;
        case status::kControlChange:
            return event.data1 == smf::controller::kSustainPedal ? LineKind::sustain
                                                                 : LineKind::none;
        default:
            return LineKind::none;
    }
}

// The file's first tempo (the earliest; at equal ticks the earlier track's),
// the count of later ones, the real time of the listing's last event and
// how long the file goes on after it.
void takeTempos(Summary& s, Gathered& g, std::uint16_t division) {
    std::stable_sort(g.tempos.begin(), g.tempos.end(),
                     [](const TempoEvent& a, const TempoEvent& b) { return a.tick < b.tick; });
    if (!g.tempos.empty()) {
        s.hasTempo = true;
        s.firstTempo = g.tempos.front().value;
        s.firstTempoTick = g.tempos.front().tick;
        s.tempoChanges = static_cast<std::int64_t>(g.tempos.size()) - 1;
    }
    RealTimeClock clock = startClock(division);
    s.den = clock.den;
    s.lastTime = timeOfTick(clock, g.tempos, g.lastTick);
    if (s.lineEvents > 0 && g.endTick > g.lastTick) {
        s.tailMicros = (timeOfTick(clock, g.tempos, g.endTick) - s.lastTime) / s.den;
    }
}

// The key signatures in time order; at one tick the last track's wins, as
// the events come in the merge of the tracks.
void takeKeys(Summary& s, Gathered& g) {
    std::stable_sort(
        g.keys.begin(), g.keys.end(),
        [](const smf::KeyChange& a, const smf::KeyChange& b) { return a.clock < b.clock; });
    for (const smf::KeyChange& key : g.keys) {
        smf::addKey(s.keys, key.clock, key.sharps);
    }
}

void summarise(const MidiFile& file, Summary& s) {
    s = Summary{};
    s.firstTrackOf.fill(-1);
    Gathered g;
    s.shapes.resize(file.tracks.size());
    // Track by track: no order across the tracks is needed here.
    for (std::size_t track = 0; track < file.tracks.size(); ++track) {
        TrackCursor cursor = openTrack(file, track);
        TrackShape& shape = s.shapes[track];
        for (MidiEvent e = nextEvent(cursor); e.type != EventType::end; e = nextEvent(cursor)) {
            if (e.type == EventType::channel) {
                takeChannel(s, g, e, track);
                shape.channels.set(e.status & 0x0F);
            } else if (e.type == EventType::meta) {
                takeMeta(s, g, e, track);
                shape.conductor = shape.conductor || conductorMeta(e.data1);
            } else {
                count(s, e.status == status::kSysex ? LostKind::sysex : LostKind::sysexEscape);
            }
            if (shape.homeChannel < 0 && e.type == EventType::channel) {
                shape.homeChannel = e.status & 0x0F;
            }
        }
        // A track without End of Track ends at its last event.
        shape.endTick = std::max(cursor.endTick, cursor.tick);
        g.endTick = std::max(g.endTick, cursor.endTick);
        takeTrackNotes(s, file, cursor, track);
    }
    takeTempos(s, g, file.division);
    takeKeys(s, g);
    takeTitles(s, g.titles, file.format);
}

std::vector<std::string_view> channelNames(Summary& s, int format) {
    std::vector<std::string_view> names;
    std::int64_t usedTrackNames = 0;
    std::int64_t usedInstrumentNames = 0;
    if (format == 1) {
        std::vector<std::size_t> used;  // tracks whose name is used, in channel order
        for (int channel = 0; channel < kChannels; ++channel) {
            int track = s.firstTrackOf[static_cast<std::size_t>(channel)];
            if (track < 0) {
                continue;
            }
            const TrackTexts* texts = findTexts(s, static_cast<std::size_t>(track));
            if (texts == nullptr) {
                names.emplace_back();
                continue;
            }
            names.push_back(texts->hasInstrumentName ? texts->instrumentName : texts->trackName);
            if (std::find(used.begin(), used.end(), texts->track) == used.end()) {
                used.push_back(texts->track);
                usedInstrumentNames += texts->hasInstrumentName ? 1 : 0;
                usedTrackNames += !texts->hasInstrumentName && texts->hasTrackName ? 1 : 0;
            }
        }
    }
    s.namesAsInstrumentNames = usedTrackNames;
    count(s, LostKind::trackName, s.trackNameEvents - usedTrackNames);
    count(s, LostKind::instrumentName, s.instrumentNameEvents - usedInstrumentNames);
    return names;
}

}  // namespace mkmid::mklist

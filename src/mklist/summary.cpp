#include "mklist/summary.h"

#include <algorithm>

#include "converter/listing_format.h"
#include "mklist/placement.h"

namespace mkmid::mklist {
namespace {

constexpr auto kMaxVelocity = static_cast<std::uint8_t>(converter::ranges::kVelocity.last);
constexpr std::uint8_t kPedalDown = 127;

constexpr std::string_view kLostNames[] = {
    "polyphonic key pressure",
    "controller other than the sustain pedal",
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
        case 0x00:
            return LostKind::sequenceNumber;
        case 0x01:
            return LostKind::text;
        case 0x02:
            return LostKind::copyright;
        case 0x03:
            return LostKind::trackName;
        case 0x04:
            return LostKind::instrumentName;
        case 0x05:
            return LostKind::lyric;
        case 0x06:
            return LostKind::marker;
        case 0x07:
            return LostKind::cuePoint;
        case 0x08:
            return LostKind::programName;
        case 0x09:
            return LostKind::deviceName;
        case 0x20:
            return LostKind::channelPrefix;
        case 0x21:
            return LostKind::portPrefix;
        case 0x54:
            return LostKind::smpteOffset;
        case 0x58:
            return LostKind::timeSignature;
        case 0x59:
            return LostKind::keySignature;
        case 0x7F:
            return LostKind::sequencerSpecific;
        default:
            return LostKind::otherMeta;
    }
}

LostKind channelKind(std::uint8_t status) {
    switch (status & 0xF0) {
        case 0xA0:
            return LostKind::keyPressure;
        case 0xB0:
            return LostKind::controller;
        case 0xD0:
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
    std::vector<TempoEvent> tempos;  // in track order; a few in most files
    std::uint64_t lastTick = 0;      // of the last event of the listing
};

void takeMeta(Summary& s, Gathered& g, const MidiEvent& e, std::size_t track) {
    TrackTexts& texts = s.tracks[track];
    TitleTexts& titles = g.titles;
    switch (e.data1) {
        case kSetTempo:
            if (e.data.size() >= 3) {
                g.tempos.push_back({e.tick, tempoValue(e)});
            } else {
                count(s, LostKind::otherMeta);
            }
            break;
        case kTextMeta:
            if (track == 0) {
                titles.texts.push_back(e.data);
            } else {
                ++titles.others;
            }
            break;
        case kTrackNameMeta:
            ++s.trackNameEvents;
            if (!texts.hasTrackName) {
                texts.trackName = e.data;
                texts.hasTrackName = true;
            }
            break;
        case kInstrumentNameMeta:
            ++s.instrumentNameEvents;
            if (!texts.hasInstrumentName) {
                texts.instrumentName = e.data;
                texts.hasInstrumentName = true;
            }
            break;
        default:
            count(s, metaKind(e.data1));
            break;
    }
}

void takeChannel(Summary& s, Gathered& g, const MidiEvent& e, std::size_t track) {
    LineKind kind = lineKindOf(e);
    if (kind == LineKind::none) {
        count(s, channelKind(e.status));
        return;
    }
    int channel = e.status & 0x0F;
    ++s.lineEvents;
    ++s.perChannel[static_cast<std::size_t>(channel)];
    if (s.firstTrackOf[static_cast<std::size_t>(channel)] < 0) {
        s.firstTrackOf[static_cast<std::size_t>(channel)] = static_cast<int>(track);
    }
    g.lastTick = std::max(g.lastTick, e.tick);
    if ((kind == LineKind::noteOn || kind == LineKind::noteOff) && e.data2 > kMaxVelocity) {
        ++s.cappedVelocities;
    }
    if (kind == LineKind::sustain && e.data2 != 0 && e.data2 != kPedalDown) {
        ++s.roundedSustains;
    }
}

// The titles in the order of the prompts: in format 0 the track name first.
// Empty texts cannot be answers (an empty answer ends the titles); they and
// the texts beyond five are left out, and so, in format 0, is every title
// but the first, which alone the file keeps.
void takeTitles(Summary& s, const TitleTexts& titles, int format) {
    std::vector<std::string_view> all;
    bool named = format == 0 && !s.tracks.empty() && s.tracks[0].hasTrackName &&
                 !s.tracks[0].trackName.empty();
    if (named) {
        all.push_back(s.tracks[0].trackName);
        --s.trackNameEvents;  // used as the title
    }
    std::int64_t fromTexts = 0;
    for (std::string_view text : titles.texts) {
        if (!text.empty() && all.size() < static_cast<std::size_t>(kMaxTitles)) {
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

}  // namespace

bool followTempo(RealTimeClock& clock, const MidiEvent& e, std::uint32_t& tempo) {
    if (e.type != EventType::meta || e.data1 != kSetTempo || e.data.size() < 3) {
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
    switch (event.status & 0xF0) {
        case 0x80:
            return LineKind::noteOff;
        case 0x90:
            return LineKind::noteOn;
        case 0xC0:
            return LineKind::program;
        case 0xB0:
            return event.data1 == converter::kSustainController ? LineKind::sustain
                                                                : LineKind::none;
        default:
            return LineKind::none;
    }
}

// The file's first tempo (the earliest; at equal ticks the earlier track's),
// the count of later ones, and the real time of the listing's last event.
void takeTempos(Summary& s, Gathered& g, std::uint16_t division) {
    std::stable_sort(g.tempos.begin(), g.tempos.end(),
                     [](const TempoEvent& a, const TempoEvent& b) { return a.tick < b.tick; });
    if (!g.tempos.empty()) {
        s.hasTempo = true;
        s.firstTempo = g.tempos.front().value;
        s.tempoChanges = static_cast<std::int64_t>(g.tempos.size()) - 1;
    }
    RealTimeClock clock = startClock(division);
    s.den = clock.den;
    for (const TempoEvent& tempo : g.tempos) {
        if (tempo.tick > g.lastTick) {
            break;
        }
        timeAt(clock, tempo.tick);
        setTempo(clock, tempo.value);
    }
    s.lastTime = timeAt(clock, g.lastTick);
}

void summarise(const MidiFile& file, Summary& s, std::vector<TrackCursor>& endedTracks) {
    s = Summary{};
    s.tracks.assign(file.tracks.size(), TrackTexts{});
    s.firstTrackOf.fill(-1);
    Gathered g;
    endedTracks.clear();
    // Track by track: no order across the tracks is needed here.
    for (std::size_t track = 0; track < file.tracks.size(); ++track) {
        TrackCursor cursor = openTrack(file, track);
        for (MidiEvent e = nextEvent(cursor); e.type != EventType::end; e = nextEvent(cursor)) {
            if (e.type == EventType::channel) {
                takeChannel(s, g, e, track);
            } else if (e.type == EventType::meta) {
                takeMeta(s, g, e, track);
            } else {
                count(s, e.status == 0xF0 ? LostKind::sysex : LostKind::sysexEscape);
            }
        }
        endedTracks.push_back(cursor);
    }
    takeTempos(s, g, file.division);
    takeTitles(s, g.titles, file.format);
}

std::vector<std::string_view> channelNames(Summary& s, int format) {
    std::vector<std::string_view> names;
    std::int64_t usedTrackNames = 0;
    std::int64_t usedInstrumentNames = 0;
    if (format == 1) {
        std::vector<bool> used(s.tracks.size(), false);
        for (int channel = 0; channel < kChannels; ++channel) {
            int track = s.firstTrackOf[static_cast<std::size_t>(channel)];
            if (track < 0) {
                continue;
            }
            const TrackTexts& texts = s.tracks[static_cast<std::size_t>(track)];
            names.push_back(texts.hasInstrumentName ? texts.instrumentName : texts.trackName);
            if (!used[static_cast<std::size_t>(track)]) {
                used[static_cast<std::size_t>(track)] = true;
                usedInstrumentNames += texts.hasInstrumentName ? 1 : 0;
                usedTrackNames += !texts.hasInstrumentName && texts.hasTrackName ? 1 : 0;
            }
        }
    }
    count(s, LostKind::trackName, s.trackNameEvents - usedTrackNames);
    count(s, LostKind::instrumentName, s.instrumentNameEvents - usedInstrumentNames);
    return names;
}

}  // namespace mkmid::mklist

/*
 * Replays a file's placed events into a roll builder and returns the finished picture. placeEvents
 * drives the work: events with a listing line go through keyAt and then takeEvent, while other
 * channel events go to takeCurve. Track names and reports are added once the events are in, then
 * the roll is finished and each store's dropped records are taken off.
 */
#include "mklist/file_roll.h"

#include <algorithm>
#include <memory>

#include "converter/listing_format.h"
#include "converter/note_tracker.h"
#include "mklist/event_lines.h"
#include "smf/event_store.h"
#include "smf/smf_format.h"

namespace mkmid::mklist {
namespace {

constexpr int kListingVelocity = converter::ranges::kVelocity.last;

void takeEvent(roll::RollBuilder& b, int format, const MidiEvent& e, LineKind kind,
               std::int32_t clock) {
    int channel = (e.status & 0x0F) + 1;
    // The second field is the record store: the channel's own in format 1, otherwise store 1 for
    // all channels.
    roll::At at{channel, format == 1 ? channel : 1, clock};
    switch (kind) {
        case LineKind::noteOn:
            roll::noteOn(b, at, e.data1, std::min<int>(e.data2, kListingVelocity));
            break;
        case LineKind::noteOff:
            roll::noteOff(b, at, e.data1);
            break;
        case LineKind::program:
            // Program bytes count from 0 and the roll from 1, so byte 0 becomes program 1.
            roll::programChange(b, at, e.data1 + 1);
            break;
        default:
            roll::pedal(b, at, e.data2 >= smf::controller::kPedalDownFrom);
            break;
    }
}

// A control change or bend that a listing has no line for: the picture
// draws volume, expression, pan, modulation and the bend as curves.
void takeCurve(roll::RollBuilder& b, const MidiEvent& e, std::int32_t clock) {
    int channel = (e.status & 0x0F) + 1;
    roll::At at{channel, channel, clock};
    std::uint8_t kind = smf::kindOf(e.status);
    if (kind == smf::status::kControlChange) {
        roll::controlChange(b, at, e.data1, e.data2);
    } else if (kind == smf::status::kPitchBend) {
        // data1 holds the low seven bits and data2 the high seven: 0 and 64 make 8192 before the
        // centre is subtracted.
        roll::pitchBend(b, at, (e.data1 | (e.data2 << 7)) - smf::kPitchBendCentre);
    }
}

// The key in force from an event's clock on, where it changed: a key
// signature counts from the first event at or after it.
void keyAt(smf::KeyMap& keys, std::int32_t clock, std::int32_t sharps) {
    // An empty map counts as 0 sharps, so a file that opens without sharps or flats adds no entry.
    std::int32_t current = keys.changes.empty() ? 0 : keys.changes.back().sharps;
    if (sharps != current) {
        smf::addKey(keys, clock, sharps);
    }
}

// Names are packed, one per channel in use, so `next` moves on only at such a channel. With
// channels 0 and 9 in use, names[1] lands in trackNames[10].
void nameTracks(roll::Roll& picture, const RollSource& s) {
    std::size_t next = 0;
    for (int c = 0; c < smf::kChannelStores && next < s.names.size(); ++c) {
        if (s.summary.firstTrackOf[static_cast<std::size_t>(c)] >= 0) {
            picture.trackNames[static_cast<std::size_t>(c + 1)] = s.names[next++];
        }
    }
}

}  // namespace

roll::Roll rollOfFile(const RollSource& s, Reports& reports) {
    auto b = std::make_unique<roll::RollBuilder>();
    placeEvents(
        s.file, s.summary, s.placement, reports,
        [&](const MidiEvent& e, LineKind kind, std::int32_t clock, std::int32_t sharps) {
            keyAt(b->roll.keys, clock, sharps);
            takeEvent(*b, s.format, e, kind, clock);
        },
        [&](const MidiEvent& e, std::int32_t clock) { takeCurve(*b, e, clock); });
    roll::Roll& picture = b->roll;
    nameTracks(picture, s);
    reportDrops(reports, s.summary, s.format);
    // Copied only after placeEvents and reportDrops, which both add to these lines; a report made
    // later would be absent from the picture.
    for (const std::string& line : reports.lines) {
        picture.findings.push_back({roll::kNoClock, line});
    }
    roll::finishRoll(*b);
    for (int store = 1; store <= smf::kChannelStores; ++store) {
        roll::dropOldest(picture, store,
                         smf::droppedOf(b->records[static_cast<std::size_t>(store)]));
    }
    picture.source = s.song;
    picture.tempo = s.placement.tempo;
    picture.barAndBeat = converter::barAndBeat;
    // `picture` is a reference into the builder, so without the move the whole roll would be
    // copied.
    return std::move(picture);
}

}  // namespace mkmid::mklist

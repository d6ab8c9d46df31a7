#pragma once
// The reader of a Standard MIDI File held whole in memory: the header, the
// track chunks, and each track's events one after the other. Nothing is
// copied: texts are views into the file's bytes. A damaged track is read up
// to the damage, which is recorded with its byte offset.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace mkmid::mklist {

/// Why a file is not read at all.
enum class FileFault {
    none,
    notMidi,   // neither an MThd chunk nor a RIFF RMID file holding one
    format2,   // independent sequences
    noTracks,  // no MTrk chunk
};

/// What stops a track early.
enum class Damage {
    none,
    endsInsideEvent,  // the track's bytes end inside an event
    chunkPastEnd,     // the chunk's length reaches past the end of the file
    noEndOfTrack,     // the track ends without End of Track
    dataForStatus,    // a data byte where a status byte is needed
    statusForData,    // a status byte where a data byte is needed
    longNumber,       // a variable-length number of more than four bytes
    unknownStatus,    // a status byte no track may hold (F1..F6, F8..FE)
};

/// One track chunk: where its events lie in the file.
struct TrackChunk {
    std::size_t start = 0;  // offset of its first event
    std::size_t end = 0;    // offset just past its last byte in the file
    Damage damage = Damage::none;
    std::size_t damageOffset = 0;  // the chunk header's offset for chunkPastEnd
};

struct MidiFile {
    std::string_view bytes;
    std::size_t base = 0;  // offset of MThd (beyond a RIFF header)
    int format = 0;
    int declaredTracks = 0;
    std::uint16_t division = 0;  // ticks per quarter, or SMPTE frames and ticks
    std::vector<TrackChunk> tracks;
};

/// Reads the header and finds the track chunks.
[[nodiscard]] FileFault openMidiFile(std::string_view bytes, MidiFile& file);

/// What an event is.
enum class EventType : std::uint8_t { channel, meta, sysex, end };

struct MidiEvent {
    std::uint64_t tick = 0;  // absolute, in the file's own ticks
    EventType type = EventType::end;
    std::uint8_t status = 0;  // the channel message's status, F0/F7, or FF
    std::uint8_t data1 = 0;   // channel messages; the meta type for meta events
    std::uint8_t data2 = 0;
    std::string_view data;  // the bytes of a meta or system-exclusive event
};

/// A position in one track.
struct TrackCursor {
    const MidiFile* file = nullptr;
    std::size_t pos = 0;
    std::size_t end = 0;
    std::uint64_t tick = 0;
    std::uint8_t runningStatus = 0;
    bool done = false;
    Damage damage = Damage::none;
    std::size_t damageOffset = 0;
};

/// A cursor at the first event of a track.
TrackCursor openTrack(const MidiFile& file, std::size_t index);

/// nextEvent for every event, with every check.
MidiEvent nextEventInGeneral(TrackCursor& cursor);

// The common event read without the checks of the general path: a one-byte
// delta and a channel message whose bytes all lie inside the track. False,
// with the cursor unmoved, for any other event.
inline bool readPlainChannelMessage(TrackCursor& c, MidiEvent& event) {
    constexpr std::size_t kLongest = 4;  // delta, status, two data bytes
    if (c.end - c.pos < kLongest) {
        return false;
    }
    const auto* p = reinterpret_cast<const std::uint8_t*>(c.file->bytes.data()) + c.pos;
    std::uint8_t delta = p[0];
    std::uint8_t status = p[1];
    std::size_t at = 2;
    if (status & 0x80) {
        if (status >= 0xF0) {
            return false;
        }
    } else {
        status = c.runningStatus;
        at = 1;
    }
    int high = status & 0xF0;
    bool two = high != 0xC0 && high != 0xD0;
    if ((delta & 0x80) || status == 0 || (p[at] & 0x80) || (two && (p[at + 1] & 0x80))) {
        return false;
    }
    c.runningStatus = status;
    c.tick += delta;
    event.tick = c.tick;
    event.type = EventType::channel;
    event.status = status;
    event.data1 = p[at];
    event.data2 = two ? p[at + 1] : 0;
    c.pos += at + (two ? 2 : 1);
    return true;
}

/// The next event of the track; EventType::end once the track is over (after
/// End of Track, at the end of its bytes, or at damage, which the cursor
/// then names).
inline MidiEvent nextEvent(TrackCursor& cursor) {
    MidiEvent event;
    if (!cursor.done && readPlainChannelMessage(cursor, event)) {
        return event;
    }
    return nextEventInGeneral(cursor);
}

}  // namespace mkmid::mklist

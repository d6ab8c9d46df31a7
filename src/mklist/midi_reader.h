#pragma once
// The reader of a Standard MIDI File held whole in memory: the header, the
// track chunks, and each track's events one after the other. Nothing is
// copied: texts are views into the file's bytes. What the reader can pass
// over it skips and counts (stray system messages, bytes after the last
// chunk, a chunk length that reaches past the end, events after End of
// Track); a track whose bytes cannot be read on is read up to the damage,
// which is recorded with its byte offset.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "smf/smf_format.h"

namespace mkmid::mklist {

/// Why a file is not read at all.
enum class FileFault {
    none,
    notMidi,   // neither an MThd chunk nor a RIFF RMID file holding one
    noTracks,  // no MTrk chunk
};

/// The bytes checkMidiStart needs to decide on a plain Standard MIDI File
/// and on a RIFF file whose "data" chunk comes first (34): the RIFF header,
/// the data chunk's head, and the MThd chunk.
inline constexpr std::size_t kMidiStartBytes =
    smf::kRiffHead + smf::kChunkHead + smf::kChunkHead + smf::kHeaderLength;

/// Whether the first bytes of a file (its first kMidiStartBytes, or the
/// whole file when it is shorter) can begin a MIDI file: notMidi when they
/// cannot, so that a loader can refuse the file before it reads the rest;
/// none when they can, or when a RIFF file's "data" chunk lies beyond them.
/// openMidiFile checks the whole file again.
[[nodiscard]] FileFault checkMidiStart(std::string_view firstBytes);

/// What stops a track early.
enum class Damage {
    none,
    endsInsideEvent,  // the track's bytes end inside an event
    noEndOfTrack,     // the track ends without End of Track
    dataForStatus,    // a data byte where a status byte is needed
    statusForData,    // a status byte where a data byte is needed
    longNumber,       // a variable-length number of more than four bytes
};

/// One track chunk: where its events lie in the file. A chunk whose length
/// reaches past the end of the file ends where the next MTrk chunk begins,
/// or at the end.
struct TrackChunk {
    std::size_t start = 0;     // offset of its first event
    std::uint32_t length = 0;  // its bytes in the file
    bool pastEnd = false;      // its length reaches past the end of the file
};

/// Something skipped: where the first of its kind lies, and how many.
struct Skipped {
    std::size_t first = 0;
    std::size_t count = 0;
};

/// What the reading of the chunks passed over or mended.
struct FileNotes {
    Skipped trailing;          // bytes after the last chunk
    Skipped runawayChunks;     // other chunks whose length reaches past the end
    std::size_t riffEnd = 0;   // a RIFF "data" chunk shorter than the file inside ends here
    std::size_t riffRead = 0;  // ... and the file inside is read up to here
};

struct MidiFile {
    std::string_view bytes;
    std::size_t base = 0;  // offset of MThd (beyond a RIFF header)
    int declaredFormat = 0;
    int format = 0;  // as read: format 2 is read as format 1, its sequences in turn
    int declaredTracks = 0;
    std::uint16_t division = 0;  // ticks per quarter, or SMPTE frames and ticks
    std::vector<TrackChunk> tracks;
    std::vector<std::uint64_t> sequenceStarts;  // format 2: each track's first tick
    FileNotes notes;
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

/// Where a cursor is: in the track's events, in events after its End of
/// Track (read through the general path, which counts them), or done.
enum class CursorState : std::uint8_t { reading, afterEnd, done };

/// A position in one track, and what its reading has skipped so far.
struct TrackCursor {
    const MidiFile* file = nullptr;
    std::size_t pos = 0;
    std::size_t end = 0;
    std::uint64_t tick = 0;
    std::uint64_t endTick = 0;  // of its (last) End of Track
    std::uint8_t runningStatus = 0;
    CursorState state = CursorState::reading;
    Damage damage = Damage::none;
    std::size_t damageOffset = 0;
    Skipped strayStatus;  // system common and real-time messages
    Skipped afterEnd;     // events after End of Track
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
        if (status >= smf::status::kSysex) {
            return false;
        }
    } else {
        status = c.runningStatus;
        at = 1;
    }
    bool two = smf::channelDataBytes(status) == 2;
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

/// The next event of the track; EventType::end once the track is over (at
/// the end of its bytes, or at damage, which the cursor then names). Events
/// after End of Track within the chunk are read and counted.
inline MidiEvent nextEvent(TrackCursor& cursor) {
    MidiEvent event;
    if (cursor.state == CursorState::reading && readPlainChannelMessage(cursor, event)) {
        return event;
    }
    return nextEventInGeneral(cursor);
}

}  // namespace mkmid::mklist

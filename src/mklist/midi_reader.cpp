#include "mklist/midi_reader.h"

#include <algorithm>

namespace mkmid::mklist {
namespace {

using smf::kChunkHead;
namespace status = smf::status;

std::uint8_t byteAt(std::string_view bytes, std::size_t at) {
    return static_cast<std::uint8_t>(bytes[at]);
}

std::uint32_t bigEndian(std::string_view bytes, std::size_t at, int n) {
    std::uint32_t v = 0;
    for (int i = 0; i < n; ++i) {
        v = v << 8 | byteAt(bytes, at + static_cast<std::size_t>(i));
    }
    return v;
}

std::uint32_t littleEndian32(std::string_view bytes, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) {
        v = v << 8 | byteAt(bytes, at + static_cast<std::size_t>(i));
    }
    return v;
}

bool tagAt(std::string_view bytes, std::size_t at, std::string_view tag) {
    return at + tag.size() <= bytes.size() && bytes.substr(at, tag.size()) == tag;
}

void note(Skipped& skipped, std::size_t at, std::size_t count = 1) {
    if (skipped.count == 0) {
        skipped.first = at;
    }
    skipped.count += count;
}

// The offset of the "data" chunk's bytes in a RIFF RMID file, and their end
// (cut at the end of the file); false when there is none.
bool findRiffData(std::string_view bytes, std::size_t& start, std::size_t& end) {
    if (!tagAt(bytes, 0, smf::kRiffTag) || !tagAt(bytes, 8, smf::kRmidTag)) {
        return false;
    }
    std::size_t pos = smf::kRiffHead;
    while (pos + kChunkHead <= bytes.size()) {
        std::size_t length = littleEndian32(bytes, pos + 4);
        start = pos + kChunkHead;
        if (tagAt(bytes, pos, smf::kRiffDataTag)) {
            end = start + std::min(length, bytes.size() - start);
            return true;
        }
        if (length > bytes.size() - start) {
            return false;
        }
        pos = start + length + (length & 1);  // chunks are padded to even lengths
    }
    return false;
}

// Where the chunks of the MIDI file at `pos` end when their own lengths are
// followed through the whole file: a "data" chunk shorter than the file it
// holds is read to there.
std::size_t chunksEnd(std::string_view bytes, std::size_t pos) {
    while (pos + kChunkHead <= bytes.size() &&
           (tagAt(bytes, pos, smf::kHeaderTag) || tagAt(bytes, pos, smf::kTrackTag))) {
        std::size_t length = bigEndian(bytes, pos + 4, 4);
        if (length > bytes.size() - pos - kChunkHead) {
            break;
        }
        pos += kChunkHead + length;
    }
    return pos;
}

// The region of the file that holds the MIDI file, its header at file.base;
// empty when there is none.
std::string_view midiRegion(std::string_view bytes, MidiFile& file) {
    if (tagAt(bytes, 0, smf::kHeaderTag)) {
        return bytes;
    }
    std::size_t end = 0;
    if (!findRiffData(bytes, file.base, end)) {
        return {};
    }
    std::size_t read = chunksEnd(bytes, file.base);
    if (read > end) {
        file.notes.riffEnd = end;
        file.notes.riffRead = read;
        end = read;
    }
    return bytes.substr(0, end);
}

// The offset of the next MTrk tag from `from` on; the region's end if none.
std::size_t nextTrackTag(std::string_view region, std::size_t from) {
    std::size_t at = region.find(smf::kTrackTag, from);
    return at == std::string_view::npos ? region.size() : at;
}

// Every MTrk chunk behind the header; other chunks are passed over. A chunk
// whose length reaches past the end ends at the next MTrk tag.
void findTracks(std::string_view region, std::size_t pos, MidiFile& file) {
    while (pos + kChunkHead <= region.size()) {
        std::size_t length = bigEndian(region, pos + 4, 4);
        std::size_t start = pos + kChunkHead;
        bool pastEnd = length > region.size() - start;
        std::size_t end = pastEnd ? nextTrackTag(region, start) : start + length;
        if (tagAt(region, pos, smf::kTrackTag)) {
            file.tracks.push_back({start, static_cast<std::uint32_t>(end - start), pastEnd});
        } else if (pastEnd && end == region.size()) {
            break;  // no track behind it: its bytes are trailing bytes
        } else if (pastEnd) {
            note(file.notes.runawayChunks, pos);
        }
        pos = end;
    }
    if (pos < region.size()) {
        note(file.notes.trailing, pos, region.size() - pos);
    }
}

void stopTrack(TrackCursor& c, Damage damage, std::size_t offset) {
    c.state = CursorState::done;
    c.damage = damage;
    c.damageOffset = offset;
}

// A variable-length number; false (and the track stopped) when it runs past
// the track or takes more than four bytes.
bool readVarLen(TrackCursor& c, std::uint32_t& value) {
    std::string_view bytes = c.file->bytes;
    std::size_t start = c.pos;
    value = 0;
    for (int i = 0; i < smf::kMaxVarLenBytes; ++i) {
        if (c.pos >= c.end) {
            stopTrack(c, Damage::endsInsideEvent, start);
            return false;
        }
        std::uint8_t b = byteAt(bytes, c.pos++);
        value = value << 7 | (b & 0x7F);
        if ((b & 0x80) == 0) {
            return true;
        }
    }
    stopTrack(c, Damage::longNumber, start);
    return false;
}

// `length` bytes of data from the cursor on; false when the track ends first.
bool readData(TrackCursor& c, std::uint32_t length, std::size_t eventStart, MidiEvent& event) {
    if (length > c.end - c.pos) {
        stopTrack(c, Damage::endsInsideEvent, eventStart);
        return false;
    }
    event.data = c.file->bytes.substr(c.pos, length);
    c.pos += length;
    return true;
}

// The data bytes of a channel message whose status has been read.
bool readChannelData(TrackCursor& c, std::size_t eventStart, MidiEvent& event) {
    int count = smf::channelDataBytes(event.status);
    std::uint8_t values[2] = {0, 0};
    for (int i = 0; i < count; ++i) {
        if (c.pos >= c.end) {
            stopTrack(c, Damage::endsInsideEvent, eventStart);
            return false;
        }
        values[i] = byteAt(c.file->bytes, c.pos);
        if (values[i] & 0x80) {
            stopTrack(c, Damage::statusForData, c.pos);
            return false;
        }
        ++c.pos;
    }
    event.type = EventType::channel;
    event.data1 = values[0];
    event.data2 = values[1];
    return true;
}

bool readMetaOrSysex(TrackCursor& c, std::size_t eventStart, MidiEvent& event) {
    if (event.status == status::kMeta) {
        if (c.pos >= c.end) {
            stopTrack(c, Damage::endsInsideEvent, eventStart);
            return false;
        }
        event.data1 = byteAt(c.file->bytes, c.pos++);
    }
    std::uint32_t length = 0;
    if (!readVarLen(c, length) || !readData(c, length, eventStart, event)) {
        return false;
    }
    event.type = event.status == status::kMeta ? EventType::meta : EventType::sysex;
    return true;
}

// The status of the event at the cursor: its own status byte, or the
// running status before a data byte. 0 when there is none.
std::uint8_t takeStatus(TrackCursor& c) {
    std::uint8_t b = byteAt(c.file->bytes, c.pos);
    if ((b & 0x80) == 0) {
        return c.runningStatus;
    }
    ++c.pos;
    if (b < status::kSysex) {
        c.runningStatus = b;
    }
    return b;
}

bool isDataByte(const TrackCursor& c, std::size_t at) {
    return at < c.end && (byteAt(c.file->bytes, at) & 0x80) == 0;
}

// A system common or real-time message, which a track may not hold, passed
// over with the data bytes of its kind. A real-time byte leaves running
// status as it was and the events go on behind it; after a system common
// message the data bytes up to the next status byte are passed over too,
// but for the last, which is the next event's delta time.
void skipSystemMessage(TrackCursor& c, std::uint8_t statusByte, std::size_t at) {
    note(c.strayStatus, at);
    for (int i = 0; i < smf::systemDataBytes(statusByte) && isDataByte(c, c.pos); ++i) {
        ++c.pos;
    }
    if (statusByte >= status::kFirstRealTime) {
        return;
    }
    c.runningStatus = 0;
    std::size_t next = c.pos;
    while (isDataByte(c, next)) {
        ++next;
    }
    c.pos = next > c.pos && next < c.end ? next - 1 : next;
}

bool allZero(std::string_view bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](char b) { return b == 0; });
}

// End of Track: the track is over unless its chunk holds more than zeros,
// which are then read as events after it.
void endTrack(TrackCursor& c) {
    c.endTick = c.tick;
    if (!allZero(c.file->bytes.substr(c.pos, c.end - c.pos))) {
        c.state = CursorState::afterEnd;
        c.runningStatus = 0;
        return;
    }
    c.state = CursorState::done;
}

// One event from the cursor on; false when there is none there: the track
// ended, was damaged, or a system message was passed over.
bool readEvent(TrackCursor& c, MidiEvent& event) {
    std::size_t eventStart = c.pos;
    std::uint32_t delta = 0;
    if (!readVarLen(c, delta)) {
        return false;
    }
    if (c.pos >= c.end) {
        stopTrack(c, Damage::endsInsideEvent, eventStart);
        return false;
    }
    std::size_t statusAt = c.pos;
    event.status = takeStatus(c);
    c.tick += delta;
    event.tick = c.tick;
    if (event.status == 0) {
        stopTrack(c, Damage::dataForStatus, statusAt);
        return false;
    }
    if (event.status < status::kSysex) {
        return readChannelData(c, eventStart, event);
    }
    if (event.status == status::kSysex || event.status == status::kSysexEnd ||
        event.status == status::kMeta) {
        return readMetaOrSysex(c, eventStart, event);
    }
    skipSystemMessage(c, event.status, statusAt);
    return false;
}

// The tick at which a track's sequence ends: its End of Track, or its last
// event when that lies later.
std::uint64_t sequenceLength(const MidiFile& file, std::size_t index) {
    TrackCursor c = openTrack(file, index);
    std::uint64_t last = 0;
    for (MidiEvent e = nextEvent(c); e.type != EventType::end; e = nextEvent(c)) {
        last = e.tick;
    }
    return std::max(last, c.endTick);
}

// Format 2: each sequence begins where the one before it ends.
void placeSequences(MidiFile& file) {
    std::uint64_t start = 0;
    for (std::size_t i = 0; i < file.tracks.size(); ++i) {
        file.sequenceStarts.push_back(start);
        start = std::max(start, sequenceLength(file, i));  // the cursor began at start
    }
}

}  // namespace

FileFault checkMidiStart(std::string_view first) {
    std::size_t base = 0;
    std::size_t end = 0;
    if (!tagAt(first, 0, smf::kHeaderTag)) {
        if (first.size() < kMidiStartBytes || !tagAt(first, 0, smf::kRiffTag) ||
            !tagAt(first, 8, smf::kRmidTag)) {
            return FileFault::notMidi;
        }
        if (!findRiffData(first, base, end) || base + smf::kHeaderTag.size() > first.size()) {
            return FileFault::none;  // the data chunk lies further on
        }
        if (!tagAt(first, base, smf::kHeaderTag)) {
            return FileFault::notMidi;
        }
    }
    if (base + kChunkHead + smf::kHeaderLength > first.size()) {
        return first.size() < kMidiStartBytes ? FileFault::notMidi : FileFault::none;
    }
    std::uint32_t length = bigEndian(first, base + 4, 4);
    int format = static_cast<int>(bigEndian(first, base + 8, 2));
    auto division = static_cast<std::uint16_t>(bigEndian(first, base + 12, 2));
    bool smpte = (division & 0x8000) != 0;
    bool bad =
        length < smf::kHeaderLength || format > 2 || (division & (smpte ? 0x00FF : 0x7FFF)) == 0;
    return bad ? FileFault::notMidi : FileFault::none;
}

FileFault openMidiFile(std::string_view bytes, MidiFile& file) {
    file = MidiFile{};
    file.bytes = bytes;
    std::string_view region = midiRegion(bytes, file);
    std::size_t at = file.base;
    if (region.empty() || checkMidiStart(region.substr(at)) != FileFault::none ||
        at + kChunkHead + smf::kHeaderLength > region.size()) {
        return FileFault::notMidi;
    }
    std::size_t headerLength = bigEndian(region, at + 4, 4);
    if (headerLength > region.size() - at - kChunkHead) {
        return FileFault::notMidi;
    }
    file.declaredFormat = static_cast<int>(bigEndian(region, at + 8, 2));
    file.format = std::min(file.declaredFormat, 1);
    file.declaredTracks = static_cast<int>(bigEndian(region, at + 10, 2));
    file.division = static_cast<std::uint16_t>(bigEndian(region, at + 12, 2));
    file.bytes = region;
    findTracks(region, at + kChunkHead + headerLength, file);
    if (file.declaredFormat == 2) {
        placeSequences(file);
    }
    return file.tracks.empty() ? FileFault::noTracks : FileFault::none;
}

TrackCursor openTrack(const MidiFile& file, std::size_t index) {
    const TrackChunk& chunk = file.tracks[index];
    TrackCursor c;
    c.file = &file;
    c.pos = chunk.start;
    c.end = chunk.start + chunk.length;
    if (!file.sequenceStarts.empty()) {
        c.tick = file.sequenceStarts[index];
    }
    return c;
}

MidiEvent nextEventInGeneral(TrackCursor& c) {
    for (;;) {
        if (c.state == CursorState::done) {
            return MidiEvent{};
        }
        if (c.pos >= c.end) {
            if (c.state == CursorState::reading) {
                stopTrack(c, Damage::noEndOfTrack, c.end);
            }
            c.state = CursorState::done;
            return MidiEvent{};
        }
        std::size_t eventStart = c.pos;
        MidiEvent event;
        if (!readEvent(c, event)) {
            continue;
        }
        if (event.type == EventType::meta && event.data1 == smf::meta::kEndOfTrack) {
            endTrack(c);
            continue;
        }
        if (c.state == CursorState::afterEnd) {
            note(c.afterEnd, eventStart);
        }
        return event;
    }
}

}  // namespace mkmid::mklist

#include "mklist/midi_reader.h"

#include <algorithm>

namespace mkmid::mklist {
namespace {

constexpr std::size_t kChunkHead = 8;  // a chunk's tag and its 4-byte length
constexpr std::size_t kHeaderLength = 6;
constexpr std::uint8_t kMeta = 0xFF;
constexpr std::uint8_t kSysex = 0xF0;
constexpr std::uint8_t kEscape = 0xF7;
constexpr std::uint8_t kEndOfTrack = 0x2F;
constexpr int kMaxVarLenBytes = 4;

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

// The Standard MIDI File inside a RIFF RMID file: the bytes of its "data"
// chunk, cut at the end of the file. Empty when there is none.
std::string_view riffData(std::string_view bytes, std::size_t& base) {
    constexpr std::size_t kRiffHead = 12;  // "RIFF", its size, "RMID"
    if (!tagAt(bytes, 0, "RIFF") || !tagAt(bytes, 8, "RMID")) {
        return {};
    }
    std::size_t pos = kRiffHead;
    while (pos + kChunkHead <= bytes.size()) {
        std::size_t length = littleEndian32(bytes, pos + 4);
        std::size_t start = pos + kChunkHead;
        if (tagAt(bytes, pos, "data")) {
            base = start;
            return bytes.substr(0, start + std::min(length, bytes.size() - start));
        }
        if (length > bytes.size() - start) {
            return {};
        }
        pos = start + length + (length & 1);  // chunks are padded to even lengths
    }
    return {};
}

// Every MTrk chunk behind the header; other chunks are passed over. A chunk
// whose length reaches past the end is read to the end and is the last.
void findTracks(std::string_view region, std::size_t pos, MidiFile& file) {
    while (pos + kChunkHead <= region.size()) {
        std::size_t length = bigEndian(region, pos + 4, 4);
        std::size_t start = pos + kChunkHead;
        bool pastEnd = length > region.size() - start;
        std::size_t end = pastEnd ? region.size() : start + length;
        if (tagAt(region, pos, "MTrk")) {
            TrackChunk chunk{start, end};
            if (pastEnd) {
                chunk.damage = Damage::chunkPastEnd;
                chunk.damageOffset = pos;
            }
            file.tracks.push_back(chunk);
        }
        if (pastEnd) {
            return;
        }
        pos = end;
    }
}

void stopTrack(TrackCursor& c, Damage damage, std::size_t offset) {
    c.done = true;
    if (c.damage == Damage::none) {  // a damaged chunk keeps its own report
        c.damage = damage;
        c.damageOffset = offset;
    }
}

// A variable-length number; false (and the track stopped) when it runs past
// the track or takes more than four bytes.
bool readVarLen(TrackCursor& c, std::uint32_t& value) {
    std::string_view bytes = c.file->bytes;
    std::size_t start = c.pos;
    value = 0;
    for (int i = 0; i < kMaxVarLenBytes; ++i) {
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
    int high = event.status & 0xF0;
    int count = high == 0xC0 || high == 0xD0 ? 1 : 2;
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
    if (event.status == kMeta) {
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
    event.type = event.status == kMeta ? EventType::meta : EventType::sysex;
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
    if (b < kSysex) {
        c.runningStatus = b;
    }
    return b;
}

}  // namespace

FileFault openMidiFile(std::string_view bytes, MidiFile& file) {
    file = MidiFile{};
    file.bytes = bytes;
    std::string_view region = bytes;
    if (!tagAt(bytes, 0, "MThd")) {
        region = riffData(bytes, file.base);
        if (!tagAt(region, file.base, "MThd")) {
            return FileFault::notMidi;
        }
    }
    std::size_t at = file.base;
    if (at + kChunkHead + kHeaderLength > region.size()) {
        return FileFault::notMidi;
    }
    std::size_t headerLength = bigEndian(region, at + 4, 4);
    if (headerLength < kHeaderLength || headerLength > region.size() - at - kChunkHead) {
        return FileFault::notMidi;
    }
    file.format = static_cast<int>(bigEndian(region, at + 8, 2));
    file.declaredTracks = static_cast<int>(bigEndian(region, at + 10, 2));
    file.division = static_cast<std::uint16_t>(bigEndian(region, at + 12, 2));
    bool smpte = (file.division & 0x8000) != 0;
    if (file.format > 2 || (file.division & (smpte ? 0x00FF : 0x7FFF)) == 0) {
        return FileFault::notMidi;
    }
    if (file.format == 2) {
        return FileFault::format2;
    }
    findTracks(region, at + kChunkHead + headerLength, file);
    file.bytes = region;
    return file.tracks.empty() ? FileFault::noTracks : FileFault::none;
}

TrackCursor openTrack(const MidiFile& file, std::size_t index) {
    const TrackChunk& chunk = file.tracks[index];
    TrackCursor c;
    c.file = &file;
    c.pos = chunk.start;
    c.end = chunk.end;
    c.damage = chunk.damage;
    c.damageOffset = chunk.damageOffset;
    return c;
}

MidiEvent nextEventInGeneral(TrackCursor& c) {
    MidiEvent event;
    if (c.done) {
        return event;
    }
    if (c.pos >= c.end) {
        stopTrack(c, Damage::noEndOfTrack, c.end);
        return event;
    }
    std::size_t eventStart = c.pos;
    std::uint32_t delta = 0;
    if (!readVarLen(c, delta)) {
        return event;
    }
    if (c.pos >= c.end) {
        stopTrack(c, Damage::endsInsideEvent, eventStart);
        return event;
    }
    std::size_t statusAt = c.pos;
    event.status = takeStatus(c);
    c.tick += delta;
    event.tick = c.tick;
    bool read = false;
    if (event.status == 0) {
        stopTrack(c, Damage::dataForStatus, statusAt);
    } else if (event.status < kSysex) {
        read = readChannelData(c, eventStart, event);
    } else if (event.status == kSysex || event.status == kEscape || event.status == kMeta) {
        read = readMetaOrSysex(c, eventStart, event);
    } else {
        stopTrack(c, Damage::unknownStatus, statusAt);
    }
    if (!read) {
        return MidiEvent{};
    }
    if (event.type == EventType::meta && event.data1 == kEndOfTrack) {
        c.done = true;
        return MidiEvent{};
    }
    return event;
}

}  // namespace mkmid::mklist

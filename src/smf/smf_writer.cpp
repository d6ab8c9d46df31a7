#include "smf/smf_writer.h"

namespace mkmid::smf {
namespace {

// Stores a byte at a position already counted (a patch); positions beyond the
// buffer were dropped when they were counted and stay dropped.
void placeAt(SmfWriter& w, std::int32_t position, std::uint8_t b) {
    if (position >= 1 && position <= kOutBufferSize) {
        w.outBuffer[position - 1] = b;
    }
}

void clearRunningStatus(SmfWriter& w) {
    w.runningChannel = -1;
    w.runningKind = kind::kNoEvent;
}

void writeSysexIdentifier(SmfWriter& w, std::int16_t data1, std::int16_t data2) {
    // A nonzero data2 selects the three-byte form: data1 0x20 with data2 0x29 gives 00 20 29,
    // while data1 0x41 with data2 0 gives the single byte 41.
    if (data2 != 0) {
        putByte(w, 0x00);
        putByte(w, static_cast<std::uint8_t>(data1));
        putByte(w, static_cast<std::uint8_t>(data2));
    } else {
        putByte(w, static_cast<std::uint8_t>(data1));
    }
}

}  // namespace

void putByte(SmfWriter& w, std::uint8_t b) {
    // The position is counted after the byte is stored: a store through a
    // byte pointer may reach any object, so counting first would make the
    // compiler read the position again for every byte.
    std::int32_t at = w.bufferPos;
    if (at >= kOutBufferSize) {
        w.bufferPos = at + 1;
        w.resultCode = WriteResult::bufferOverflow;
        return;
    }
    w.outBuffer[at] = b;
    w.bufferPos = at + 1;
}

void putText(SmfWriter& w, std::string_view s) {
    for (char c : s) {
        putByte(w, static_cast<std::uint8_t>(c));
    }
}

void putWord(SmfWriter& w, std::uint16_t v) {
    putFixed(w, v, 2);
}

void putFixed(SmfWriter& w, std::uint32_t v, int n) {
    for (int i = n - 1; i >= 0; --i) {
        putByte(w, static_cast<std::uint8_t>(v >> (8 * i)));
    }
}

std::array<std::uint8_t, 4> packVarLen(std::uint32_t v) {
    std::array<std::uint8_t, 4> bytes{};
    // Seven bits a byte from the end, with the top bit set on all but the last: 480 is 3 x 128 +
    // 96, so the result is 80 80 83 60.
    bytes[3] = static_cast<std::uint8_t>(v % 128);
    for (int i = 2; i >= 0; --i) {
        v /= 128;
        bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v % 128 + 128);
    }
    return bytes;
}

void putVarLen(SmfWriter& w, std::uint32_t v) {
    if (v < 0x80) {
        putByte(w, static_cast<std::uint8_t>(v));  // most delta times: one byte
        return;
    }
    std::array<std::uint8_t, 4> bytes = packVarLen(v);
    // Leading 80 bytes are left out; the last byte always goes out. Walking
    // all four bytes lets the compiler keep them in a register.
    bool leading = true;
    // An 80 byte is dropped only before the first other byte: 480 goes out as 83 60, but 16384 as
    // 81 80 00, with its inner 80 kept.
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        leading = leading && i < 3 && bytes[i] == 0x80;
        if (!leading) {
            putByte(w, bytes[i]);
        }
    }
}

void putDeltaTime(SmfWriter& w, std::int32_t t) {
    // The absolute time is converted before the subtraction, so the rounding of one event does not
    // add to the next.
    std::int32_t tick = w.timeUnit == TimeUnit::ticks ? t : tickOf(t, w.microsPerTick);
    // Times within a store never decrease, so a delta is never negative. If
    // one ever did, the event goes out at the previous event's tick (delta 0)
    // rather than as a huge delta, and later events keep their own ticks.
    if (tick < w.lastTick) {
        tick = w.lastTick;
    }
    putVarLen(w, static_cast<std::uint32_t>(tick - w.lastTick));
    w.lastTick = tick;
}

void writeChannelMessage(SmfWriter& w, std::int32_t time, std::uint8_t eventKind,
                         std::int16_t channel, std::int16_t data1, std::int16_t data2) {
    putDeltaTime(w, time);
    // Mapped before the comparison, so that channel bytes 255 and 0 share one running status.
    channel = playedChannel(channel);
    if (channel != w.runningChannel || eventKind != w.runningKind) {
        putByte(w, static_cast<std::uint8_t>(kEventKinds[eventKind].status + channel));
        w.runningChannel = channel;
        w.runningKind = eventKind;
    }
    // The length includes the status byte: 2 means data1 alone, 3 means both data bytes.
    int length = kEventKinds[eventKind].length;
    if (length > 1) {
        putByte(w, static_cast<std::uint8_t>(data1));
    }
    if (length > 2) {
        putByte(w, static_cast<std::uint8_t>(data2));
    }
}

void writeSysex(SmfWriter& w, StoreReader& reader, std::int32_t time, std::int16_t data1,
                std::int16_t data2) {
    putDeltaTime(w, time);
    putByte(w, status::kSysex);
    std::int32_t mark = w.bufferPos;
    putFixed(w, 0, 4);
    writeSysexIdentifier(w, data1, data2);
    for (std::int16_t v = nextSysexByte(reader); v >= 0; v = nextSysexByte(reader)) {
        putByte(w, static_cast<std::uint8_t>(v));
    }
    putByte(w, status::kSysexEnd);
    // Always four bytes, so the patch never moves what follows.
    std::array<std::uint8_t, 4> length =
        packVarLen(static_cast<std::uint32_t>(w.bufferPos - mark - 4));
    // The count covers the identifier, the stream and the closing F7: one identifier byte and
    // three stream bytes give 5, patched in as 80 80 80 05.
    for (int i = 0; i < 4; ++i) {
        placeAt(w, mark + 1 + i, length[static_cast<std::size_t>(i)]);
    }
    clearRunningStatus(w);
}

void writeMeta(SmfWriter& w, std::int32_t time, std::uint8_t type, std::uint32_t length) {
    // Running status is left as it is. The track's leading meta events come before
    // writeTrackEvents clears it; a meta event put between channel messages would need its own
    // clearing.
    putDeltaTime(w, time);
    putByte(w, status::kMeta);
    putByte(w, type);
    putVarLen(w, length);
}

void writeTempo(SmfWriter& w, std::int32_t time) {
    writeMeta(w, time, meta::kSetTempo, meta::kTempoBytes);
    putFixed(w, static_cast<std::uint32_t>(w.microsPerQuarter),
             static_cast<int>(meta::kTempoBytes));
}

void writeTextEvent(SmfWriter& w, std::uint8_t type, std::string_view s) {
    writeMeta(w, 0, type, static_cast<std::uint32_t>(s.size()));
    putText(w, s);
}

void endTrack(SmfWriter& w, std::int32_t time) {
    writeMeta(w, time, meta::kEndOfTrack, 0);
    std::int32_t end = w.bufferPos;
    // Stepping back to trackStart makes putFixed overwrite the placeholder. The length leaves out
    // its own four bytes, so a track of just 00 FF 2F 00 gets 4.
    w.bufferPos = w.trackStart;
    putFixed(w, static_cast<std::uint32_t>(end - w.trackStart - 4), 4);
    w.bufferPos = end;
}

void writeHeaderChunk(SmfWriter& w, const EventStore& store) {
    putText(w, kHeaderTag);
    putFixed(w, kHeaderLength, 4);
    putWord(w, static_cast<std::uint16_t>(w.format));
    if (w.format == 1) {
        w.trackCount = static_cast<std::int16_t>(store.channelCount + 1);
    }
    putWord(w, static_cast<std::uint16_t>(w.trackCount));
    putWord(w, static_cast<std::uint16_t>(w.division));
}

void beginTrack(SmfWriter& w, const EventStore& store, int n) {
    putText(w, kTrackTag);
    w.trackStart = static_cast<std::int16_t>(w.bufferPos);
    putFixed(w, 0, 4);
    // Outside format 1 there is no conductor track, so this track carries the title and tempo
    // itself.
    if (w.format != 1) {
        if (!store.titleLines[1].empty()) {
            writeTextEvent(w, meta::kTrackName, store.titleLines[1]);
        }
        writeTempo(w, 0);
    } else if (n >= 2 && !store.trackNames[static_cast<std::size_t>(n - 1)].empty()) {
        writeTextEvent(w, meta::kInstrumentName, store.trackNames[static_cast<std::size_t>(n - 1)]);
    }
}

void writeTrackEvents(SmfWriter& w, StoreReader& reader) {
    clearRunningStatus(w);
    ChannelEvent event;
    while (readNextEvent(reader, event)) {
        w.currentTime = event.time;
        if (isChannelKind(event.kind)) {
            writeChannelMessage(w, event.time, event.kind, event.channel, event.data1, event.data2);
        } else if (event.kind == kind::kSysex) {
            writeSysex(w, reader, event.time, event.data1, event.data2);
        }
        // Tested after the record, so one may end past the cap. The 121 bytes above it hold a
        // channel message and the End of Track; a long system-exclusive message can still
        // overflow.
        if (reader.endFlag || w.bufferPos > kTrackCap) {
            break;
        }
    }
}

void writeConductorTrack(SmfWriter& w, const EventStore& store) {
    beginTrack(w, store, 1);
    for (int i = 1; i <= kTitleLines; ++i) {
        if (!store.titleLines[static_cast<std::size_t>(i)].empty()) {
            writeTextEvent(w, meta::kText, store.titleLines[static_cast<std::size_t>(i)]);
        }
    }
    writeTempo(w, 0);
    endTrack(w, w.latestTime);
}

void writeChannelTrack(SmfWriter& w, const EventStore& store, int storeNumber) {
    // Deltas count from the track's start, so the last tick of the previous track must not carry
    // over.
    w.lastTick = 0;
    StoreReader reader = openStore(store, storeNumber);
    beginTrack(w, store, storeNumber + 1);
    writeTrackEvents(w, reader);
    // A store without records, or whose last records were skipped, ends at
    // the time of the last record read, in this track or an earlier one.
    endTrack(w, w.currentTime);
}

}  // namespace mkmid::smf

#pragma once
// The Standard MIDI File encoder: turns the event store into the header chunk
// and the track chunks, byte by byte, in the output buffer. Lengths are not
// computed in advance but patched in place once a chunk or message is done.
// The encoder knows nothing of files: file output (midi_file.h) drives the
// tracks and passes the buffer on after each.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "smf/event_store.h"
#include "smf/smf_format.h"

namespace mkmid::smf {

inline constexpr std::int32_t kOutBufferSize = 65521;
/// A track takes no more records once the buffer holds more than this.
inline constexpr std::int32_t kTrackCap = 65400;

/// The length of one tick in microseconds at a tempo (quarter notes per
/// minute, at least 1): (60000000 div tempo) div 96. 5208 at tempo 120.
inline constexpr std::int32_t microsPerTickFor(std::int32_t tempo) {
    return 60000000 / tempo / kDivision;
}

/// The tick of a time in units of 10 microseconds: time x 10 div
/// microsPerTick, with a 64-bit product so that long listings at slow tempos
/// stay correct.
inline constexpr std::int32_t tickOf(std::int32_t time, std::int32_t microsPerTick) {
    return static_cast<std::int32_t>(std::int64_t{time} * 10 / microsPerTick);
}

/// What the times of the stored events count: units of 10 microseconds,
/// turned into ticks at the file's tempo, or ticks already (the exact grid).
enum class TimeUnit : std::uint8_t {
    tenMicroseconds,
    ticks,
};

/// The Set Tempo value of a file: for times in ticks, 60000000 / tempo
/// rounded to the nearest microsecond (500000 at 120); else 96 ticks of
/// microsPerTickFor (499968 at 120).
inline constexpr std::int32_t microsPerQuarterFor(std::int32_t tempo, TimeUnit unit) {
    constexpr std::int32_t kMicrosPerMinute = 60000000;
    if (unit == TimeUnit::ticks) {
        return (kMicrosPerMinute + tempo / 2) / tempo;
    }
    return kDivision * microsPerTickFor(tempo);
}

/// The outcome of writing a file. The encoder sets bufferOverflow, file
/// output fileNotWritten; the last one set stands.
enum class WriteResult : std::int16_t {
    written = 0,
    fileNotWritten = 1,  // the file could not be created, or a block write failed
    bufferOverflow = 2,  // a track did not fit the output buffer
};

struct SmfWriter {
    // The output buffer: positions 1..65521 are outBuffer[0..65520];
    // bufferPos is the position of the last byte placed.
    std::uint8_t* outBuffer = nullptr;
    std::int32_t bufferPos = 0;
    WriteResult resultCode = WriteResult::written;
    // Writer parameters.
    std::int16_t format = 0;
    std::int16_t tempo = 120;
    std::int16_t division = kDivision;
    std::int16_t trackCount = 1;
    std::int32_t microsPerTick = 0;
    std::int32_t microsPerQuarter = 0;
    TimeUnit timeUnit = TimeUnit::tenMicroseconds;  // of the stored times
    std::int32_t latestTime = 0;
    // Track state.
    std::int16_t trackStart = 0;
    std::int32_t lastTick = 0;
    std::int16_t runningChannel = -1;
    std::uint8_t runningKind = kind::kNoEvent;
    std::int32_t currentTime = 0;
};

/// Places one byte; beyond the buffer's end the byte is dropped and the
/// result becomes bufferOverflow, while bufferPos keeps counting.
void putByte(SmfWriter& w, std::uint8_t b);
/// The characters of s, without a length.
void putText(SmfWriter& w, std::string_view s);
/// A 16-bit value, high byte first.
void putWord(SmfWriter& w, std::uint16_t v);
/// The low n (1..4) bytes of v, most significant first.
void putFixed(SmfWriter& w, std::uint32_t v, int n);
/// The four bytes of a variable-length quantity, leading 80 bytes included.
std::array<std::uint8_t, 4> packVarLen(std::uint32_t v);
/// The shortest variable-length quantity of v (its low 28 bits).
void putVarLen(SmfWriter& w, std::uint32_t v);
/// The delta time from the previous event of the track to time t (in the
/// writer's time unit).
void putDeltaTime(SmfWriter& w, std::int32_t t);

/// The channel (0..15) a channel message is written on: a channel byte
/// above 15 is written as channel 0.
inline constexpr std::int16_t playedChannel(std::int16_t channel) {
    return channel > 15 ? 0 : channel;
}

/// A channel message, with its status byte unless running status applies.
void writeChannelMessage(SmfWriter& w, std::int32_t time, std::uint8_t eventKind,
                         std::int16_t channel, std::int16_t data1, std::int16_t data2);
/// A system-exclusive event from the head record just read and its stream.
/// The program's listing path stores no system-exclusive records; the store
/// and the encoder carry them for every producer of records.
void writeSysex(SmfWriter& w, StoreReader& reader, std::int32_t time, std::int16_t data1,
                std::int16_t data2);
/// A meta event's delta time, FF, type and length; the caller adds the data.
void writeMeta(SmfWriter& w, std::int32_t time, std::uint8_t type, std::uint32_t length);
/// Set Tempo with the low three bytes of microsPerQuarter.
void writeTempo(SmfWriter& w, std::int32_t time);
/// A text meta event at delta 0.
void writeTextEvent(SmfWriter& w, std::uint8_t type, std::string_view s);
/// End of Track at `time`, then the track's length patched into its header.
void endTrack(SmfWriter& w, std::int32_t time);

/// The MThd chunk; for format 1 the track count is the stores in use + 1.
void writeHeaderChunk(SmfWriter& w, const EventStore& store);
/// The MTrk tag, a length placeholder and the track's leading meta events.
void beginTrack(SmfWriter& w, const EventStore& store, int n);
/// The records the reader has left, up to the track cap.
void writeTrackEvents(SmfWriter& w, StoreReader& reader);
/// The first track of a format 1 file: titles, tempo, End of Track.
void writeConductorTrack(SmfWriter& w, const EventStore& store);
/// The track of one channel store, its events from the oldest record on.
void writeChannelTrack(SmfWriter& w, const EventStore& store, int storeNumber);

}  // namespace mkmid::smf

#pragma once
// The Standard MIDI File encoder: turns the event store into the header chunk
// and the track chunks, byte by byte, in the output buffer. Lengths are not
// computed in advance but patched in place once a chunk or message is done;
// the buffer goes to the file after every track (see midi_file.h).

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "smf/event_store.h"

namespace mkmid::runtime {
struct Runtime;
}

namespace mkmid::smf {

inline constexpr std::int32_t kOutBufferSize = 65521;
/// A track takes no more records once the buffer holds more than this.
inline constexpr std::int32_t kTrackCap = 65400;
inline constexpr std::int16_t kDivision = 96;

/// Result codes of writing a file.
namespace result {
inline constexpr std::int16_t kWritten = 0;
inline constexpr std::int16_t kFileError = 1;
inline constexpr std::int16_t kBufferOverflow = 2;
}  // namespace result

/// Meta event types.
namespace meta {
inline constexpr std::uint8_t kText = 0x01;
inline constexpr std::uint8_t kTrackName = 0x03;
inline constexpr std::uint8_t kInstrumentName = 0x04;
inline constexpr std::uint8_t kEndOfTrack = 0x2F;
inline constexpr std::uint8_t kSetTempo = 0x51;
}  // namespace meta

struct SmfWriter {
    // The output buffer: positions 1..65521 are outBuffer[0..65520];
    // bufferPos is the position of the last byte placed.
    std::uint8_t* outBuffer = nullptr;
    std::int32_t bufferPos = 0;
    std::int16_t resultCode = 0;
    // The output file.
    std::string fileName;
    bool fileOpen = false;
    int fileHandle = -1;
    // Writer parameters.
    std::int16_t format = 0;
    std::int16_t tempo = 120;
    std::int16_t division = kDivision;
    std::int16_t trackCount = 1;
    std::int32_t microsPerTick = 0;
    std::int32_t microsPerQuarter = 0;
    std::int32_t latestTime = 0;
    // Track state.
    std::int16_t trackStart = 0;
    std::int32_t lastTick = 0;
    std::int16_t runningChannel = -1;
    std::uint8_t runningKind = kind::kNoEvent;
    std::int32_t currentTime = 0;
};

/// Places one byte; beyond the buffer's end the byte is dropped and the
/// result becomes 2, while bufferPos keeps counting.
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
/// The delta time from the previous event of the track to time t.
void putDeltaTime(SmfWriter& w, std::int32_t t);

/// A channel message, with its status byte unless running status applies.
void writeChannelMessage(SmfWriter& w, std::int32_t time, std::uint8_t eventKind,
                         std::int16_t channel, std::int16_t data1, std::int16_t data2);
/// A system-exclusive event from the head record just read and its stream.
void writeSysex(SmfWriter& w, EventStore& store, std::int32_t time, std::int16_t data1,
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
/// The records of the current store from readCursor on, up to the track cap.
void writeTrackEvents(SmfWriter& w, EventStore& store);
/// The first track of a format 1 file: titles, tempo, End of Track.
void writeConductorTrack(runtime::Runtime& rt, SmfWriter& w, const EventStore& store);
/// Every track, each flushed to the file when done.
void writeTracks(runtime::Runtime& rt, SmfWriter& w, EventStore& store);

}  // namespace mkmid::smf

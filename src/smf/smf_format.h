#pragma once
// The Standard MIDI File format as both its writer and its reader see it:
// chunk tags and sizes, the status bytes and how many data bytes each kind
// carries, the meta event types, controller numbers, and the division the
// writer uses.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace mkmid::smf {

/// Chunks: a four-letter tag, a 4-byte big-endian length, the data.
inline constexpr std::string_view kHeaderTag = "MThd";
inline constexpr std::string_view kTrackTag = "MTrk";
inline constexpr std::size_t kChunkHead = 8;
/// The header chunk's data: format, track count, division.
inline constexpr std::size_t kHeaderLength = 6;
/// A variable-length number takes at most this many bytes.
inline constexpr int kMaxVarLenBytes = 4;

/// A RIFF RMID file holds a Standard MIDI File in its "data" chunk; RIFF
/// chunks have little-endian lengths and are padded to even lengths.
inline constexpr std::string_view kRiffTag = "RIFF";
inline constexpr std::string_view kRmidTag = "RMID";
inline constexpr std::string_view kRiffDataTag = "data";
inline constexpr std::size_t kRiffHead = 12;  // "RIFF", its size, "RMID"

/// Ticks per quarter note of the files the writer makes.
inline constexpr std::int16_t kDivision = 96;

/// Status bytes.
namespace status {
inline constexpr std::uint8_t kNoteOff = 0x80;
inline constexpr std::uint8_t kNoteOn = 0x90;
inline constexpr std::uint8_t kKeyPressure = 0xA0;
inline constexpr std::uint8_t kControlChange = 0xB0;
inline constexpr std::uint8_t kProgramChange = 0xC0;
inline constexpr std::uint8_t kChannelPressure = 0xD0;
inline constexpr std::uint8_t kPitchBend = 0xE0;
inline constexpr std::uint8_t kSysex = 0xF0;
inline constexpr std::uint8_t kSysexEnd = 0xF7;  // also the escape event of a file
inline constexpr std::uint8_t kMeta = 0xFF;
/// System real-time messages (F8..FE): one byte each.
inline constexpr std::uint8_t kFirstRealTime = 0xF8;
}  // namespace status

/// The status byte's kind: its high nibble for a channel message.
inline constexpr std::uint8_t kindOf(std::uint8_t statusByte) {
    return statusByte & 0xF0;
}

/// The data bytes a channel message (80..EF) carries.
inline constexpr int channelDataBytes(std::uint8_t statusByte) {
    std::uint8_t kind = kindOf(statusByte);
    return kind == status::kProgramChange || kind == status::kChannelPressure ? 1 : 2;
}

/// The data bytes a system common or real-time message (F1..F6, F8..FE)
/// carries: MIDI time code quarter frame and song select one, song position
/// two, the others none.
inline constexpr int systemDataBytes(std::uint8_t statusByte) {
    return statusByte == 0xF2 ? 2 : statusByte == 0xF1 || statusByte == 0xF3 ? 1 : 0;
}

/// Meta event types.
namespace meta {
inline constexpr std::uint8_t kSequenceNumber = 0x00;
inline constexpr std::uint8_t kText = 0x01;
inline constexpr std::uint8_t kCopyright = 0x02;
inline constexpr std::uint8_t kTrackName = 0x03;
inline constexpr std::uint8_t kInstrumentName = 0x04;
inline constexpr std::uint8_t kLyric = 0x05;
inline constexpr std::uint8_t kMarker = 0x06;
inline constexpr std::uint8_t kCuePoint = 0x07;
inline constexpr std::uint8_t kProgramName = 0x08;
inline constexpr std::uint8_t kDeviceName = 0x09;
inline constexpr std::uint8_t kChannelPrefix = 0x20;
inline constexpr std::uint8_t kPortPrefix = 0x21;
inline constexpr std::uint8_t kEndOfTrack = 0x2F;
inline constexpr std::uint8_t kSetTempo = 0x51;
inline constexpr std::uint8_t kSmpteOffset = 0x54;
inline constexpr std::uint8_t kTimeSignature = 0x58;
inline constexpr std::uint8_t kKeySignature = 0x59;
inline constexpr std::uint8_t kSequencerSpecific = 0x7F;
/// The data bytes of a Set Tempo: microseconds a quarter note.
inline constexpr std::size_t kTempoBytes = 3;
}  // namespace meta

/// Controller numbers.
namespace controller {
inline constexpr std::uint8_t kModulation = 1;
inline constexpr std::uint8_t kVolume = 7;
inline constexpr std::uint8_t kPan = 10;
inline constexpr std::uint8_t kExpression = 11;
inline constexpr std::uint8_t kSustainPedal = 64;
/// The lowest value of a pedal controller that holds the pedal down.
inline constexpr std::uint8_t kPedalDownFrom = 64;
}  // namespace controller

/// A pitch bend's value of no bend, in the middle of its 14 bits.
inline constexpr int kPitchBendCentre = 8192;

/// MIDI channels in a file (0..15).
inline constexpr int kMidiChannels = 16;

}  // namespace mkmid::smf

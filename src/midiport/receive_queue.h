#pragma once
// The receive queue: one ring of bytes that carries the driver's values from
// the interrupt handlers (and from a send that finds bytes waiting) to the
// main line. 0..254 are stored as themselves, 255 as 0xFF 0xFF, and a value
// with a non-zero high byte (a card command reply) as 0xFF, high byte and
// 0x7F, low byte.

#include <array>
#include <cstdint>

namespace mkmid::midiport {

inline constexpr int kQueueSize = 16384;  // the ring holds at most one byte less
inline constexpr std::int16_t kQueueIndexMask = 0x3FFF;
inline constexpr std::uint8_t kQueueEscape = 0xFF;

struct ReceiveQueue {
    std::array<std::uint8_t, kQueueSize> qbuf{};
    std::int16_t qhead = 0;   // next byte to store
    std::int16_t qtail = 0;   // next byte to take
    std::int16_t qcount = 0;  // bytes stored; > 0 when the queue holds something
    bool qescape = true;      // off only while an escape sequence is stored
};

/// Empties the queue.
void qreset(ReceiveQueue& queue);
/// Stores one value; bytes that do not fit are dropped.
void qput(ReceiveQueue& queue, std::int16_t value);
/// Takes one value; -1 when the queue is empty.
std::int16_t qget(ReceiveQueue& queue);

}  // namespace mkmid::midiport

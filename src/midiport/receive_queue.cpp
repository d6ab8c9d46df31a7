/*
 * Keeps values in a byte ring: qput spreads a value over one to three bytes and qget puts it
 * together again. Both ends change qcount, so callers such as getbyte hold the interrupt off
 * around qget.
 */
#include "midiport/receive_queue.h"

namespace mkmid::midiport {
namespace {

std::int16_t advance(std::int16_t index) {
    return static_cast<std::int16_t>((index + 1) & kQueueIndexMask);
}

// Stores one byte unless the ring is full.
void storeByte(ReceiveQueue& queue, std::uint8_t byte) {
    std::int16_t next = advance(queue.qhead);
    // One slot stays free so that equal indexes can only mean empty: with the tail at 0 and the
    // head at 16383, the next index is 0 and the byte is dropped.
    if (next == queue.qtail) {
        return;
    }
    queue.qbuf[queue.qhead] = byte;
    queue.qhead = next;
    ++queue.qcount;
}

// Takes one byte without looking at the count.
std::uint8_t takeByte(ReceiveQueue& queue) {
    std::uint8_t byte = queue.qbuf[queue.qtail];
    queue.qtail = advance(queue.qtail);
    --queue.qcount;
    return byte;
}

}  // namespace

void qreset(ReceiveQueue& queue) {
    queue.qhead = 0;
    queue.qtail = 0;
    queue.qcount = 0;
    queue.qescape = true;
}

void qput(ReceiveQueue& queue, std::int16_t value) {
    std::uint8_t high = static_cast<std::uint8_t>(static_cast<std::uint16_t>(value) >> 8);
    std::uint8_t low = static_cast<std::uint8_t>(value & 0xFF);
    if (high != 0) {
        queue.qescape = false;
        storeByte(queue, kQueueEscape);
        // The mask keeps this byte from being 0xFF, which qget would read as a doubled escape, and
        // keeps the rebuilt value from turning negative.
        storeByte(queue, high & 0x7F);
        storeByte(queue, low);
        queue.qescape = true;
    } else if (low == kQueueEscape && queue.qescape) {
        queue.qescape = false;
        storeByte(queue, kQueueEscape);
        storeByte(queue, kQueueEscape);
        queue.qescape = true;
    } else {
        storeByte(queue, low);
    }
}

std::int16_t qget(ReceiveQueue& queue) {
    if (queue.qcount <= 0) {
        queue.qcount = 0;
        queue.qtail = queue.qhead;
        return -1;
    }
    std::uint8_t first = takeByte(queue);
    if (first != kQueueEscape) {
        return first;
    }
    std::uint8_t second = takeByte(queue);
    if (second == kQueueEscape) {
        return 255;
    }
    // The bytes 0xFF, 0x01, 0x05 give 1 * 256 + 5 = 261.
    return static_cast<std::int16_t>(second * 256 + takeByte(queue));
}

}  // namespace mkmid::midiport

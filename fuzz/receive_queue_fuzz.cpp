// The receive queue under a stream of puts and gets of values 0..0x7FFF.
// While the ring has room every value comes back in order, each coded in
// its bytes (a byte, FF FF for 255, FF high low above 255), and the count
// matches the bytes held. A value the full ring refuses whole changes
// nothing; one it cuts short may garble what follows until the queue has
// run empty, after which it is exact again.
//
// Input, one operation after another:
//   a byte with bit 7 clear: put the value of the next byte (0..255)
//   0x80..0xBF: put the 15-bit value of the next two bytes
//   0xC0..0xDF: put the next byte's value (count + 1) x 64 times, count = low 5 bits
//   0xE0..0xFF: get (low 5 bits + 1) values

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

#include "fuzz_support.h"
#include "midiport/receive_queue.h"

namespace mkmid::fuzz {
namespace {

constexpr int kRingBytes = midiport::kQueueSize - 1;

struct Model {
    std::deque<std::int16_t> values;
    int bytes = 0;
    bool exact = true;  // false once a value was cut short
};

int codedSize(std::int16_t value) {
    return value < 255 ? 1 : (value == 255 ? 2 : 3);
}

int heldBytes(const midiport::ReceiveQueue& q) {
    return (q.qhead - q.qtail) & midiport::kQueueIndexMask;
}

std::uint8_t byteAt(const midiport::ReceiveQueue& q, int from, int offset) {
    return q.qbuf[static_cast<std::size_t>((from + offset) & midiport::kQueueIndexMask)];
}

void checkCoding(const midiport::ReceiveQueue& q, int from, std::int16_t value) {
    bool coded;
    if (value < 255) {
        coded = byteAt(q, from, 0) == value;
    } else if (value == 255) {
        coded = byteAt(q, from, 0) == 0xFF && byteAt(q, from, 1) == 0xFF;
    } else {
        coded = byteAt(q, from, 0) == 0xFF && byteAt(q, from, 1) == (value >> 8) &&
                byteAt(q, from, 2) == (value & 0xFF);
    }
    if (!coded) {
        fail("value " + std::to_string(value) + " is not stored in its coding");
    }
}

void put(midiport::ReceiveQueue& q, Model& m, std::int16_t value) {
    int room = kRingBytes - m.bytes;
    int size = codedSize(value);
    std::int16_t head = q.qhead;
    midiport::qput(q, value);
    require(q.qescape, "escape coding left off");
    require(q.qcount <= kRingBytes, "more bytes counted than the ring holds");
    if (!m.exact) {
        return;
    }
    if (room == 0) {
        require(q.qhead == head && q.qcount == m.bytes, "a refused value changed the ring");
    } else if (room < size) {
        m.exact = false;
    } else {
        checkCoding(q, head, value);
        m.values.push_back(value);
        m.bytes += size;
        require(q.qcount == m.bytes && heldBytes(q) == m.bytes, "count after a put");
    }
}

void get(midiport::ReceiveQueue& q, Model& m) {
    std::int16_t value = midiport::qget(q);
    if (value == -1) {
        require(!m.exact || m.values.empty(), "-1 from a queue that holds values");
        require(q.qcount == 0 && q.qtail == q.qhead, "an empty queue is not realigned");
        m = Model{};
        return;
    }
    if (!m.exact) {
        return;
    }
    require(!m.values.empty(), "a value from an empty queue");
    if (value != m.values.front()) {
        fail("got " + std::to_string(value) + ", put " + std::to_string(m.values.front()));
    }
    m.bytes -= codedSize(value);
    m.values.pop_front();
    require(q.qcount == m.bytes && heldBytes(q) == m.bytes, "count after a get");
}

// Runs the operation at data[i] and returns the index of the next one.
std::size_t step(midiport::ReceiveQueue& q, Model& m, const std::uint8_t* data, std::size_t size,
                 std::size_t i) {
    std::uint8_t op = data[i++];
    std::uint8_t a = i < size ? data[i] : 0;
    std::uint8_t b = i + 1 < size ? data[i + 1] : 0;
    if (op < 0x80) {
        put(q, m, a);
        return i + 1;
    }
    if (op < 0xC0) {
        put(q, m, static_cast<std::int16_t>(((a << 8) | b) & 0x7FFF));
        return i + 2;
    }
    if (op < 0xE0) {
        for (int n = 0; n < ((op & 0x1F) + 1) * 64; ++n) {
            put(q, m, a);
        }
        return i + 1;
    }
    for (int n = 0; n <= (op & 0x1F); ++n) {
        get(q, m);
    }
    return i;
}

}  // namespace
}  // namespace mkmid::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace mkmid;
    static midiport::ReceiveQueue q;  // 16 KB; kept off the stack
    midiport::qreset(q);
    fuzz::Model m;
    for (std::size_t i = 0; i < size;) {
        i = fuzz::step(q, m, data, size, i);
    }
    while (m.exact && !m.values.empty()) {
        fuzz::get(q, m);
    }
    return 0;
}

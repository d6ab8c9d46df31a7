/*
 * Pins down how the receive queue packs values of up to nine bits into a ring of bytes and unpacks
 * them again. Values 0 to 254 take one place, 255 takes two, and 0x100 to 0x1FF take three, led by
 * 0xFF. Each test starts from qreset, drives qput and qget, and checks the values together with
 * the head, tail and count they share, on a full, an empty and a wrapped ring.
 */
#include "midiport/receive_queue.h"

#include <gtest/gtest.h>

#include <vector>

namespace mkmid::midiport {
namespace {

// Walks from tail to head without changing the queue. Equal indices end the walk at once, so a
// ring with all its cells in use would look empty here; one cell has to stay free.
std::vector<std::uint8_t> storedBytes(const ReceiveQueue& queue) {
    std::vector<std::uint8_t> bytes;
    for (int i = queue.qtail; i != queue.qhead; i = (i + 1) & kQueueIndexMask) {
        bytes.push_back(queue.qbuf[i]);
    }
    return bytes;
}

struct CodingCase {
    std::int16_t value;
    std::vector<std::uint8_t> bytes;
    std::int16_t readBack;
};

TEST(ReceiveQueue, CodesEachValueAndReadsItBack) {
    const CodingCase cases[] = {
        {0x41, {0x41}, 0x41},
        {0, {0x00}, 0},
        {254, {0xFE}, 254},
        {255, {0xFF, 0xFF}, 255},
        {0x1E2, {0xFF, 0x01, 0xE2}, 0x1E2},
        {0x1FF, {0xFF, 0x01, 0xFF}, 0x1FF},  // the low 0xFF is not doubled
        {0x100, {0xFF, 0x01, 0x00}, 0x100},
        {static_cast<std::int16_t>(0x8141), {0xFF, 0x01, 0x41}, 0x141},  // bit 15 is not kept
    };
    for (const CodingCase& c : cases) {
        SCOPED_TRACE(c.value);
        ReceiveQueue queue;
        qreset(queue);
        qput(queue, c.value);
        EXPECT_EQ(storedBytes(queue), c.bytes);
        EXPECT_EQ(queue.qcount, static_cast<std::int16_t>(c.bytes.size()));
        EXPECT_TRUE(queue.qescape);
        EXPECT_EQ(qget(queue), c.readBack);
        EXPECT_EQ(queue.qcount, 0);
    }
}

TEST(ReceiveQueue, KeepsTheOrderOfMixedValues) {
    ReceiveQueue queue;
    qreset(queue);
    const std::int16_t values[] = {0x90, 255, 0x1D0, 0x3C, 0x1FF, 255, 0};
    for (std::int16_t v : values) {
        qput(queue, v);
    }
    for (std::int16_t v : values) {
        EXPECT_EQ(qget(queue), v);
    }
    EXPECT_EQ(qget(queue), -1);
}

TEST(ReceiveQueue, EmptyQueueGivesMinusOneAndRealigns) {
    ReceiveQueue queue;
    qreset(queue);
    // The count rules, not the indices: 63 cells lie between tail and head, yet a count of -2
    // makes the queue empty, and the tail is moved up to the head.
    queue.qhead = 100;
    queue.qtail = 37;
    queue.qcount = -2;
    EXPECT_EQ(qget(queue), -1);
    EXPECT_EQ(queue.qcount, 0);
    EXPECT_EQ(queue.qtail, 100);
    EXPECT_EQ(queue.qhead, 100);
}

TEST(ReceiveQueue, HoldsAtMost16383BytesAndDropsTheRest) {
    ReceiveQueue queue;
    qreset(queue);
    for (int i = 0; i < 16383; ++i) {
        // Values below 200 take one place each, so the number of puts equals the number of bytes.
        qput(queue, static_cast<std::int16_t>(i % 200));
    }
    EXPECT_EQ(queue.qcount, 16383);
    qput(queue, 0x77);  // the 16384th: dropped
    EXPECT_EQ(queue.qcount, 16383);
    EXPECT_EQ(qget(queue), 0);
    qput(queue, 0x77);  // fits again
    EXPECT_EQ(queue.qcount, 16383);
    for (int i = 1; i < 16383; ++i) {
        ASSERT_EQ(qget(queue), i % 200) << i;
    }
    EXPECT_EQ(qget(queue), 0x77);
    EXPECT_EQ(qget(queue), -1);
}

TEST(ReceiveQueue, IndicesWrapWithoutLoss) {
    // Every third value is 255 and takes two places; the others stay below 250 and take one, so
    // three values fill four cells.
    auto valueAt = [](int i) { return static_cast<std::int16_t>(i % 3 == 0 ? 255 : i % 250); };
    ReceiveQueue queue;
    qreset(queue);
    for (int i = 0; i < 5; ++i) {
        qput(queue, valueAt(i));
    }
    for (int i = 0; i < 40000; ++i) {  // the indices go round several times
        qput(queue, valueAt(i + 5));
        ASSERT_EQ(qget(queue), valueAt(i)) << i;
        ASSERT_LT(queue.qhead, kQueueSize);
    }
    // 40005 values, 13335 of them 255, which takes two places: 53340 places,
    // three rounds of the ring and 4188 more.
    EXPECT_EQ(queue.qhead, 4188);
    EXPECT_EQ(queue.qcount, 6);  // the five values still held, one of them 255
}

TEST(ReceiveQueue, SequenceCutShortByAFullRingIsReadWithWhatFollows) {
    ReceiveQueue queue;
    qreset(queue);
    for (int i = 0; i < 16382; ++i) {
        qput(queue, 0x41);
    }
    qput(queue, 0x1E2);  // only its 0xFF fits
    EXPECT_EQ(queue.qcount, 16383);
    for (int i = 0; i < 16382; ++i) {
        ASSERT_EQ(qget(queue), 0x41);
    }
    // 0xFF, then the never-written last cell (0) and the first cell (0x41).
    EXPECT_EQ(qget(queue), 0x0041);
    // One byte was counted and the read took three: 1 - 3 = -2. The next read treats this as empty
    // and realigns.
    EXPECT_EQ(queue.qcount, -2);
    EXPECT_EQ(qget(queue), -1);
    EXPECT_EQ(queue.qcount, 0);
    EXPECT_EQ(queue.qtail, queue.qhead);
    // Both indices now stand at 16383, so this sequence lies in cells 16383, 0 and 1, across the
    // end of the ring.
    qput(queue, 0x1E2);
    EXPECT_EQ(qget(queue), 0x1E2);
}

}  // namespace
}  // namespace mkmid::midiport

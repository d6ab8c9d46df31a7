// The event store: the ring of each channel store, the selection of stores,
// and the sequential reader with its system-exclusive streams.

#include "smf/event_store.h"

#include <gtest/gtest.h>

#include <vector>

#include "smf_support.h"

namespace mkmid::smf {
namespace {

using testing::Bytes;
using testing::StoreFixture;

// The defaults are values that these tests do not store, so a field that the reader left alone can
// be told from one it filled.
struct ReadResult {
    std::int32_t time = -7;
    std::uint8_t kind = 99;
    std::int16_t channel = -7, data1 = -7, data2 = -7;
    bool end = false;
};

// The next record as the reader gives it; at the end, kind 21 and the
// previous results unchanged.
ReadResult readOne(StoreReader& reader, ReadResult previous = {}) {
    // Starting from the previous result lets a caller see that a read at the end changes nothing
    // except the kind.
    ReadResult r = previous;
    ChannelEvent event = testing::record(kind::kNoEvent, 0, 0, 0, 0);
    if (readNextEvent(reader, event)) {
        r = ReadResult{event.time, event.kind, event.channel, event.data1, event.data2};
    } else {
        r.kind = kind::kNoEvent;
    }
    // The flag is taken after both outcomes because the reader raises it together with the last
    // record, not on the following call.
    r.end = reader.endFlag;
    return r;
}

// A reader of the current store.
StoreReader readCurrent(const EventStore& store) {
    return openStore(store, store.current);
}

// Every record of the current store from its oldest, as their times.
std::vector<std::int32_t> readAllTimes(const EventStore& store) {
    std::vector<std::int32_t> times;
    StoreReader reader = readCurrent(store);
    // An empty store ends the loop through kNoEvent at the first read; a store with records ends
    // it through the end flag, after the last time has been added.
    for (ReadResult r = readOne(reader); r.kind != kind::kNoEvent; r = readOne(reader)) {
        times.push_back(r.time);
        if (r.end) {
            break;  // the last record sets the end flag in the same call
        }
    }
    return times;
}

// The stream of the system-exclusive message whose head was just read.
Bytes readStream(StoreReader& reader) {
    Bytes stream;
    // The 16-bit result keeps data bytes 0 to 255 apart from the negative value that marks the end
    // of the stream.
    for (std::int16_t v = nextSysexByte(reader); v >= 0; v = nextSysexByte(reader)) {
        stream.push_back(static_cast<std::uint8_t>(v));
        if (stream.size() > 100000) {
            break;  // a reader that never ends
        }
    }
    return stream;
}

TEST(WrapIndex, MapsIntoTheRing) {
    // The ring has 8192 slots. The negative rows matter because the C++ remainder of -1 by 8192 is
    // -1, not the 8191 that stepping back from slot 0 needs.
    const int cases[][2] = {{0, 0},    {1, 1},     {8191, 8191}, {8192, 0},
                            {8193, 1}, {-1, 8191}, {-8192, 0},   {16385, 1}};
    for (const auto& c : cases) {
        EXPECT_EQ(wrapIndex(c[0]), c[1]) << c[0];
    }
}

TEST(EventRing, KeepsTheNewest8191Records) {
    // The counts lie just below, at and above the capacity, and then after several turns of the
    // ring. With 3 * 8192 + 7 = 24583 appends, 8191 records stay and the oldest has time 16392.
    for (int appended : {1, 8190, 8191, 8192, 8191 + 5, 3 * 8192 + 7}) {
        StoreFixture f;
        f.select(1);
        for (int i = 0; i < appended; ++i) {
            f.add(kind::kNoteOn, 0, 60, 100, i);
        }
        std::vector<std::int32_t> times = readAllTimes(f.store);
        // The ring holds one record fewer than it has slots, since the slot at the write position
        // is not counted as a record.
        int kept = appended < 8191 ? appended : 8191;
        ASSERT_EQ(static_cast<int>(times.size()), kept) << appended;
        EXPECT_EQ(times.front(), appended - kept) << appended;
        EXPECT_EQ(times.back(), appended - 1) << appended;
        EXPECT_EQ(droppedCount(f.store, 1), appended - kept) << appended;
    }
}

TEST(EventRing, ReturnsTheRecordAsStored) {
    StoreFixture f;
    f.select(2);
    // Channel 200 is above the 16 MIDI channels and above 127, so the test fails if the byte is
    // masked or read as signed.
    f.add(kind::kControlChange, 200, 64, 127, 123456);
    StoreReader reader = readCurrent(f.store);
    ReadResult r = readOne(reader);
    EXPECT_EQ(r.time, 123456);
    EXPECT_EQ(r.kind, kind::kControlChange);
    EXPECT_EQ(r.channel, 200);
    EXPECT_EQ(r.data1, 64);
    EXPECT_EQ(r.data2, 127);
    EXPECT_TRUE(r.end);  // the last record sets the end flag
}

TEST(EventRing, EmptyStoreGivesNoEventAndLeavesTheResults) {
    StoreFixture f;
    f.select(4);
    StoreReader reader = readCurrent(f.store);
    // No previous result is passed, so the -7 defaults must come back untouched.
    ReadResult r = readOne(reader);
    EXPECT_EQ(r.kind, kind::kNoEvent);
    EXPECT_TRUE(r.end);
    EXPECT_EQ(r.time, -7);
    EXPECT_EQ(r.channel, -7);
    EXPECT_EQ(r.data1, -7);
    EXPECT_EQ(r.data2, -7);
}

TEST(EventRing, ReadingPastTheEndKeepsGivingNoEvent) {
    StoreFixture f;
    f.select(1);
    f.add(kind::kNoteOn, 0, 60, 100, 500);
    f.add(kind::kNoteOff, 0, 60, 0, 900);
    StoreReader reader = readCurrent(f.store);
    ReadResult first = readOne(reader);
    EXPECT_FALSE(first.end);
    ReadResult second = readOne(reader, first);
    EXPECT_TRUE(second.end);
    // Passing the second result in makes the time 900 proof that this third read wrote no fields.
    ReadResult after = readOne(reader, second);
    EXPECT_EQ(after.kind, kind::kNoEvent);
    EXPECT_EQ(after.time, 900);
    EXPECT_TRUE(after.end);
}

TEST(StoreReader, ReadsAnyStoreWithoutSelectingIt) {
    StoreFixture f;
    f.select(3);
    f.add(kind::kNoteOn, 2, 60, 100, 0);
    f.add(kind::kNoteOn, 2, 62, 100, 10);
    f.select(5);
    f.add(kind::kNoteOn, 4, 60, 100, 20);
    // Readers carry their own position and end flag, so two can be open on different stores at
    // once. Store 7 has not been selected, and opening a reader on it is still allowed.
    StoreReader third = openStore(f.store, 3);
    StoreReader never = openStore(f.store, 7);
    EXPECT_EQ(readOne(third).time, 0);
    f.add(kind::kNoteOn, 4, 64, 100, 30);  // another store changing does not disturb it
    EXPECT_EQ(readOne(third).time, 10);
    EXPECT_TRUE(third.endFlag);
    EXPECT_EQ(readOne(never).kind, kind::kNoEvent);
    EXPECT_EQ(f.store.current, 5);
    EXPECT_EQ(f.store.channelCount, 2);  // reading opens nothing
}

TEST(SelectChannel, OpensStoresAndAppendsGoToTheCurrentOne) {
    StoreFixture f;
    f.select(3);
    f.add(kind::kNoteOn, 2, 60, 100, 0);
    f.add(kind::kNoteOn, 2, 62, 100, 10);
    f.select(5);
    f.add(kind::kNoteOn, 4, 60, 100, 20);
    // Each store keeps its own write position, so the append to store 5 leaves store 3 at 2, and
    // store 3 goes on from there when it is selected again.
    EXPECT_EQ(f.store.stores[3].writePos, 2);
    EXPECT_EQ(f.store.stores[5].writePos, 1);
    f.select(3);
    f.add(kind::kNoteOn, 2, 64, 100, 30);
    EXPECT_EQ(f.store.stores[3].writePos, 3);
    f.select(3);  // selecting the current store again changes nothing
    EXPECT_EQ(f.store.stores[3].writePos, 3);
    EXPECT_EQ(f.store.stores[5].writePos, 1);
    EXPECT_EQ(f.store.channelCount, 2);
    EXPECT_TRUE(f.store.channelsInUse.test(3));
    EXPECT_TRUE(f.store.channelsInUse.test(5));
    EXPECT_EQ(f.store.channelsInUse.count(), 2u);
    EXPECT_EQ(readAllTimes(f.store), (std::vector<std::int32_t>{0, 10, 30}));
}

TEST(SelectChannel, KeepsTheOldestIndexOfAWrappedRing) {
    StoreFixture f;
    f.select(1);
    // After 8195 appends the next write goes to slot 8195 - 8192 = 3. The oldest record left is
    // number 4, in slot 4, so the slot between newest and oldest is the one that is not read.
    for (int i = 0; i < 8192 + 3; ++i) {
        f.add(kind::kNoteOn, 0, 60, 100, i);
    }
    f.select(2);
    EXPECT_EQ(f.store.stores[1].writePos, 3);
    EXPECT_EQ(f.store.stores[1].oldestPos, 4);
    // Coming back must take up the saved oldest position. Starting at slot 0 instead would give
    // record 8192 first.
    f.select(1);
    EXPECT_EQ(readAllTimes(f.store).front(), 4);
}

TEST(SelectChannel, NumberOutsideTheStoresSelectsStoreOne) {
    // The numbers lie on both sides of the valid range 1 to 16, including 0 and 17 right beside
    // it.
    for (int number : {0, -1, 17, 255, -32768}) {
        StoreFixture f;
        f.select(number);
        EXPECT_EQ(f.store.current, 1) << number;
        EXPECT_EQ(f.store.channelCount, 1) << number;
        // The store number and the channel byte are independent: the event goes to store 1 and
        // still carries channel 40.
        f.add(kind::kNoteOn, 40, 60, 100, 0);
        StoreReader reader = readCurrent(f.store);
        EXPECT_EQ(readOne(reader).channel, 40) << "the channel byte is kept";
    }
}

TEST(SelectChannel, FirstSelectionOpensItAndLaterOnesDoNotCountAgain) {
    StoreFixture f;
    f.select(1);
    f.select(16);
    f.select(1);
    f.select(16);
    EXPECT_EQ(f.store.channelCount, 2);
    // A store has no slot table until it is first selected, so store 2, between the two that were
    // opened, still holds null.
    EXPECT_NE(f.store.stores[1].slots, nullptr);
    EXPECT_NE(f.store.stores[16].slots, nullptr);
    EXPECT_EQ(f.store.stores[2].slots, nullptr);
}

// --- system-exclusive streams ---

TEST(SysexStream, EndsAtItsF7AndTheNextRecordFollows) {
    StoreFixture f;
    f.select(1);
    f.addSysex(100, 0x41, 0, Bytes{0x10, 0x42, 0x12});
    f.add(kind::kNoteOn, 0, 60, 100, 200);
    StoreReader reader = readCurrent(f.store);
    ReadResult head = readOne(reader);
    EXPECT_EQ(head.kind, kind::kSysex);
    // The first byte given to addSysex, here 0x41, travels in data1 of the head record and is not
    // part of the stream read afterwards.
    EXPECT_EQ(head.data1, 0x41);
    EXPECT_FALSE(head.end);
    EXPECT_EQ(readStream(reader), (Bytes{0x10, 0x42, 0x12}));
    ReadResult next = readOne(reader);
    EXPECT_EQ(next.kind, kind::kNoteOn);
    EXPECT_EQ(next.time, 200);
    EXPECT_TRUE(next.end);
}

TEST(SysexStream, F7AtTheStartOfTheNextRecordEndsAfterThatRecord) {
    StoreFixture f;
    f.select(1);
    Bytes ten = testing::sysexData(10);
    // A record holds ten data bytes, so ten bytes leave no room for the F7. With the head and the
    // note this takes four slots, which is the write position checked below.
    f.addSysex(0, 0x43, 0, ten);  // head, ten data bytes, a record with F7 alone
    f.add(kind::kNoteOff, 0, 60, 0, 50);
    EXPECT_EQ(f.store.stores[1].writePos, 4);
    StoreReader reader = readCurrent(f.store);
    readOne(reader);
    EXPECT_EQ(readStream(reader), ten);
    // The cursor stands at slot 3, the note: the whole record that held the F7 has been passed,
    // not just its first byte.
    EXPECT_EQ(reader.readCursor, 3);
    EXPECT_EQ(readOne(reader).kind, kind::kNoteOff);
}

TEST(SysexStream, CrossesTheEndOfTheRing) {
    StoreFixture f;
    f.select(1);
    // The notes take slots 0 to 8189, which puts the head in 8190. Ten data bytes fill slot 8191,
    // and the last two with the F7 go to slot 0, over the first note.
    for (int i = 0; i < 8190; ++i) {
        f.add(kind::kNoteOn, 0, 60, 100, i);
    }
    Bytes twelve = testing::sysexData(12);
    f.addSysex(9000, 0x7D, 0, twelve);  // head in slot 8190, data in 8191 and 0
    StoreReader reader = readCurrent(f.store);
    ReadResult r = readOne(reader);
    // Testing the end flag as well stops the loop when no head is found, so the assertion below
    // fails instead of the test hanging.
    while (r.kind != kind::kSysex && !r.end) {
        r = readOne(reader);
    }
    ASSERT_EQ(r.kind, kind::kSysex);
    EXPECT_EQ(readStream(reader), twelve);
    // The message was the last thing stored, so after its F7 the cursor has wrapped and meets the
    // write position, which is 1.
    EXPECT_EQ(reader.readCursor, f.store.stores[1].writePos);
}

TEST(SysexStream, EndOfExclusiveRecordBehindTheF7IsSkippedOnlyWithATag) {
    for (std::uint8_t tag : {1, 0}) {
        StoreFixture f;
        f.select(1);
        f.addSysex(0, 0x41, 0, Bytes{1, 2});
        // The record is built by hand and appended directly because its tag has to be set before
        // it is stored.
        ChannelEvent eox = testing::record(kind::kEndOfExclusive, 0, 0, 0, 10);
        eox.tag = tag;
        appendEvent(f.t.rt, f.store, eox);
        f.add(kind::kNoteOn, 0, 60, 100, 20);
        StoreReader reader = readCurrent(f.store);
        readOne(reader);
        readStream(reader);
        // With tag 1 the record is passed over and the note comes next; with tag 0 it is returned
        // like an ordinary record.
        std::uint8_t expected = tag != 0 ? kind::kNoteOn : kind::kEndOfExclusive;
        EXPECT_EQ(readOne(reader).kind, expected) << int{tag};
    }
}

TEST(SysexStream, UnterminatedStreamEndsAtTheLastRecord) {
    StoreFixture f;
    f.select(1);
    Bytes twenty = testing::sysexData(20);
    // Twenty bytes fill two records exactly and no F7 follows, so the write position alone can
    // stop the stream. Reading further would take in slots that hold no record of this message.
    f.addSysex(0, 0x41, 0, twenty, /*terminated=*/false);
    StoreReader reader = readCurrent(f.store);
    readOne(reader);
    EXPECT_EQ(readStream(reader), twenty);
    EXPECT_EQ(nextSysexByte(reader), -1);  // and stays ended
    EXPECT_EQ(reader.readCursor, f.store.stores[1].writePos);
    ReadResult after = readOne(reader);
    EXPECT_EQ(after.kind, kind::kNoEvent);
    EXPECT_TRUE(after.end);
}

TEST(SysexStream, HeadRecordLastInTheStoreGivesAnEmptyStream) {
    StoreFixture f;
    f.select(1);
    f.add(kind::kSysex, 0, 0x41, 0, 0);
    StoreReader reader = readCurrent(f.store);
    // The head is the last record, so the end flag is already up before any data is asked for. The
    // stream must respect it and return -1 at once.
    ReadResult head = readOne(reader);
    EXPECT_TRUE(head.end);
    EXPECT_EQ(nextSysexByte(reader), -1);
    EXPECT_EQ(reader.readCursor, f.store.stores[1].writePos);
}

TEST(SysexStream, DataBytesFillAllTenPositionsOfARecord) {
    ChannelEvent part;
    // All ten positions are written before any is read back. The values 0xA1 to 0xAA differ from
    // each other, so two positions sharing a byte would show, and all are above 127, so a signed
    // read would show too.
    for (int position = 1; position <= kSysexBytesPerRecord; ++position) {
        setSysexByte(part, position, static_cast<std::uint8_t>(0xA0 + position));
    }
    for (int position = 1; position <= kSysexBytesPerRecord; ++position) {
        EXPECT_EQ(sysexByte(part, position), 0xA0 + position);
    }
    EXPECT_EQ(part.data1, 0xA1);  // position 1 shares its byte with data1
    EXPECT_EQ(part.tag, 1);       // the head bytes are untouched
    EXPECT_EQ(part.kind, 0);
    EXPECT_EQ(part.channel, 0);
}

TEST(EventStoreMemory, EachRecordBlockIsTakenOnceAndReused) {
    StoreFixture f;
    // The slot table and one block for each range of slots.
    const int room = static_cast<int>(1 + kRingSlots / kBlockRecords);
    // The expected allocations succeed and every later one fails, so a ring that asked for more
    // memory after its first turn would run into the fault.
    f.t.os.faults = {{.call = test::Call::allocate, .nth = room + 1, .onward = true}};
    f.select(1);
    // Three full turns write each slot three times, so every block is needed and then reused.
    for (int i = 0; i < 3 * 8192; ++i) {
        f.add(kind::kNoteOn, 0, 60, 100, i);
    }
    EXPECT_EQ(f.t.os.calls(test::Call::allocate), static_cast<std::size_t>(room));
    EXPECT_EQ(readAllTimes(f.store).back(), 3 * 8192 - 1);
}

// A restarted store is empty like a new one, and its stores take their
// kept rings again when they open; a store that stays shut keeps its ring
// for later, and the release gives back both kinds.
TEST(EventStoreMemory, ARestartedStoreStartsEmptyAndTakesItsKeptRingsAgain) {
    StoreFixture f;
    f.select(1);
    f.add(kind::kNoteOn, 0, 60, 100, 1);
    f.add(kind::kNoteOn, 0, 62, 100, 2);
    f.select(3);
    f.add(kind::kNoteOn, 2, 60, 100, 7);
    // The table addresses are saved here because a restart sets slots back to null while the rings
    // are kept elsewhere in the store.
    ChannelEvent** ring1 = f.store.stores[1].slots;
    ChannelEvent** ring3 = f.store.stores[3].slots;
    f.store.titleLines[1] = "Title";
    restartEventStore(f.store);
    EXPECT_EQ(f.store.channelCount, 0);
    EXPECT_EQ(f.store.channelsInUse.count(), 0u);
    EXPECT_EQ(f.store.current, 1);
    // After a restart no store is open, although current already reads 1. A store has to be
    // selected before events are appended.
    EXPECT_EQ(f.store.live, nullptr);
    EXPECT_EQ(f.store.titleLines[1], "");
    EXPECT_EQ(f.store.stores[1].received, 0);
    f.select(3);
    EXPECT_EQ(f.store.stores[3].slots, ring3);
    EXPECT_EQ(f.store.channelCount, 1);
    f.add(kind::kNoteOn, 2, 62, 100, 40);
    // The kept ring still has memory from its earlier use, but the old record with time 7 must not
    // come back: the positions start afresh.
    EXPECT_EQ(readAllTimes(f.store), (std::vector<std::int32_t>{40}));
    EXPECT_EQ(f.store.stores[1].slots, nullptr);
    // Ring 1 has now been through two restarts without its store being opened between them. It
    // must not be lost or handed to another store.
    restartEventStore(f.store);  // store 1 still shut, store 3 kept again
    f.select(1);
    EXPECT_EQ(f.store.stores[1].slots, ring1);
    // Getting the old table back does not bring the old records back, so the store reads as empty
    // until the next append.
    EXPECT_EQ(readAllTimes(f.store), (std::vector<std::int32_t>{}));
    f.add(kind::kNoteOn, 0, 60, 100, 5);
    EXPECT_EQ(readAllTimes(f.store), (std::vector<std::int32_t>{5}));
}

}  // namespace
}  // namespace mkmid::smf

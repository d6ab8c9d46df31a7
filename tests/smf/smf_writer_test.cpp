// The encoder: variable-length quantities, delta times, channel messages with
// running status, system-exclusive events with their four-byte length, meta
// events and the patched track length.

#include "smf/smf_writer.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "smf_support.h"

namespace mkmid::smf {
namespace {

using testing::Bytes;
using testing::EncoderFixture;
using testing::hex;
using testing::StoreFixture;
using testing::toHex;

// Field order matches the parameters of StoreFixture::add, so a brace list such as {kNoteOn, 0,
// 60, 100, 0} reads as kind, channel, two data bytes, time.
struct Rec {
    std::uint8_t kind, channel, data1, data2;
    std::int32_t time;
};

// The bytes writeTrackEvents makes of store 1 holding `records`.
std::string encodeEvents(const std::vector<Rec>& records) {
    // Store and encoder are new on each call, so no running status or previous tick leaks from one
    // case into the next.
    StoreFixture f;
    f.select(1);
    for (const Rec& r : records) {
        f.add(r.kind, r.channel, r.data1, r.data2, r.time);
    }
    EncoderFixture e;
    StoreReader reader = openStore(f.store, 1);
    writeTrackEvents(e.w, reader);
    return toHex(e.bytes());
}

TEST(VarLen, ShortestFormOfTheLow28Bits) {
    struct Case {
        std::uint32_t value;
        const char* bytes;
    };
    // Seven bits go into each byte, highest group first, with the top bit set on all but the last:
    // 192 is 1 * 128 + 64, hence 81 40. 268435455 is the largest value of 28 bits; in the last row
    // bit 28 is dropped and just the 5 is left.
    const Case cases[] = {
        {0, "00"},
        {127, "7F"},
        {128, "81 00"},
        {192, "81 40"},
        {16383, "FF 7F"},
        {16384, "81 80 00"},
        {2097151, "FF FF 7F"},
        {2097152, "81 80 80 00"},
        {268435455, "FF FF FF 7F"},
        {268435456 + 5, "05"},
    };
    for (const Case& c : cases) {
        EncoderFixture e;
        putVarLen(e.w, c.value);
        EXPECT_EQ(toHex(e.bytes()), c.bytes) << c.value;
    }
}

TEST(VarLen, PackedFormKeepsAllFourBytes) {
    // The packed form has a fixed width, so short values are padded in front with 80, which adds
    // nothing when decoded: 200 is 1 * 128 + 72, giving 81 48 behind two such bytes.
    const std::pair<std::uint32_t, const char*> cases[] = {
        {5, "80 80 80 05"}, {200, "80 80 81 48"}, {268435455, "FF FF FF 7F"}};
    for (const auto& [value, bytes] : cases) {
        std::array<std::uint8_t, 4> packed = packVarLen(value);
        EXPECT_EQ(toHex(Bytes(packed.begin(), packed.end())), bytes) << value;
    }
}

TEST(FixedWidth, MostSignificantFirst) {
    EncoderFixture e;
    putWord(e.w, 0x1234);
    putFixed(e.w, 0xAABBCCDD, 4);
    // A count below four keeps the low bytes, so three bytes of AABBCCDD are BB CC DD.
    putFixed(e.w, 0xAABBCCDD, 3);
    putFixed(e.w, 0xAABBCCDD, 1);
    putText(e.w, "MTrk");
    EXPECT_EQ(toHex(e.bytes()), "12 34 AA BB CC DD BB CC DD DD 4D 54 72 6B");
}

TEST(DeltaTime, TicksFromTimesWithoutOverflow) {
    // Times above 214748364 overflow a 32-bit product of time and 10; at
    // tempo 120 a tick is 5208 microseconds.
    struct Case {
        std::int32_t time;
        std::int32_t tick;
        const char* delta;
    };
    // A time unit is ten microseconds: 50000 * 10 / 5208 is 96, rounded down. Each delta is the
    // distance from the row above, so the order of the rows matters: 412343 - 96 = 412247, written
    // 99 94 57.
    const Case cases[] = {
        {0, 0, "00"},
        {50000, 96, "60"},
        {214748364, 412343, "99 94 57"},
        {214748365, 412343, "00"},
        {300000000, 576036, "89 FE 6D"},
        {2147483647, 4123432, "81 D8 C2 04"},
    };
    EncoderFixture e;
    // The ticks in the table were worked out for this tempo and mean nothing at another one.
    ASSERT_EQ(e.w.microsPerTick, 5208);
    for (const Case& c : cases) {
        // Rewinding the buffer leaves just this row's delta in bytes(), while lastTick carries
        // over from the row before.
        e.w.bufferPos = 0;
        putDeltaTime(e.w, c.time);
        EXPECT_EQ(toHex(e.bytes()), c.delta) << c.time;
        EXPECT_EQ(e.w.lastTick, c.tick) << c.time;
    }
}

TEST(DeltaTime, EarlierTimeThanThePreviousGoesOutAtDeltaZero) {
    EncoderFixture e;
    putDeltaTime(e.w, 100000);  // tick 192
    putDeltaTime(e.w, 50000);   // tick 96: written at the previous tick
    putDeltaTime(e.w, 150000);  // tick 288: 96 after the previous event
    // The late event must leave the previous tick at 192. Had it fallen back to 96, the last delta
    // would be 192 (81 40) instead of 96 (60).
    EXPECT_EQ(toHex(e.bytes()), "81 40 00 60");
}

TEST(ChannelMessages, StatusBytesAndRunningStatus) {
    using namespace kind;
    struct Case {
        const char* what;
        std::vector<Rec> records;
        const char* bytes;
    };
    // All times are 0, so each message starts with delta 00 and only the status handling differs.
    // A channel above 15 becomes 0 and is not cut to its low four bits: 20 would otherwise give
    // 94. The 99 in the one-data-byte rows must not appear in the output.
    const Case cases[] = {
        {"same kind and channel: running status",
         {{kNoteOn, 0, 60, 100, 0}, {kNoteOn, 0, 64, 100, 0}},
         "00 90 3C 64 00 40 64"},
        {"other kind",
         {{kNoteOn, 0, 60, 100, 0}, {kNoteOff, 0, 60, 64, 0}},
         "00 90 3C 64 00 80 3C 40"},
        {"other channel",
         {{kNoteOn, 0, 60, 100, 0}, {kNoteOn, 1, 64, 100, 0}},
         "00 90 3C 64 00 91 40 64"},
        {"channel 20 is channel 0", {{kNoteOn, 20, 60, 100, 0}}, "00 90 3C 64"},
        {"channels 16 and 255 are channel 0, sharing running status",
         {{kNoteOn, 16, 60, 100, 0}, {kNoteOn, 255, 62, 100, 0}, {kNoteOn, 0, 64, 100, 0}},
         "00 90 3C 64 00 3E 64 00 40 64"},
        {"channel 15 stays", {{kControlChange, 15, 64, 127, 0}}, "00 BF 40 7F"},
        {"program change: one data byte", {{kProgramChange, 5, 7, 99, 0}}, "00 C5 07"},
        {"channel pressure: one data byte", {{kChannelPressure, 3, 64, 99, 0}}, "00 D3 40"},
        {"running program changes",
         {{kProgramChange, 0, 5, 0, 0}, {kProgramChange, 0, 6, 0, 0}},
         "00 C0 05 00 06"},
        {"key pressure", {{kPolyPressure, 0, 60, 64, 0}}, "00 A0 3C 40"},
        {"pitch bend", {{kPitchBend, 2, 0, 64, 0}}, "00 E2 00 40"},
        {"data bytes as stored", {{kNoteOn, 0, 0x80, 0xFF, 0}}, "00 90 80 FF"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(encodeEvents(c.records), c.bytes) << c.what;
    }
}

TEST(ChannelMessages, SkippedKindsWriteNothingNotEvenADelta) {
    std::vector<int> skippedKinds = {22, 255};  // beyond the table: skipped as well
    for (int k = 8; k <= 21; ++k) {
        skippedKinds.push_back(k);
    }
    for (int skipped : skippedKinds) {
        // The skipped record sits at tick 96 between notes at ticks 0 and 192. The second note
        // must still get delta 192 (81 40), so a skipped record may not move the previous tick,
        // and it goes out without a status byte, so running status survives too.
        std::string bytes = encodeEvents({{kind::kNoteOn, 0, 60, 100, 0},
                                          {static_cast<std::uint8_t>(skipped), 0, 1, 2, 50000},
                                          {kind::kNoteOn, 0, 64, 100, 100000}});
        EXPECT_EQ(bytes, "00 90 3C 64 81 40 40 64") << skipped;
    }
}

TEST(ChannelMessages, FirstMessageOfEveryTrackCarriesItsStatus) {
    StoreFixture f;
    f.select(1);
    f.add(kind::kNoteOn, 0, 60, 100, 0);
    EncoderFixture e;
    for (int track = 0; track < 2; ++track) {
        StoreReader reader = openStore(f.store, 1);
        // One encoder serves both passes, as it does for the tracks of a file. The previous tick
        // is reset by hand because beginTrack is not called here. A running status kept from the
        // first pass would shorten the second message to 00 3C 64.
        e.w.lastTick = 0;
        writeTrackEvents(e.w, reader);
    }
    EXPECT_EQ(toHex(e.bytes()), "00 90 3C 64 00 90 3C 64");
}

TEST(SysexEvents, IdentifierDataAndFourByteLength) {
    struct Case {
        const char* what;
        std::uint8_t id1, id2;
        Bytes data;
        bool terminated;
        const char* bytes;
    };
    // The length counts the identifier, the data and the F7: 1 + 3 + 1 = 5 in the first row, 3 + 3
    // + 1 = 7 with a three-byte identifier. A continuation record holds ten bytes, so ten data
    // bytes push the F7 into a second record. Without a stored F7 the whole record is taken, its
    // eight unused zeros included: 1 + 10 + 1 = 12.
    const Case cases[] = {
        {"one-byte identifier", 0x41, 0, {1, 2, 3}, true, "00 F0 80 80 80 05 41 01 02 03 F7"},
        {"three-byte identifier",
         0x20,
         0x33,
         {1, 2, 3},
         true,
         "00 F0 80 80 80 07 00 20 33 01 02 03 F7"},
        {"no data", 0x7E, 0, {}, true, "00 F0 80 80 80 02 7E F7"},
        {"ten data bytes, F7 in the next record", 0x43, 0, testing::sysexData(10), true,
         "00 F0 80 80 80 0C 43 00 01 02 03 04 05 06 07 08 09 F7"},
        {"unterminated: the stored bytes, then one F7",
         0x41,
         0,
         {1, 2},
         false,
         "00 F0 80 80 80 0C 41 01 02 00 00 00 00 00 00 00 00 F7"},
    };
    for (const Case& c : cases) {
        StoreFixture f;
        f.select(1);
        f.addSysex(0, c.id1, c.id2, c.data, c.terminated);
        EncoderFixture e;
        StoreReader reader = openStore(f.store, 1);
        writeTrackEvents(e.w, reader);
        EXPECT_EQ(toHex(e.bytes()), c.bytes) << c.what;
    }
}

TEST(SysexEvents, HeadRecordAloneGivesIdentifierAndF7) {
    // With no continuation record to read, the message still closes properly, and its length of 2
    // covers the identifier and the F7.
    EXPECT_EQ(encodeEvents({{kind::kSysex, 0, 0x41, 0, 0}}), "00 F0 80 80 80 02 41 F7");
}

TEST(SysexEvents, LongLengthKeepsFourBytesAndMovesNothing) {
    StoreFixture f;
    f.select(1);
    f.addSysex(0, 0x41, 0, testing::sysexData(200));
    f.add(kind::kNoteOn, 0, 60, 100, 0);
    EncoderFixture e;
    StoreReader reader = openStore(f.store, 1);
    writeTrackEvents(e.w, reader);
    Bytes bytes = e.bytes();
    // Delta and F0, four length bytes, the identifier, 200 data bytes, F7, then the four bytes of
    // the note.
    ASSERT_EQ(bytes.size(), 2u + 4 + 1 + 200 + 1 + 4);
    EXPECT_EQ(toHex(Bytes(bytes.begin() + 2, bytes.begin() + 6)), "80 80 81 4A");  // 202
    // Data starts at index 7, after delta, F0, length and identifier. The last data byte still
    // being in its place shows that the length was filled in without shifting what follows.
    EXPECT_EQ(bytes[7 + 199], 199 % 0x70);
    EXPECT_EQ(toHex(Bytes(bytes.end() - 5, bytes.end())), "F7 00 90 3C 64");
}

TEST(SysexEvents, ClearsRunningStatus) {
    StoreFixture f;
    f.select(1);
    f.add(kind::kNoteOn, 0, 60, 100, 0);
    f.addSysex(0, 0x41, 0, {});
    f.add(kind::kNoteOn, 0, 64, 100, 0);
    EncoderFixture e;
    StoreReader reader = openStore(f.store, 1);
    writeTrackEvents(e.w, reader);
    // Both notes share kind and channel, yet the second repeats its 90 because the exclusive
    // message lies between them.
    EXPECT_EQ(toHex(e.bytes()), "00 90 3C 64 00 F0 80 80 80 02 41 F7 00 90 40 64");
}

TEST(MetaEvents, TextTempoAndEndOfTrack) {
    EncoderFixture e;
    writeTextEvent(e.w, meta::kText, "Demo");
    writeTempo(e.w, 0);
    // 07 A1 00 is 499968, the fixture's microseconds per quarter note, which is 96 ticks of 5208.
    EXPECT_EQ(toHex(e.bytes()), "00 FF 01 04 44 65 6D 6F 00 FF 51 03 07 A1 00");
}

TEST(MetaEvents, LongTextHasATwoByteLength) {
    EncoderFixture e;
    writeTextEvent(e.w, meta::kInstrumentName, std::string(255, 'x'));
    Bytes bytes = e.bytes();
    // Five bytes precede the text: delta, FF, type and two length bytes, as 255 is 1 * 128 + 127,
    // or 81 7F.
    ASSERT_EQ(bytes.size(), 5u + 255);
    EXPECT_EQ(toHex(Bytes(bytes.begin(), bytes.begin() + 6)), "00 FF 04 81 7F 78");
}

TEST(MetaEvents, EndOfTrackPatchesTheTrackLength) {
    StoreFixture f;
    f.select(1);
    f.store.trackNames[1] = "Keys";
    f.add(kind::kNoteOn, 0, 60, 100, 0);
    f.add(14, 0, 0, 0, 100000);  // Timing Clock, skipped: End of Track takes its time
    EncoderFixture e;
    e.w.format = 1;
    putText(e.w, "pad");  // a track need not start at position 0
    StoreReader reader = openStore(f.store, 1);
    // In format 1 track 2 takes the name at index 1. The calls must run in this order: beginTrack
    // leaves a length field that endTrack can fill only once the events are placed.
    beginTrack(e.w, f.store, 2);
    writeTrackEvents(e.w, reader);
    endTrack(e.w, e.w.currentTime);
    // The length 11 hex is 17: eight bytes of name event, four of note and five of End of Track
    // with its two-byte delta. The pad, the MTrk tag and the length field itself are not counted.
    EXPECT_EQ(toHex(e.bytes()),
              "70 61 64 4D 54 72 6B 00 00 00 11 00 FF 04 04 4B 65 79 73 00 90 3C 64 81 40 FF 2F "
              "00");
}

TEST(HeaderChunk, FormatTrackCountAndDivision) {
    StoreFixture f;
    f.select(1);
    f.select(3);
    f.select(9);
    // Three selected stores give four tracks in format 1, one more than the stores, and a single
    // track in format 0. Selecting is enough for a store to count, as no event is added here. The
    // division 60 hex is 96 ticks per quarter note.
    for (std::int16_t format : {0, 1}) {
        EncoderFixture e;
        e.w.format = format;
        writeHeaderChunk(e.w, f.store);
        EXPECT_EQ(toHex(e.bytes()), format == 1 ? "4D 54 68 64 00 00 00 06 00 01 00 04 00 60"
                                                : "4D 54 68 64 00 00 00 06 00 00 00 01 00 60");
    }
}

}  // namespace
}  // namespace mkmid::smf

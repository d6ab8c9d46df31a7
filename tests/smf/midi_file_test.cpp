// Writing whole files: the worked examples byte for byte, the timing
// constants, the latest event time, the track cap, buffer overflow, and the
// file's creation, block writes, failures and close.

#include "smf/midi_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "smf_checker.h"
#include "smf_support.h"

namespace mkmid::smf {
namespace {

using testing::Bytes;
using testing::hex;
using testing::readFileBytes;
using testing::StoreFixture;
using testing::toHex;

// The size is 14 bytes of header, 8 + 20 for the tempo track and 8 + 23 for the note track, 73 in
// all. The first track ends at delta 81 40, which is 192 ticks, the latest time in the stores. The
// second note has no status byte because it repeats 90 (running status).
const char* const kDemoFormat1 =
    "4D 54 68 64 00 00 00 06 00 01 00 02 00 60 "
    "4D 54 72 6B 00 00 00 14 00 FF 01 04 44 65 6D 6F 00 FF 51 03 07 A1 00 81 40 FF 2F 00 "
    "4D 54 72 6B 00 00 00 17 00 FF 04 04 4B 65 79 73 00 90 3C 64 60 40 64 60 80 3C 40 00 FF 2F "
    "00";
// In a single track the title is written as FF 03 instead of FF 01, and the name "Keys" does not
// appear. The size is 14 + 8 + 30 = 52 bytes.
const char* const kDemoFormat0 =
    "4D 54 68 64 00 00 00 06 00 00 00 01 00 60 "
    "4D 54 72 6B 00 00 00 1E 00 FF 03 04 44 65 6D 6F 00 FF 51 03 07 A1 00 "
    "00 90 3C 64 60 40 64 60 80 3C 40 00 FF 2F 00";

// Title "Demo", store 1 named "Keys" with three notes of channel 0.
void fillDemo(StoreFixture& f) {
    f.store.titleLines[1] = "Demo";
    f.store.trackNames[1] = "Keys";
    f.select(1);
    // Stored times count ten microseconds each. At tempo 120, 50000 is half a second, one quarter
    // note, so the notes lie 96 ticks apart.
    f.add(kind::kNoteOn, 0, 60, 100, 0);
    f.add(kind::kNoteOn, 0, 64, 100, 50000);
    f.add(kind::kNoteOff, 0, 60, 64, 100000);
}

struct Written {
    WriteResult result;
    Bytes bytes;
};

Written writeAndRead(StoreFixture& f, std::int16_t format, std::int16_t tempo = 120) {
    // The directory lasts only as long as this call, so the bytes are read before returning. When
    // the writer has removed its file, the byte list comes back empty.
    test::TempDir dir;
    std::string path = dir.file("out.mid");
    WriteResult result = writeMidiFile(f.t.rt, f.store, path, format, tempo);
    return {result, readFileBytes(path)};
}

TEST(WorkedExample, Format1Is73Bytes) {
    StoreFixture f;
    fillDemo(f);
    Written w = writeAndRead(f, 1);
    EXPECT_EQ(w.result, WriteResult::written);
    EXPECT_EQ(w.bytes.size(), 73u);
    // Both sides are turned into hex text, so a mismatch is printed in a form that can be compared
    // by eye.
    EXPECT_EQ(toHex(w.bytes), toHex(hex(kDemoFormat1)));
}

TEST(WorkedExample, Format0Is52Bytes) {
    StoreFixture f;
    fillDemo(f);
    Written w = writeAndRead(f, 0);
    EXPECT_EQ(w.result, WriteResult::written);
    EXPECT_EQ(w.bytes.size(), 52u);
    EXPECT_EQ(toHex(w.bytes), toHex(hex(kDemoFormat0)));
}

TEST(PrepareWrite, TimingConstantsAndSetTempoBytes) {
    struct Case {
        std::int16_t tempo;
        std::int32_t microsPerTick, microsPerQuarter;
        const char* setTempo;
    };
    // The tick length is cut to whole microseconds first and the quarter is 96 of those ticks.
    // Tempo 120 gives 500000 / 96 = 5208, then 5208 * 96 = 499968. The Set Tempo field has three
    // bytes, so the slowest tempos show the low 24 bits: 60000000 is 0x03938700 and appears as 93
    // 87 00.
    const Case cases[] = {
        {10, 62500, 6000000, "5B 8D 80"},  {60, 10416, 999936, "0F 42 00"},
        {100, 6250, 600000, "09 27 C0"},   {120, 5208, 499968, "07 A1 00"},
        {1000, 625, 60000, "00 EA 60"},    {1, 625000, 60000000, "93 87 00"},
        {2, 312500, 30000000, "C9 C3 80"}, {3, 208333, 19999968, "31 2C E0"},
    };
    for (const Case& c : cases) {
        StoreFixture f;
        SmfWriter w;
        w.tempo = c.tempo;
        prepareWrite(f.t.rt, w, f.store);
        EXPECT_EQ(w.microsPerTick, c.microsPerTick) << c.tempo;
        EXPECT_EQ(w.microsPerQuarter, c.microsPerQuarter) << c.tempo;
        EXPECT_EQ(w.division, 96);
        EXPECT_EQ(w.trackCount, 1);
        writeTempo(w, 0);
        // The delta byte, FF, 51 and the length 03 take offsets 0 to 3, so the tempo value is at 4
        // to 6.
        EXPECT_EQ(toHex(Bytes(w.outBuffer + 4, w.outBuffer + 7)), c.setTempo) << c.tempo;
        // prepareWrite allocates the output buffer. A test that calls it directly must give the
        // buffer back itself.
        runtime::release(f.t.rt, w.outBuffer);
    }
}

// With times in ticks the Set Tempo holds 60000000 / tempo to the nearest
// microsecond, and a stored time goes out as that many ticks.
TEST(PrepareWrite, OnTheGridSetTempoIsTheNearestMicrosecondAndTimesAreTicks) {
    struct Case {
        std::int16_t tempo;
        std::int32_t microsPerQuarter;
        const char* setTempo;
    };
    // The quarter is computed without going through a whole-microsecond tick, so tempo 120 gives
    // 500000 and not 499968. Tempo 333 gives 180180.18, rounded to 180180.
    const Case cases[] = {
        {10, 6000000, "5B 8D 80"},
        {120, 500000, "07 A1 20"},
        {333, 180180, "02 BF D4"},
        {1000, 60000, "00 EA 60"},
    };
    for (const Case& c : cases) {
        StoreFixture f;
        SmfWriter w;
        w.tempo = c.tempo;
        w.timeUnit = TimeUnit::ticks;
        prepareWrite(f.t.rt, w, f.store);
        EXPECT_EQ(w.microsPerQuarter, c.microsPerQuarter) << c.tempo;
        writeTempo(w, 0);
        EXPECT_EQ(toHex(Bytes(w.outBuffer + 4, w.outBuffer + 7)), c.setTempo) << c.tempo;
        // The position goes back to the start so that the delta is written over the tempo event,
        // which has already been checked.
        w.bufferPos = 0;
        // 76800 ticks are 800 quarters. The same tick must come out at all four tempos; a
        // conversion from time would make it depend on the tempo.
        putDeltaTime(w, 76800);
        EXPECT_EQ(w.lastTick, 76800) << c.tempo;
        runtime::release(f.t.rt, w.outBuffer);
    }
}

std::int32_t latestTimeOf(StoreFixture& f) {
    SmfWriter w;
    prepareWrite(f.t.rt, w, f.store);
    // Only the buffer is released. latestTime is a member of the writer itself and can still be
    // read.
    runtime::release(f.t.rt, w.outBuffer);
    return w.latestTime;
}

TEST(PrepareWrite, LatestTimeCountsTheNewestRecordOfAFullRing) {
    StoreFixture f;
    f.select(2);
    f.add(kind::kNoteOn, 1, 60, 100, 50);
    f.select(1);
    // The 8192 appends bring the write position back to 0, so the newest record lies one step
    // behind it, across the end of the ring. A search of the slots below the write position would
    // find none and leave the 50 of store 2 as the latest time.
    for (int i = 0; i < 8192; ++i) {
        f.add(kind::kNoteOn, 0, 60, 100, 10 * i);
    }
    EXPECT_EQ(f.store.stores[1].writePos, 0);  // the newest record is in slot 8191
    EXPECT_EQ(latestTimeOf(f), 81910);
}

TEST(PrepareWrite, LatestTimeIsTheLargestNewestTimeOfAllStores) {
    StoreFixture f;
    f.select(1);
    f.add(kind::kNoteOn, 0, 60, 100, 9000);
    // The newest record is the last one appended, not the one with the largest time. Store 1
    // therefore counts as 5000, and the result is the 7000 of store 3.
    f.add(kind::kNoteOff, 0, 60, 0, 5000);  // only the newest record counts
    f.select(3);
    f.add(kind::kNoteOn, 2, 60, 100, 7000);
    f.select(2);  // open, empty
    EXPECT_EQ(latestTimeOf(f), 7000);
}

TEST(WriteMidiFile, NothingStoredGivesStoreOneAsAnEmptyTrack) {
    StoreFixture f;  // no store ever selected
    Written w = writeAndRead(f, 1);
    EXPECT_EQ(w.result, WriteResult::written);
    // The header counts two tracks even though no store was opened: the tempo track and one for
    // store 1. The first is 7 bytes of Set Tempo and 4 of End of Track, which gives the length 0B.
    EXPECT_EQ(toHex(w.bytes),
              "4D 54 68 64 00 00 00 06 00 01 00 02 00 60 "
              "4D 54 72 6B 00 00 00 0B 00 FF 51 03 07 A1 00 00 FF 2F 00 "
              "4D 54 72 6B 00 00 00 04 00 FF 2F 00");
}

TEST(WriteMidiFile, EmptyStoreEndsAtTheTimeLastReadInAnEarlierTrack) {
    StoreFixture f;
    fillDemo(f);
    f.select(2);
    Written w = writeAndRead(f, 1);
    // The last 13 bytes are an 8-byte chunk header and a 5-byte End of Track. Store 2 has no
    // record to set the time, so the 100000 read in the track before still applies, and 81 40 is
    // its 192 ticks.
    Bytes last(w.bytes.end() - 13, w.bytes.end());
    EXPECT_EQ(toHex(last), "4D 54 72 6B 00 00 00 05 81 40 FF 2F 00");
    EXPECT_EQ(test::checkSmf(w.bytes).error, "");
}

TEST(WriteMidiFile, TitleLinesAndNamesByFormat) {
    StoreFixture f;
    f.store.titleLines[1] = "A";
    f.store.titleLines[3] = "C";
    f.store.titleLines[5] = "E";
    f.store.trackNames[1] = "K";
    f.store.trackNames[2] = "unused";
    f.select(1);
    f.add(kind::kProgramChange, 0, 5, 0, 0);
    Written one = writeAndRead(f, 1);
    EXPECT_EQ(toHex(Bytes(one.bytes.begin() + 14, one.bytes.end())),
              "4D 54 72 6B 00 00 00 1A 00 FF 01 01 41 00 FF 01 01 43 00 FF 01 01 45 "
              "00 FF 51 03 07 A1 00 00 FF 2F 00 "
              "4D 54 72 6B 00 00 00 0C 00 FF 04 01 4B 00 C0 05 00 FF 2F 00");
    Written zero = writeAndRead(f, 0);
    EXPECT_EQ(toHex(Bytes(zero.bytes.begin() + 14, zero.bytes.end())),
              "4D 54 72 6B 00 00 00 13 00 FF 03 01 41 00 FF 51 03 07 A1 00 "
              "00 C0 05 00 FF 2F 00");
}

TEST(WriteMidiFile, LongTimesAtSlowTempoKeepTheirDeltas) {
    StoreFixture f;
    f.select(1);
    // At tempo 10 a tick is 62500 microseconds.
    struct Timed {
        std::int32_t time;
        std::int64_t tick;
    };
    // Times are multiplied by ten to get microseconds: 400000000 * 10 / 62500 = 64000 ticks. The
    // second and third rows lie on either side of the point where that product no longer fits in a
    // signed 32-bit integer, and both must give tick 34359.
    const Timed times[] = {
        {0, 0}, {214748364, 34359}, {214748365, 34359}, {400000000, 64000}, {2147483647, 343597},
    };
    for (const Timed& t : times) {
        f.add(kind::kNoteOn, 0, 60, 100, t.time);
    }
    Written w = writeAndRead(f, 0, 10);
    ASSERT_EQ(test::checkSmf(w.bytes).error, "");
    // Decode the deltas of the track's note events after the Set Tempo.
    std::size_t pos = 14 + 8 + 7;
    std::int64_t tick = 0;
    for (const Timed& t : times) {
        std::uint32_t delta = 0;
        std::uint8_t b;
        // Each byte of a delta carries seven bits, highest first, and a set top bit means that
        // another follows. For example 81 40 is 1 * 128 + 64 = 192.
        do {
            b = w.bytes[pos++];
            delta = delta << 7 | (b & 0x7F);
        } while (b & 0x80);
        // The sum is compared with the absolute tick after each event, so rounding that piled up
        // from delta to delta would be noticed.
        tick += delta;
        EXPECT_EQ(tick, t.tick) << t.time;
        pos += t.time == 0 ? 3 : 2;  // status and data, then running status
    }
}

// --- the track cap ---

TEST(TrackCap, RecordThatFirstPassesTheCapIsTheLastWritten) {
    // Each message is 100 bytes: delta, F0, four length bytes, identifier,
    // 92 data bytes, F7. Track 2 starts with its 8-byte chunk header and an
    // optional name of 4 + length bytes.
    struct Case {
        std::size_t nameLength;
        int written;
    };
    // The size is tested after a whole message, and the track stops once it is over 65400. It can
    // therefore pass that figure by up to one message: 65308 lets another 100 bytes in.
    const Case cases[] = {
        {0, 654},   // 8 + 100 x 653 = 65308, the 654th reaches 65408
        {88, 654},  // 65400 after 653 does not stop the track
        {89, 653},  // 65401 after 653 does
    };
    for (const Case& c : cases) {
        StoreFixture f;
        f.store.trackNames[1] = std::string(c.nameLength, 'n');
        f.select(1);
        // A message takes 11 slots, one for the head and ten for 92 data bytes and the F7. 700
        // messages use 7700 slots, so the ring drops none, and there are more of them than any row
        // expects to be written.
        for (int m = 0; m < 700; ++m) {
            f.addSysex(1000 * m, 0x41, 0, testing::sysexData(92));
        }
        Written w = writeAndRead(f, 1);
        EXPECT_EQ(w.result, WriteResult::written) << c.nameLength;
        test::SmfCheck check = test::checkSmf(w.bytes);
        ASSERT_EQ(check.error, "") << c.nameLength;
        ASSERT_EQ(check.eventsPerTrack.size(), 2u);
        int nameEvents = c.nameLength > 0 ? 1 : 0;
        // The total is the name event if there is one, the messages, and the End of Track.
        EXPECT_EQ(check.eventsPerTrack[1], nameEvents + c.written + 1) << c.nameLength;
        // End of Track at the time of the last record read: delta 0.
        EXPECT_EQ(toHex(Bytes(w.bytes.end() - 5, w.bytes.end())), "F7 00 FF 2F 00");
    }
}

// --- buffer overflow ---

TEST(BufferOverflow, InTheFirstTrackWritesNothingAndLeavesNoFile) {
    StoreFixture f;
    f.select(1);
    // The cap is tested between records, so one message longer than the output buffer gets past it
    // and overflows. Its 70000 bytes still fit in the ring, in 7002 slots.
    f.addSysex(0, 0x41, 0, testing::sysexData(70000));
    f.add(kind::kNoteOn, 0, 60, 100, 0);
    test::TempDir dir;
    std::string path = dir.file("out.mid");
    EXPECT_EQ(writeMidiFile(f.t.rt, f.store, path, 0, 120), WriteResult::bufferOverflow);
    // The captured output is empty, so the overflow was found before the first block write.
    EXPECT_EQ(f.t.os.fileBytes, "");
    EXPECT_TRUE(std::filesystem::is_empty(dir.path));
}

TEST(BufferOverflow, InALaterTrackWritesOnlyTheTracksBeforeAndLeavesNoFile) {
    StoreFixture f;
    fillDemo(f);
    f.select(2);
    f.addSysex(0, 0x41, 0, testing::sysexData(70000));
    f.add(kind::kNoteOn, 1, 60, 100, 0);
    // Store 3 could be written without trouble. It is there to show that no later track is tried
    // after the overflow.
    f.select(3);
    f.add(kind::kNoteOn, 2, 60, 100, 0);
    Written w = writeAndRead(f, 1);
    EXPECT_EQ(w.result, WriteResult::bufferOverflow);
    EXPECT_TRUE(w.bytes.empty());  // the new file is removed
    Bytes expected = hex(kDemoFormat1);
    // Byte 11 is the low byte of the track count: the tempo track and stores 1 to 3. The header
    // goes out with the first track, so it already announces tracks that do not follow.
    expected[11] = 4;  // the header counts all four tracks
    const std::string& written = f.t.os.fileBytes;
    // The file itself is gone, so the comparison uses the copy of the written bytes kept by the
    // host double.
    EXPECT_EQ(toHex(Bytes(written.begin(), written.end())), toHex(expected));
}

// --- the file ---

// The host's calls, counting block writes and memory.
struct RecordingOs : test::CapturingOs {
    std::vector<std::size_t> writeSizes;
    std::map<void*, std::size_t> liveBlocks;
    int bufferAllocations = 0;

    long write(int handle, const void* buffer, std::size_t count) override {
        // Writes to standard output are left out, so a run-time error report does not count as a
        // block of the file.
        if (handle != platform::kStdOutput) {
            // The size is noted before the call is passed on, so a write that then fails is
            // counted too.
            writeSizes.push_back(count);
        }
        return CapturingOs::write(handle, buffer, count);
    }
    void* allocate(std::size_t size) override {
        void* block = CapturingOs::allocate(size);
        liveBlocks[block] = size;
        // The output buffer is recognised by its size alone, here and in liveBuffers.
        bufferAllocations += size == static_cast<std::size_t>(kOutBufferSize) ? 1 : 0;
        return block;
    }
    void release(void* block) override {
        // The entry is dropped before the memory is released, since the same address may be handed
        // out again afterwards.
        liveBlocks.erase(block);
        CapturingOs::release(block);
    }
    int liveBuffers() const {
        int n = 0;
        for (const auto& [block, size] : liveBlocks) {
            n += size == static_cast<std::size_t>(kOutBufferSize) ? 1 : 0;
        }
        return n;
    }
};

// The order of the members matters: path is built from dir, so dir comes first, and the host
// objects are declared before the runtime that is started on them. The destructor body runs before
// any member is destroyed, so releasing the store can still reach the host.
struct RecordingRun {
    RecordingOs os;
    test::ScriptedConsole console;
    platform::VirtualClock clock;
    runtime::Runtime rt;
    EventStore store;
    test::TempDir dir;
    std::string path = dir.file("out.mid");
    RecordingRun() {
        runtime::startRuntime(rt, os, console, clock);
        initEventStore(store);
    }
    ~RecordingRun() { releaseEventStore(rt, store); }
    void addNote(int storeNumber, std::int32_t time) {
        selectChannel(rt, store, storeNumber);
        // The channel byte is 0 whichever store is chosen, so the tracks differ in store and time
        // alone.
        appendEvent(rt, store, testing::record(kind::kNoteOn, 0, 60, 100, time));
    }
};

TEST(MidiFileOutput, OneBlockWritePerTrackAndTheBufferGivenBack) {
    RecordingRun run;
    run.addNote(1, 0);
    run.addNote(2, 100);
    run.addNote(5, 200);
    EXPECT_EQ(writeMidiFile(run.rt, run.store, run.path, 1, 120), WriteResult::written);
    // The file may be opened through either creation call, so the two counts are added.
    EXPECT_EQ(run.os.calls(test::Call::create) + run.os.calls(test::Call::createNew), 1u);
    ASSERT_EQ(run.os.writeSizes.size(), 4u);  // header with track 1, then three tracks
    Bytes bytes = readFileBytes(run.path);
    std::size_t total = 0;
    for (std::size_t size : run.os.writeSizes) {
        total += size;
    }
    EXPECT_EQ(total, bytes.size());
    test::SmfCheck check = test::checkSmf(bytes);
    EXPECT_EQ(check.error, "");
    // Stores 1, 2 and 5 give three tracks after the tempo track. Stores 3 and 4 were not opened
    // and take no place.
    EXPECT_EQ(check.trackCount, 4);
    // The first block holds the 14-byte file header, an 8-byte chunk header, 7 bytes of Set Tempo
    // and 4 of End of Track.
    EXPECT_EQ(run.os.writeSizes[0], 14u + 8 + 7 + 4);
    // One buffer serves all four tracks and is emptied between them.
    EXPECT_EQ(run.os.bufferAllocations, 1);
    EXPECT_EQ(run.os.liveBuffers(), 0);
}

TEST(MidiFileOutput, CreationIsRetriedAtEveryFlush) {
    // One note in format 1 means two tracks and so two flushes. With one failure the second flush
    // does create the file, but the header was lost with the first, so no block is written; with
    // two failures there is no file at all.
    for (int createsToFail : {1, 2}) {
        RecordingRun run;
        for (int nth = 1; nth <= createsToFail; ++nth) {
            // The fault is set on both calls because either may be the one that creates the file.
            for (test::Call call : {test::Call::create, test::Call::createNew}) {
                run.os.faults.push_back({.call = call, .nth = nth, .error = -ENOENT});
            }
        }
        run.addNote(1, 0);
        EXPECT_EQ(writeMidiFile(run.rt, run.store, run.path, 1, 120), WriteResult::fileNotWritten)
            << createsToFail;
        EXPECT_EQ(run.os.calls(test::Call::create) + run.os.calls(test::Call::createNew), 2u)
            << createsToFail;  // one per flush until it works
        EXPECT_TRUE(run.os.writeSizes.empty()) << createsToFail;
        // A file created by a later flush holds nothing and is removed.
        EXPECT_TRUE(std::filesystem::is_empty(run.dir.path)) << createsToFail;
        EXPECT_EQ(run.os.liveBuffers(), 0);
    }
}

TEST(MidiFileOutput, FailedBlockWriteStopsTheFile) {
    RecordingRun run;
    // There are three tracks to write. The first block succeeds, the second fails, and the third
    // must not be attempted.
    run.os.faults = {{.call = test::Call::write, .nth = 2, .error = -ENOSPC}};
    run.addNote(1, 0);
    run.addNote(2, 0);
    EXPECT_EQ(writeMidiFile(run.rt, run.store, run.path, 1, 120), WriteResult::fileNotWritten);
    EXPECT_EQ(run.os.writeSizes.size(), 2u);  // nothing tried after the failure
    // The bytes that reached the file are exactly the first block, so the failed write left no
    // part behind.
    EXPECT_EQ(run.os.fileBytes.size(), run.os.writeSizes[0]);
    EXPECT_TRUE(std::filesystem::is_empty(run.dir.path));  // the new file is removed
}

TEST(MidiFileOutput, MissingDirectoryCreatesNoFile) {
    StoreFixture f;
    fillDemo(f);
    test::TempDir dir;
    std::string path = dir.file("missing/out.mid");
    EXPECT_EQ(writeMidiFile(f.t.rt, f.store, path, 1, 120), WriteResult::fileNotWritten);
    // The writer does not create the directory that the path lacks.
    EXPECT_FALSE(std::filesystem::exists(dir.file("missing")));
}

TEST(MidiFileOutput, FullDeviceAndShortWriteGiveResultOne) {
    {
        StoreFixture f;
        fillDemo(f);
        // On Linux this device accepts an open and fails each write with a no-space error, so the
        // failure comes from the real system and not from a scripted fault.
        EXPECT_EQ(writeMidiFile(f.t.rt, f.store, "/dev/full", 1, 120), WriteResult::fileNotWritten);
    }
    {
        StoreFixture f;
        fillDemo(f);
        // Each write reports one byte fewer than asked and no error code. The writer has to
        // compare the count as well as look for a negative result.
        f.t.os.faults = {{.call = test::Call::write, .onward = true, .shortBy = 1}};
        test::TempDir dir;
        EXPECT_EQ(writeMidiFile(f.t.rt, f.store, dir.file("out.mid"), 0, 120),
                  WriteResult::fileNotWritten);
    }
}

TEST(MidiFileOutput, ExistingFileIsReplaced) {
    StoreFixture f;
    fillDemo(f);
    test::TempDir dir;
    std::string path = dir.file("out.mid");
    // The old content is longer than the new 52 bytes, so a file that was overwritten without
    // being cut would keep some of its tail.
    std::ofstream(path, std::ios::binary) << std::string(500, 'x');
    EXPECT_EQ(writeMidiFile(f.t.rt, f.store, path, 0, 120), WriteResult::written);
    EXPECT_EQ(toHex(readFileBytes(path)), toHex(hex(kDemoFormat0)));
}

TEST(MidiFileOutput, FailingCloseIsAFatalIoError) {
    test::TempDir dir;
    std::string path = dir.file("out.mid");
    // A fatal error ends the process, so the write runs in a child whose exit code and output can
    // be examined.
    auto child = test::runInChild([&path] {
        StoreFixture f;
        fillDemo(f);
        f.t.os.faults = {{.call = test::Call::close, .error = -EIO, .onward = true}};
        (void)writeMidiFile(f.t.rt, f.store, path, 0, 120);
    });
    // The exit code is the same number as in the printed report.
    EXPECT_EQ(child.exitCode, 162);
    EXPECT_EQ(child.stdoutBytes, "Runtime error 162 at 0002:0004.\r\n");
    EXPECT_TRUE(std::filesystem::is_empty(dir.path));  // removed before the report
}

TEST(WriterMemory, ExhaustionIsRunTimeError203) {
    struct Case {
        const char* where;
        const char* report;
    };
    const Case cases[] = {
        {"slot table", "Runtime error 203 at 0002:0001.\r\n"},
        {"record block", "Runtime error 203 at 0002:0002.\r\n"},
        {"output buffer", "Runtime error 203 at 0002:0003.\r\n"},
    };
    for (int i = 0; i < 3; ++i) {
        test::TempDir dir;
        std::string path = dir.file("out.mid");
        auto child = test::runInChild([i, &path] {
            StoreFixture f;
            // The three allocations come in a fixed order, so failing from number i + 1 picks the
            // table, the block or the buffer. One stored note is enough to need all three.
            f.t.os.faults = {{.call = test::Call::allocate,
                              .nth = i + 1,
                              .onward = true}};  // the table, then a block, then the buffer
            f.select(1);
            f.add(kind::kNoteOn, 0, 60, 100, 0);
            (void)writeMidiFile(f.t.rt, f.store, path, 1, 120);
        });
        EXPECT_EQ(child.exitCode, 203) << cases[i].where;
        // The end of the address differs in each row, so the report tells which allocation failed.
        EXPECT_EQ(child.stdoutBytes, cases[i].report) << cases[i].where;
        // The buffer is taken before the file is created, so running out of memory leaves no file,
        // even in the last row.
        EXPECT_FALSE(std::filesystem::exists(path)) << cases[i].where;
    }
}

}  // namespace
}  // namespace mkmid::smf

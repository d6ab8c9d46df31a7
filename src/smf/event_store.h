#pragma once
// The event store: one ring of records per channel store 1..16, each keeping
// the newest 8191 records, plus the title lines, the track names and the set
// of stores in use that the converter hands to the writer. The encoder walks
// one store at a time with the sequential reader.

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <string>

namespace mkmid::runtime {
struct Runtime;
}

namespace mkmid::smf {

/// Event kinds: indices into the kind table, not status bytes. The
/// program's listing path stores note offs, note ons, control and program
/// changes only; the store and the encoder carry every kind.
namespace kind {
inline constexpr std::uint8_t kNoteOff = 0;
inline constexpr std::uint8_t kNoteOn = 1;
inline constexpr std::uint8_t kPolyPressure = 2;
inline constexpr std::uint8_t kControlChange = 3;
inline constexpr std::uint8_t kProgramChange = 4;
inline constexpr std::uint8_t kChannelPressure = 5;
inline constexpr std::uint8_t kPitchBend = 6;
inline constexpr std::uint8_t kSysex = 7;
inline constexpr std::uint8_t kEndOfExclusive = 12;
inline constexpr std::uint8_t kNoEvent = 21;
}  // namespace kind

/// The kind table: status byte (kinds 0..20) and message length, status
/// byte included (kinds 0..21).
struct EventKind {
    std::uint8_t status;
    std::uint8_t length;
};
inline constexpr std::array<EventKind, 22> kEventKinds{{
    {0x80, 3}, {0x90, 3}, {0xA0, 3}, {0xB0, 3}, {0xC0, 2}, {0xD0, 2}, {0xE0, 3}, {0xF0, 2},
    {0xF1, 2}, {0xF2, 3}, {0xF3, 2}, {0xF6, 1}, {0xF7, 1}, {0xF4, 0}, {0xF8, 1}, {0xFA, 1},
    {0xFB, 1}, {0xFC, 1}, {0xFE, 1}, {0xFF, 1}, {0xF9, 0}, {0x00, 0},
}};

inline constexpr bool isChannelKind(std::uint8_t k) {
    return k <= kind::kPitchBend;
}

#pragma pack(push, 1)
/// The 13-byte event record. The ten bytes behind `channel` are either the
/// ordinary form (data1, data2, time and four spare bytes) or, in the records
/// that continue a system-exclusive message, ten data bytes (see sysexByte).
struct ChannelEvent {
    std::uint8_t tag = 1;
    std::uint8_t kind = 0;
    std::uint8_t channel = 0;
    std::uint8_t data1 = 0;
    std::uint8_t data2 = 0;
    std::int32_t time = 0;  // in units of 10 microseconds
    std::uint8_t spare[4] = {0, 0, 0, 0};
};
#pragma pack(pop)
static_assert(sizeof(ChannelEvent) == 13);

inline constexpr int kSysexBytesPerRecord = 10;
/// Byte `position` (1..10) of a continuation record's data.
std::uint8_t sysexByte(const ChannelEvent& event, int position);
/// Sets byte `position` (1..10) of a continuation record's data.
void setSysexByte(ChannelEvent& event, int position, std::uint8_t value);

inline constexpr int kChannelStores = 16;
inline constexpr int kRingSlots = 8192;
inline constexpr int kTitleLines = 5;
/// Record blocks are taken from the heap for this many slots at a time: when
/// the first slot of a range is filled, one block of records for the whole
/// range, so a full store takes 16 blocks instead of 8192.
inline constexpr int kBlockRecords = 512;
static_assert(kRingSlots % kBlockRecords == 0);

/// One channel store: its slot table (created when the store is opened) and
/// its ring indices. Each slot refers to its record in the block of its
/// range; the slots of a range without a block are empty. The indices live
/// here only, so the store is always in a state to be read.
struct ChannelStore {
    ChannelEvent** slots = nullptr;
    std::int16_t writePos = 0;
    std::int16_t oldestPos = 0;
    std::int64_t received = 0;  // records ever appended, the dropped ones included
};

struct EventStore {
    EventStore() = default;
    // Not copied: `live` points into the store's own array.
    EventStore(const EventStore&) = delete;
    EventStore& operator=(const EventStore&) = delete;
    EventStore& operator=(EventStore&&) = default;

    std::array<ChannelStore, kChannelStores + 1> stores;  // 1..16; 0 unused
    std::bitset<kChannelStores + 1> channelsInUse;
    std::int16_t channelCount = 0;
    std::int16_t current = 1;      // the store that appends go to
    ChannelStore* live = nullptr;  // stores[current] once selected: appends skip the index
    // Texts handed to the writer; index 0 unused.
    std::array<std::string, kTitleLines + 1> titleLines;
    std::array<std::string, kChannelStores + 1> trackNames;
    // Slot tables, with their record blocks, that restartEventStore kept for
    // the stores' next opening.
    std::array<ChannelEvent**, kChannelStores + 1> keptSlots{};
};

/// Unit start-up: no store open, store 1 current, all texts empty.
void initEventStore(EventStore& store);

/// Gives back every slot table and record block and starts the store anew.
/// The program keeps its store to the end; tests that build many call this.
void releaseEventStore(runtime::Runtime& rt, EventStore& store);

/// Starts the store anew as initEventStore does, but keeps the slot tables
/// and record blocks it holds for the listing that comes next, as a fuzzer
/// that reads listing after listing does; releaseEventStore gives them back.
void restartEventStore(EventStore& store);

/// Makes a channel store current, opening it on its first selection. A
/// number outside 1..16 selects store 1.
void selectChannel(runtime::Runtime& rt, EventStore& store, int storeNumber);

/// Copies the record into the current store; a full ring drops its oldest.
void appendEvent(runtime::Runtime& rt, EventStore& store, const ChannelEvent& event);

/// True when the store was ever selected (it has a slot table).
bool isOpen(const EventStore& store, int storeNumber);

/// The number of records a store holds, 0..8191.
int storedCount(const EventStore& store, int storeNumber);

/// How many of the records appended to a store the full ring dropped.
std::int64_t droppedCount(const EventStore& store, int storeNumber);

/// How many of `received` records appended to one store it drops, keeping
/// the newest 8191: for a count of records that were never stored.
std::int64_t droppedOf(std::int64_t received);

/// The newest record of a store that holds at least one.
const ChannelEvent& newestEvent(const EventStore& store, int storeNumber);

/// i + 8192 for i < 0, else i mod 8192.
int wrapIndex(int i);

/// The sequential reader of one channel store, from its oldest record to
/// its newest. The store must not change while it is read.
struct StoreReader {
    ChannelEvent* const* slots = nullptr;
    std::int16_t readCursor = 0;  // the next record to read
    std::int16_t writePos = 0;    // where the store's records end
    bool endFlag = false;         // set once the last record has been read
    std::int16_t sysexIndex = 1;  // the next data byte of a continuation record
};

/// A reader at the oldest record of the store; a store never opened reads
/// as empty.
StoreReader openStore(const EventStore& store, int storeNumber);

/// Copies the record at the cursor into `event` and moves on; sets the end
/// flag in the call that reads the last record. At the end of the store
/// sets the end flag, leaves `event` unchanged and returns false.
bool readNextEvent(StoreReader& reader, ChannelEvent& event);

/// The next data byte of the system-exclusive message just read, or -1 at
/// its end (its F7, or the end of the stored records). The listing path
/// stores no system-exclusive messages.
std::int16_t nextSysexByte(StoreReader& reader);

}  // namespace mkmid::smf

#include "smf/event_store.h"

#include <algorithm>
#include <cstring>

#include "runtime/runtime.h"

namespace mkmid::smf {
namespace {

constexpr runtime::ErrorSite kSlotTableSite = 0x0002'0001;
constexpr runtime::ErrorSite kRecordBlockSite = 0x0002'0002;

// Raw view of a record: tag, kind, channel, then the ten variant bytes.
constexpr int kVariantStart = 3;

// Runs once per store; kept out of line so that selecting a store that is
// open stays a short call.
[[gnu::noinline]] void openChannel(runtime::Runtime& rt, EventStore& store, int storeNumber) {
    store.channelsInUse.set(static_cast<std::size_t>(storeNumber));
    ++store.channelCount;
    ChannelStore& channel = store.stores[static_cast<std::size_t>(storeNumber)];
    if (channel.slots == nullptr) {
        void* table = runtime::allocate(rt, kRingSlots * sizeof(ChannelEvent*), kSlotTableSite);
        channel.slots = static_cast<ChannelEvent**>(table);
        std::fill_n(channel.slots, kRingSlots, nullptr);
    }
    channel.writePos = 0;
    channel.oldestPos = 0;
}

// Takes the record block of the range that holds slot `index` and points
// every slot of the range at its record. Out of line like openChannel: it
// runs once for each range of 512 slots, the first time the ring reaches it.
[[gnu::noinline]] void takeRecordBlock(runtime::Runtime& rt, ChannelEvent** slots, int index) {
    void* block = runtime::allocate(rt, kBlockRecords * sizeof(ChannelEvent), kRecordBlockSite);
    ChannelEvent* records = static_cast<ChannelEvent*>(block);
    ChannelEvent** range = slots + (index - index % kBlockRecords);
    for (int i = 0; i < kBlockRecords; ++i) {
        range[i] = records + i;
    }
}

ChannelStore& currentStore(EventStore& store) {
    return store.stores[static_cast<std::size_t>(store.current)];
}

// The record at a ring index of the current store.
const ChannelEvent& recordAt(const EventStore& store, int index) {
    return *store.liveSlots[index];
}

// Moves the reader to the next record, and past an End of Exclusive record
// that a producer put directly behind the one holding a message's F7.
void leaveSysexStream(EventStore& store) {
    store.readCursor = static_cast<std::int16_t>(wrapIndex(store.readCursor + 1));
    if (store.readCursor == store.writePos) {
        return;
    }
    const ChannelEvent& next = recordAt(store, store.readCursor);
    if (next.tag != 0 && next.kind == kind::kEndOfExclusive) {
        store.readCursor = static_cast<std::int16_t>(wrapIndex(store.readCursor + 1));
    }
}

}  // namespace

std::uint8_t sysexByte(const ChannelEvent& event, int position) {
    return reinterpret_cast<const std::uint8_t*>(&event)[kVariantStart + position - 1];
}

void setSysexByte(ChannelEvent& event, int position, std::uint8_t value) {
    reinterpret_cast<std::uint8_t*>(&event)[kVariantStart + position - 1] = value;
}

void initEventStore(EventStore& store) {
    store = EventStore{};
}

void releaseEventStore(runtime::Runtime& rt, EventStore& store) {
    for (ChannelStore& channel : store.stores) {
        if (channel.slots == nullptr) {
            continue;
        }
        // The first slot of a range refers to the start of its block.
        for (int i = 0; i < kRingSlots; i += kBlockRecords) {
            if (channel.slots[i] != nullptr) {
                runtime::release(rt, channel.slots[i]);
            }
        }
        runtime::release(rt, channel.slots);
    }
    initEventStore(store);
}

void selectChannel(runtime::Runtime& rt, EventStore& store, int storeNumber) {
    if (storeNumber < 1 || storeNumber > kChannelStores) {
        storeNumber = 1;  // an unusable channel field keeps its events in store 1
    }
    ChannelStore& leaving = currentStore(store);
    if (store.channelsInUse[static_cast<std::size_t>(store.current)]) {
        leaving.writePos = store.writePos;
        leaving.oldestPos = store.oldestPos;
    }
    store.current = static_cast<std::int16_t>(storeNumber);
    ChannelStore& entering = currentStore(store);
    if (entering.slots == nullptr) {
        openChannel(rt, store, storeNumber);
    }
    store.liveSlots = entering.slots;
    store.writePos = entering.writePos;
    store.oldestPos = entering.oldestPos;
}

void appendEvent(runtime::Runtime& rt, EventStore& store, const ChannelEvent& event) {
    if (store.liveSlots == nullptr) {
        selectChannel(rt, store, store.current);
    }
    const int at = store.writePos;
    if (store.liveSlots[at] == nullptr) {
        takeRecordBlock(rt, store.liveSlots, at);
    }
    std::memcpy(store.liveSlots[at], &event, sizeof event);
    const int next = wrapIndex(at + 1);
    store.writePos = static_cast<std::int16_t>(next);
    if (next == store.oldestPos) {
        store.oldestPos = static_cast<std::int16_t>(wrapIndex(next + 1));
    }
}

int wrapIndex(int i) {
    return i < 0 ? i + kRingSlots : i % kRingSlots;
}

void readNextEvent(EventStore& store, std::int32_t& time, std::uint8_t& eventKind,
                   std::int16_t& channel, std::int16_t& data1, std::int16_t& data2) {
    const int cursor = store.readCursor;
    const int end = store.writePos;
    if (cursor == end) {
        store.endFlag = true;
        eventKind = kind::kNoEvent;
        return;
    }
    const ChannelEvent& record = recordAt(store, cursor);
    time = record.time;
    eventKind = record.kind;
    channel = record.channel;
    data1 = record.data1;
    data2 = record.data2;
    if (record.kind == kind::kSysex) {
        store.sysexIndex = 1;
    }
    const int next = wrapIndex(cursor + 1);
    store.readCursor = static_cast<std::int16_t>(next);
    store.endFlag = next == end;
}

std::int16_t nextSysexByte(EventStore& store) {
    // A stream that runs into the end of the stored records ends there.
    if (store.readCursor == store.writePos) {
        return -1;
    }
    std::uint8_t value = sysexByte(recordAt(store, store.readCursor), store.sysexIndex);
    if (value == 0xF7) {
        leaveSysexStream(store);
        return -1;
    }
    if (++store.sysexIndex > kSysexBytesPerRecord) {
        store.readCursor = static_cast<std::int16_t>(wrapIndex(store.readCursor + 1));
        store.sysexIndex = 1;
    }
    return value;
}

}  // namespace mkmid::smf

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
    std::swap(channel.slots, store.keptSlots[static_cast<std::size_t>(storeNumber)]);
    if (channel.slots == nullptr) {
        void* table = runtime::allocate(rt, kRingSlots * sizeof(ChannelEvent*), kSlotTableSite);
        channel.slots = static_cast<ChannelEvent**>(table);
        std::fill_n(channel.slots, kRingSlots, nullptr);
    }
    channel.writePos = 0;
    channel.oldestPos = 0;
    channel.received = 0;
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

// Moves the reader to the next record, and past an End of Exclusive record
// that a producer put directly behind the one holding a message's F7.
void leaveSysexStream(StoreReader& reader) {
    reader.readCursor = static_cast<std::int16_t>(wrapIndex(reader.readCursor + 1));
    if (reader.readCursor == reader.writePos) {
        return;
    }
    const ChannelEvent& next = *reader.slots[reader.readCursor];
    if (next.tag != 0 && next.kind == kind::kEndOfExclusive) {
        reader.readCursor = static_cast<std::int16_t>(wrapIndex(reader.readCursor + 1));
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

namespace {

// Gives back a slot table and the record blocks its slots refer to.
void releaseSlots(runtime::Runtime& rt, ChannelEvent** slots) {
    if (slots == nullptr) {
        return;
    }
    // The first slot of a range refers to the start of its block.
    for (int i = 0; i < kRingSlots; i += kBlockRecords) {
        if (slots[i] != nullptr) {
            runtime::release(rt, slots[i]);
        }
    }
    runtime::release(rt, slots);
}

}  // namespace

void releaseEventStore(runtime::Runtime& rt, EventStore& store) {
    for (std::size_t n = 0; n < store.stores.size(); ++n) {
        releaseSlots(rt, store.stores[n].slots);
        releaseSlots(rt, store.keptSlots[n]);
    }
    initEventStore(store);
}

void restartEventStore(EventStore& store) {
    std::array<ChannelEvent**, kChannelStores + 1> kept = store.keptSlots;
    for (std::size_t n = 0; n < kept.size(); ++n) {
        if (store.stores[n].slots != nullptr) {
            kept[n] = store.stores[n].slots;  // a store holds only one of the two
        }
    }
    initEventStore(store);
    store.keptSlots = kept;
}

void selectChannel(runtime::Runtime& rt, EventStore& store, int storeNumber) {
    if (storeNumber < 1 || storeNumber > kChannelStores) {
        storeNumber = 1;  // an unusable channel field keeps its events in store 1
    }
    store.current = static_cast<std::int16_t>(storeNumber);
    store.live = &store.stores[static_cast<std::size_t>(storeNumber)];
    if (store.live->slots == nullptr) {
        openChannel(rt, store, storeNumber);
    }
}

void appendEvent(runtime::Runtime& rt, EventStore& store, const ChannelEvent& event) {
    if (store.live == nullptr) {
        selectChannel(rt, store, store.current);
    }
    ChannelStore& channel = *store.live;
    const int at = channel.writePos;
    if (channel.slots[at] == nullptr) {
        takeRecordBlock(rt, channel.slots, at);
    }
    std::memcpy(channel.slots[at], &event, sizeof event);
    ++channel.received;
    const int next = wrapIndex(at + 1);
    channel.writePos = static_cast<std::int16_t>(next);
    if (next == channel.oldestPos) {
        channel.oldestPos = static_cast<std::int16_t>(wrapIndex(next + 1));
    }
}

bool isOpen(const EventStore& store, int storeNumber) {
    return store.stores[static_cast<std::size_t>(storeNumber)].slots != nullptr;
}

int storedCount(const EventStore& store, int storeNumber) {
    const ChannelStore& channel = store.stores[static_cast<std::size_t>(storeNumber)];
    return wrapIndex(channel.writePos - channel.oldestPos);
}

std::int64_t droppedCount(const EventStore& store, int storeNumber) {
    const ChannelStore& channel = store.stores[static_cast<std::size_t>(storeNumber)];
    return channel.received - storedCount(store, storeNumber);
}

std::int64_t droppedOf(std::int64_t received) {
    return std::max<std::int64_t>(received - (kRingSlots - 1), 0);
}

const ChannelEvent& newestEvent(const EventStore& store, int storeNumber) {
    const ChannelStore& channel = store.stores[static_cast<std::size_t>(storeNumber)];
    return *channel.slots[wrapIndex(channel.writePos - 1)];
}

int wrapIndex(int i) {
    return i < 0 ? i + kRingSlots : i % kRingSlots;
}

StoreReader openStore(const EventStore& store, int storeNumber) {
    const ChannelStore& channel = store.stores[static_cast<std::size_t>(storeNumber)];
    StoreReader reader;
    reader.slots = channel.slots;
    reader.readCursor = channel.oldestPos;
    reader.writePos = channel.writePos;
    return reader;
}

bool readNextEvent(StoreReader& reader, ChannelEvent& event) {
    const int cursor = reader.readCursor;
    const int end = reader.writePos;
    if (cursor == end) {
        reader.endFlag = true;
        return false;
    }
    std::memcpy(&event, reader.slots[cursor], sizeof event);
    if (event.kind == kind::kSysex) {
        reader.sysexIndex = 1;
    }
    const int next = wrapIndex(cursor + 1);
    reader.readCursor = static_cast<std::int16_t>(next);
    reader.endFlag = next == end;
    return true;
}

std::int16_t nextSysexByte(StoreReader& reader) {
    // A stream that runs into the end of the stored records ends there.
    if (reader.readCursor == reader.writePos) {
        return -1;
    }
    std::uint8_t value = sysexByte(*reader.slots[reader.readCursor], reader.sysexIndex);
    if (value == 0xF7) {
        leaveSysexStream(reader);
        return -1;
    }
    if (++reader.sysexIndex > kSysexBytesPerRecord) {
        reader.readCursor = static_cast<std::int16_t>(wrapIndex(reader.readCursor + 1));
        reader.sysexIndex = 1;
    }
    return value;
}

}  // namespace mkmid::smf

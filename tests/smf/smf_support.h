#pragma once
// Helpers for the event store and writer tests: a store on a test run-time,
// records and system-exclusive messages to put in it, an encoder writing into
// a plain buffer, hex text, and file reading.

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "smf/event_store.h"
#include "smf/smf_writer.h"
#include "test_util.h"

namespace mkmid::smf::testing {

using Bytes = std::vector<std::uint8_t>;

/// "4D 54 68 64" -> the bytes.
inline Bytes hex(const std::string& text) {
    Bytes bytes;
    std::istringstream in(text);
    std::string item;
    while (in >> item) {
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(item, nullptr, 16)));
    }
    return bytes;
}

inline std::string toHex(const Bytes& bytes) {
    std::string text;
    char item[4];
    for (std::uint8_t b : bytes) {
        std::snprintf(item, sizeof item, "%02X", b);
        text += text.empty() ? "" : " ";
        text += item;
    }
    return text;
}

inline Bytes readFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline ChannelEvent record(std::uint8_t eventKind, std::uint8_t channel, std::uint8_t data1,
                           std::uint8_t data2, std::int32_t time) {
    ChannelEvent event;
    event.kind = eventKind;
    event.channel = channel;
    event.data1 = data1;
    event.data2 = data2;
    event.time = time;
    return event;
}

/// An event store on a test run-time; its memory is given back at the end.
struct StoreFixture {
    test::TestRuntime t;
    EventStore store;
    StoreFixture() { initEventStore(store); }
    ~StoreFixture() { releaseEventStore(t.rt, store); }
    StoreFixture(const StoreFixture&) = delete;
    StoreFixture& operator=(const StoreFixture&) = delete;

    void select(int n) { selectChannel(t.rt, store, n); }
    void add(std::uint8_t eventKind, std::uint8_t channel, std::uint8_t data1, std::uint8_t data2,
             std::int32_t time) {
        appendEvent(t.rt, store, record(eventKind, channel, data1, data2, time));
    }
    /// A head record and the continuation records holding `data`, then F7
    /// unless `terminated` is false. Continuation records carry tag 0 and
    /// kind 21, so a reader that strays into them skips them.
    void addSysex(std::int32_t time, std::uint8_t id1, std::uint8_t id2, const Bytes& data,
                  bool terminated = true) {
        add(kind::kSysex, 0, id1, id2, time);
        Bytes stream = data;
        if (terminated) {
            stream.push_back(0xF7);
        }
        for (std::size_t i = 0; i < stream.size(); i += kSysexBytesPerRecord) {
            ChannelEvent part = record(kind::kNoEvent, 0, 0, 0, 0);
            part.tag = 0;
            for (std::size_t j = i; j < stream.size() && j < i + kSysexBytesPerRecord; ++j) {
                setSysexByte(part, static_cast<int>(j - i + 1), stream[j]);
            }
            appendEvent(t.rt, store, part);
        }
    }
};

/// An encoder writing into a plain buffer, at tempo 120.
struct EncoderFixture {
    Bytes buffer = Bytes(kOutBufferSize);
    SmfWriter w;
    EncoderFixture() {
        w.outBuffer = buffer.data();
        w.microsPerTick = 5208;
        w.microsPerQuarter = 499968;
    }
    /// The bytes placed so far (those that fitted).
    Bytes bytes() const {
        std::int32_t n = w.bufferPos < kOutBufferSize ? w.bufferPos : kOutBufferSize;
        return Bytes(buffer.begin(), buffer.begin() + n);
    }
};

/// Data bytes 00..6F, repeating, `count` of them.
inline Bytes sysexData(std::size_t count) {
    Bytes data(count);
    for (std::size_t i = 0; i < count; ++i) {
        data[i] = static_cast<std::uint8_t>(i % 0x70);
    }
    return data;
}

}  // namespace mkmid::smf::testing

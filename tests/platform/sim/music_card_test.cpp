/*
 * These tests act as the host of a simulated music card: they write control and data ports, then
 * poll status and read what the card queued. The control port decides whether a data byte is a
 * command or MIDI output. The card's counters take their time from a virtual clock, so counts are
 * exact and no test waits. Interrupts depend on both the queue and a control bit.
 */
#include "platform/sim/music_card.h"

#include <gtest/gtest.h>

namespace mkmid::platform {
namespace {

struct CardOnBus {
    PortBus bus;
    VirtualClock clock;
    SimMusicCard card;
    // The card gets its base and clock before it is attached; the clock is a member beside it, so
    // the pointer stays valid as long as the fixture is not moved.
    explicit CardOnBus(Port base = kCardUnit0Base) {
        card.base = base;
        card.clock = &clock;
        attachMusicCard(bus, card);
    }
    // The card stays in command mode afterwards, so a command's further bytes can follow on the
    // data port alone.
    void command(std::uint8_t byte) {
        out(bus, card.base + kCardControl, kCardCommandMode);
        out(bus, card.base + kCardDataOut, byte);
    }
    // The bytes waiting, as the host reads them (+256 for a command reply).
    std::vector<int> drain() {
        std::vector<int> values;
        for (;;) {
            // Status must be read before the data, since its reply flag describes the byte about
            // to be taken. A reply of 0xD0 becomes 0x1D0, while a plain byte stays below 256.
            std::uint8_t status = in(bus, card.base + kCardStatus);
            if ((status & kCardInputFull) == 0) {
                return values;
            }
            int value = in(bus, card.base + kCardDataIn);
            values.push_back((status & kCardReplyFlag) != 0 ? value + 256 : value);
        }
    }
};

TEST(SimMusicCard, IdentificationByteUntilTheFirstWrite) {
    CardOnBus c(kCardUnit1Base);
    c.card.idByte = 0x5A;
    EXPECT_EQ(in(c.bus, 0x2A32), 0x5A);
    EXPECT_EQ(in(c.bus, 0x2A32), 0x5A);
    EXPECT_EQ(in(c.bus, 0x2A22), 0xFF);  // no unit 0
    out(c.bus, 0x2A33, 0xBC);
    // The same port gives status from the first write on, no longer the identification byte.
    EXPECT_EQ(in(c.bus, 0x2A32), kCardOutputFree);
    EXPECT_TRUE(c.card.modeSet);
}

TEST(SimMusicCard, RepliesToItsCommands) {
    const struct {
        ModeAnswer answer;
        std::vector<int> reply;
    } modes[] = {{ModeAnswer::mode0, {0x1D0}},
                 {ModeAnswer::mode1, {0x1D1}},
                 {ModeAnswer::bad, {0x1D5}},
                 {ModeAnswer::none, {}}};
    for (const auto& m : modes) {
        CardOnBus c;
        c.card.modeAnswer = m.answer;
        c.command(kCardModeQuery);
        EXPECT_EQ(c.drain(), m.reply);
    }
    CardOnBus c;
    c.command(kCardRouting);
    // The command takes five bytes and replies only after the fifth, so each of the first four
    // must leave the queue empty.
    for (std::uint8_t v : {1, 2, 3, 4}) {
        out(c.bus, kCardUnit0Base + kCardDataOut, v);
        EXPECT_TRUE(c.drain().empty());
    }
    out(c.bus, kCardUnit0Base + kCardDataOut, 5);
    EXPECT_EQ(c.drain(), std::vector<int>{0x1E2});
    EXPECT_EQ(c.card.routing, (std::vector<std::uint8_t>{1, 2, 3, 4, 5}));
    c.command(kCardLongStatus);
    EXPECT_EQ(c.drain(), (std::vector<int>{0x1D3, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}));
    c.command(kCardShortStatus);
    EXPECT_EQ(c.drain(), (std::vector<int>{0x1D2, 1, 2, 3, 4, 5}));
    c.command(0x99);
    EXPECT_TRUE(c.drain().empty());
    // The five routing bytes are kept apart from the commands, and the unknown 0x99 is recorded
    // although it gets no reply.
    EXPECT_EQ(c.card.commands, (std::vector<std::uint8_t>{0xE2, 0xD3, 0xD2, 0x99}));
}

TEST(SimMusicCard, DataModeBytesAreMidiOutput) {
    CardOnBus c;
    out(c.bus, kCardUnit0Base + kCardControl, 0xC0);
    // The value is the mode query's, but outside command mode it goes out as data and brings no
    // reply.
    out(c.bus, kCardUnit0Base + kCardDataOut, kCardModeQuery);
    EXPECT_EQ(c.card.dataOut, std::vector<std::uint8_t>{0xD0});
    EXPECT_TRUE(c.card.commands.empty());
    EXPECT_TRUE(c.drain().empty());
}

TEST(SimMusicCard, SilentAndBusyAndHiddenBytes) {
    CardOnBus c;
    c.card.silent = true;
    c.command(kCardLongStatus);
    EXPECT_TRUE(c.drain().empty());
    c.card.busyPolls = 1;
    sendToHost(c.card, 0x42);
    c.card.hidePolls = 1;
    // One status read uses up both the busy poll and the hidden poll, so the next read shows both
    // flags.
    EXPECT_EQ(in(c.bus, 0x2A22), 0x00);  // busy, byte hidden
    EXPECT_EQ(in(c.bus, 0x2A22), kCardOutputFree | kCardInputFull);
}

TEST(SimMusicCard, Counter1CountsDownWithVirtualTime) {
    CardOnBus c;
    Port base = kCardUnit0Base;
    out(c.bus, base + 7, 0x74);
    out(c.bus, base + 5, 0xFF);
    EXPECT_FALSE(c.card.counters[1].loaded);  // the high byte is still to come
    out(c.bus, base + 5, 0xFF);
    EXPECT_EQ(in(c.bus, base + 5), 0xFF);
    EXPECT_EQ(in(c.bus, base + 5), 0xFF);
    // A step takes 1,000 microseconds, so 500 steps pass and half a step is left over: 0xFFFF -
    // 500 = 0xFE0B. The half step keeps the later checks away from a step's edge.
    c.clock.advanceMicros(500'500);  // 500 steps
    EXPECT_EQ(counterValue(c.card, 1), 0xFE0B);
    EXPECT_EQ(in(c.bus, base + 5), 0x0B);  // low byte, then high byte
    EXPECT_EQ(in(c.bus, base + 5), 0xFE);
    c.clock.advanceMicros(65'034'000LL);  // mode 2 counts 0xFFFF..1 and starts again
    // In all 65,534 steps have passed, which leaves 1; one more step starts again at 0xFFFF
    // instead of showing 0.
    EXPECT_EQ(counterValue(c.card, 1), 1);
    c.clock.advanceMicros(1'000);
    EXPECT_EQ(counterValue(c.card, 1), 0xFFFF);
    c.card.timerFrozen = true;
    c.clock.advanceMicros(7'000);
    EXPECT_EQ(counterValue(c.card, 1), 0xFFFF);
}

TEST(SimMusicCard, LatchHoldsTheCountUntilRead) {
    CardOnBus c;
    Port base = kCardUnit0Base;
    out(c.bus, base + 7, 0xB6);
    out(c.bus, base + 6, 0x00);
    out(c.bus, base + 6, 0x08);
    c.clock.advanceMicros(16'000);
    out(c.bus, base + 7, 0x80);  // latch counter 2
    c.clock.advanceMicros(100'000);
    // The latch was taken after 16 steps, 0x0800 - 16 = 0x07F0, and the 100 steps since then do
    // not change it.
    EXPECT_EQ(in(c.bus, base + 6), 0xF0);
    EXPECT_EQ(in(c.bus, base + 6), 0x07);
    EXPECT_EQ(counterValue(c.card, 2), 0x078C);  // 116 steps below 0x0800
    EXPECT_EQ(in(c.bus, base + 6), 0x8C);        // the latch is read out: live again
}

TEST(SimMusicCard, InterruptNeedsWaitingBytesAndTheInputInterruptBit) {
    CardOnBus c;
    out(c.bus, 0x2A23, 0xBC);
    sendToHost(c.card, 0x41);
    EXPECT_FALSE(irqRaised(c.card));
    // Bits 1 to 3 of the control byte name the port C bit and bit 0 gives its new level, so 0x09
    // sets bit 4 and 0x08 clears it.
    out(c.bus, 0x2A23, 0x09);  // port C bit 4 set
    EXPECT_TRUE(irqRaised(c.card));
    c.drain();
    EXPECT_FALSE(irqRaised(c.card));
    sendToHost(c.card, 0x41);
    out(c.bus, 0x2A23, 0x08);  // bit 4 cleared
    EXPECT_FALSE(irqRaised(c.card));
}

}  // namespace
}  // namespace mkmid::platform

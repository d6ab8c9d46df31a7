/*
 * Exercises the byte transfer of the driver, both through a card unit and through the MPU-401.
 * Sending waits for room in the output and receiving waits for a byte, and each gives up after one
 * time-out. The command flag set by cmdmode and cleared by datamode decides how a sent byte is
 * treated; bit 8 of a received value marks a command reply. On the MPU, bytes that arrive during a
 * data send are kept in the receive queue, which getbyte reads. Fakes record the port accesses, so
 * the tests can check order as well as content.
 */
#include "midiport/transfer.h"

#include <gtest/gtest.h>

#include "midiport/machine_fake.h"

namespace mkmid::midiport {
namespace {

using platform::readAccess;
using platform::writeAccess;
using test::Machine;

constexpr platform::Port kUnit0 = platform::kCardUnit0Base;

TEST(Hexstr, GivesUpperCaseDigitsWithoutLeadingZeros) {
    const struct {
        std::int16_t value;
        const char* text;
    } cases[] = {
        {0, "0"},         {15, "F"},  {254, "FE"}, {255, "FF"},    {0x1D3, "1D3"},
        {0x7FFF, "7FFF"}, {-1, "-1"}, {-2, "-1"},  {-32768, "-1"},
    };
    for (const auto& c : cases) {
        // Negative values all give "-1", so -2 and -32768 cannot be told from a time-out in the
        // trace.
        EXPECT_EQ(hexstr(c.value), c.text) << c.value;
    }
}

TEST(CardReceive, CommandReplyFlagAdds256) {
    const struct {
        std::uint16_t sent;
        std::int16_t received;
    } cases[] = {{0x1E2, 0x1E2}, {0xE2, 0xE2}, {0x100, 0x100}, {0xFF, 0xFF}};
    for (const auto& c : cases) {
        Machine m;
        m.addCard(0);
        m.useCard(0);
        platform::sendToHost(m.cards[0], c.sent);
        EXPECT_EQ(getbyte(m.rt(), m.port), c.received) << c.sent;
        // The value is also left in the port, where callers of wait can look up what ended it.
        EXPECT_EQ(m.port.lastvalue, c.received);
    }
}

TEST(CardReceive, WaitsForAByteThatComesLater) {
    Machine m;
    m.addCard(0);
    m.useCard(0);
    m.port.cardtimer = false;
    // Twenty empty polls stay well inside the time-out of 500 ms, so the byte must still be taken.
    m.cards[0].hidePolls = 20;
    platform::sendToHost(m.cards[0], 0x41);
    EXPECT_EQ(mfcrecv(m.rt(), m.port), 0x41);
    EXPECT_EQ(m.cards[0].hidePolls, 0);
}

TEST(Receive, AByteShowingInThePassThatExpiresIsNotTaken) {
    // Time-out 0 on the time of day: it expires at the first check after the
    // clock has moved, 10 ms (ten pauses) after arming: the 11th pass.
    for (bool mpu : {false, true}) {
        for (int hidden : {9, 10}) {
            SCOPED_TRACE(mpu ? "MPU-401" : "card unit");
            Machine m;
            m.port.timeout = 0;
            std::int16_t value;
            std::size_t left;
            if (mpu) {
                m.addMpu();
                m.useMpu();
                // With 9 hidden passes the byte shows in pass 10 and is taken; with 10 it shows in
                // pass 11, where the time-out is already due.
                m.mpu.hidePolls = 1 + hidden;  // the first status read, then the passes
                m.mpu.held = {0x41};
                value = mpurecv(m.rt(), m.port);
                left = m.mpu.held.size();
            } else {
                m.addCard(0);
                m.useCard(0);
                m.port.cardtimer = false;
                m.cards[0].hidePolls = 1 + hidden;
                platform::sendToHost(m.cards[0], 0x41);
                value = mfcrecv(m.rt(), m.port);
                left = m.cards[0].toHost.size();
            }
            EXPECT_EQ(value, hidden == 9 ? 0x41 : -1) << hidden;
            // The late byte stays in the interface and can be read by the next receive.
            EXPECT_EQ(left, hidden == 9 ? 0u : 1u) << hidden;
        }
    }
}

TEST(Wait, EndsAtOnceOnATimedOutReceive) {
    Machine m;
    m.addCard(0);
    m.useCard(0);
    m.port.cardtimer = false;
    m.port.traceon = true;
    m.cards[0].silent = true;
    std::int64_t before = m.nowMicros();
    wait(m.rt(), m.port, 0x1E2);
    EXPECT_EQ(m.output(), " wait:1E2<-1");
    EXPECT_EQ(m.port.lastvalue, -1);
    std::int64_t waited = m.nowMicros() - before;
    // One time-out ends the wait. If it went on until the expected value came, a silent unit would
    // hold the driver for ever.
    EXPECT_GT(waited, 500'000);
    EXPECT_LT(waited, 520'000);
}

TEST(Wait, DropsOtherValuesUntilTheExpectedOne) {
    Machine m;
    m.addCard(0);
    m.useCard(0);
    m.port.traceon = true;
    for (std::uint16_t v : {0x41, 0x1D0, 0x1E2, 0x42}) {
        platform::sendToHost(m.cards[0], v);
    }
    wait(m.rt(), m.port, 0x1E2);
    EXPECT_EQ(m.output(), " wait:1E2<41<1D0<1E2");
    // Only 0x42 is left: reading stops at the expected value, so whatever follows stays for the
    // next caller.
    EXPECT_EQ(m.cards[0].toHost.size(), 1u);
}

TEST(CardSend, CommandGoesOutWithoutBit8AndIsTracedWithIt) {
    Machine m;
    m.addCard(0);
    m.useCard(0);
    m.port.traceon = true;
    // Has to come before the send, because bit 8 of the value alone does not make a byte a
    // command.
    cmdmode(m.port);
    sendbyte(m.rt(), m.port, 0x1D0);
    EXPECT_EQ(m.writesTo(kUnit0 + 1), std::vector<std::uint8_t>{0xD0});
    // The card learns that this is a command from 0x10 in its control port, not from the byte
    // itself.
    EXPECT_EQ(m.writesTo(kUnit0 + 8), std::vector<std::uint8_t>{0x10});
    EXPECT_EQ(m.cards[0].commands, std::vector<std::uint8_t>{0xD0});
    EXPECT_EQ(m.output(), ">1D0");
}

TEST(CardSend, ModeSwitchesKeepTheControlByte) {
    Machine m;
    m.addCard(0);
    m.useCard(0);
    m.port.ctlbyte = 0xC0;
    cmdmode(m.port);
    EXPECT_TRUE(m.port.cmdflag);
    datamode(m.port);
    EXPECT_FALSE(m.port.cmdflag);
    // 0xC0 with the command bit 0x10 gives 0xD0, then 0xC0 again. The stored control byte does not
    // take up that bit, so its other bits survive the switch.
    EXPECT_EQ(m.writesTo(kUnit0 + 8), (std::vector<std::uint8_t>{0xD0, 0xC0}));
    EXPECT_EQ(m.port.ctlbyte, 0xC0);
}

TEST(CardSend, WaitsWhileTheOutputIsFullAndSendsAfterATimeOutAnyway) {
    for (int busy : {3, 1'000'000}) {
        Machine m;
        m.addCard(0);
        m.useCard(0);
        m.port.cardtimer = false;
        // Three polls end within a few milliseconds; a million outlast the time-out, and the byte
        // is then written all the same.
        m.cards[0].busyPolls = busy;
        std::int64_t before = m.nowMicros();
        sendbyte(m.rt(), m.port, 0x90);
        EXPECT_EQ(m.cards[0].dataOut, std::vector<std::uint8_t>{0x90}) << busy;
        std::int64_t waited = m.nowMicros() - before;
        if (busy == 3) {
            EXPECT_LT(waited, 5'000);
        } else {
            EXPECT_GT(waited, 500'000);
            EXPECT_LT(waited, 520'000);
        }
    }
}

TEST(MpuSend, CommandPausesWaitsForTheAnswerAndTracesInOrder) {
    Machine m;
    m.addMpu();
    m.useMpu();
    m.port.traceon = true;
    cmdmode(m.port);
    std::int64_t before = m.nowMicros();
    sendbyte(m.rt(), m.port, 0xFF);
    EXPECT_EQ(m.mpu.commands, std::vector<std::uint8_t>{0xFF});
    // The trace shows the command last although it was sent first, because it is added after the
    // wait for its answer.
    EXPECT_EQ(m.output(), " wait:FE<FE>FF");
    EXPECT_EQ(m.port.lastvalue, 0xFE);
    // Exactly the fixed pause of 100 ms: the answer is already there when the pause ends, so the
    // receive adds nothing.
    EXPECT_EQ(m.nowMicros() - before, 100'000);  // the answer is there at once
    // The command goes out first, the answer is read afterwards.
    std::vector<platform::PortAccess> expected = {readAccess(0x331, 0x80), writeAccess(0x331, 0xFF),
                                                  readAccess(0x331, 0x00), readAccess(0x330, 0xFE)};
    EXPECT_EQ(m.accesses(0x330, 0x331), expected);
}

TEST(MpuSend, DataGoesToTheDataPort) {
    Machine m;
    m.addMpu();
    m.useMpu();
    sendbyte(m.rt(), m.port, 0x1C5);
    // The flag is not set here, so 0x1C5 goes out as data despite its bit 8, cut to the low byte.
    EXPECT_EQ(m.mpu.dataOut, std::vector<std::uint8_t>{0xC5});
    EXPECT_TRUE(m.mpu.commands.empty());
}

TEST(MpuSend, HeldBytesGoToTheQueueBeforeADataByte) {
    Machine m;
    m.addMpu();
    m.useMpu();
    m.mpu.held = {0x90, 0x3C};
    // The fake takes no data until its held bytes are read. A send that only waited would run into
    // its time-out, so it has to fetch them itself.
    m.mpu.busyWhileHolding = true;
    sendbyte(m.rt(), m.port, 0x45);
    std::vector<platform::PortAccess> data = m.accesses(0x330, 0x330);
    std::vector<platform::PortAccess> expected = {readAccess(0x330, 0x90), readAccess(0x330, 0x3C),
                                                  writeAccess(0x330, 0x45)};
    EXPECT_EQ(data, expected);
    EXPECT_EQ(m.queue.qcount, 2);
    // Switched on only now, so that the trace holds just the two reads from the queue, in order of
    // arrival.
    m.port.traceon = true;
    EXPECT_EQ(getbyte(m.rt(), m.port), 0x90);
    EXPECT_EQ(getbyte(m.rt(), m.port), 0x3C);
    EXPECT_EQ(m.output(), "<90<3C");
}

TEST(MpuSend, InCommandModeTheWaitDropsTheHeldBytes) {
    Machine m;
    m.addMpu();
    m.useMpu();
    m.mpu.held = {0x90, 0x3C};
    m.mpu.busyWhileHolding = true;
    m.port.traceon = true;
    cmdmode(m.port);
    sendbyte(m.rt(), m.port, 0xFF);
    EXPECT_EQ(m.output(), " wait:FE<90<3C<FE>FF");
    // The bytes were consumed by the wait for 0xFE, which drops everything else; in contrast to a
    // data send, nothing is kept for later.
    EXPECT_EQ(m.queue.qcount, 0);
    EXPECT_EQ(m.mpu.commands, std::vector<std::uint8_t>{0xFF});
}

TEST(MpuSend, WithNoInterfaceEachByteWaitsOutOneTimeOut) {
    Machine m;  // nothing at 0x330: the status reads 0xFF
    std::int64_t before = m.nowMicros();
    sendbyte(m.rt(), m.port, 0x90);
    std::int64_t waited = m.nowMicros() - before;
    EXPECT_GT(waited, 500'000);
    EXPECT_LT(waited, 520'000);
    // With neither interface active the MPU path is used, and the byte is written once the wait is
    // over.
    EXPECT_EQ(m.writesTo(0x330), std::vector<std::uint8_t>{0x90});
}

TEST(MpuReceive, TimesOutWhenNothingComes) {
    Machine m;
    m.addMpu();
    m.useMpu();
    m.port.timeout = 50;
    std::int64_t before = m.nowMicros();
    EXPECT_EQ(mpurecv(m.rt(), m.port), -1);
    std::int64_t waited = m.nowMicros() - before;
    // The time of day moves by 10 ms, so a limit of 50 is first exceeded at 60.
    EXPECT_GT(waited, 50'000);
    EXPECT_LT(waited, 70'000);
}

TEST(MpuReceive, MovedPortIsUsed) {
    Machine m;
    m.mpu.base = 0x300;
    m.addMpu();
    m.useMpu();
    // Must match the base of the fake; the data port is this value and the status port the one
    // after it.
    m.port.mpuport = 0x300;
    m.mpu.held = {0x7F};
    EXPECT_TRUE(mpuavail(m.port));
    EXPECT_EQ(getbyte(m.rt(), m.port), 0x7F);
    // The only held byte has been read, so availability follows the interface and is not
    // remembered.
    EXPECT_FALSE(mpuavail(m.port));
}

}  // namespace
}  // namespace mkmid::midiport

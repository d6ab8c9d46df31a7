/*
 * Runs the MIDI driver's interrupt reception on a simulated PC and checks the port traffic and
 * state it leaves. Most tests build a Machine, add an MPU-401 or a card unit, start the driver
 * with -i, then look at the vector table, the 8259's mask, the receive queue and the bus log.
 * Devices and old handlers have to be in place before start, which looks for the hardware and
 * takes the vector over. Clearing the log after start keeps start-up traffic out of the
 * comparison.
 */
#include "midiport/interrupts.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "midiport/machine_fake.h"
#include "midiport/transfer.h"

namespace mkmid::midiport {
namespace {

using platform::readAccess;
using platform::writeAccess;
using test::Machine;
using test::OldHandler;

constexpr platform::Port kUnit0 = platform::kCardUnit0Base;

// The writes to the 8259 and the card's 8255 and control registers, in order.
std::vector<platform::PortAccess> interruptWrites(const Machine& m) {
    // Reads are dropped, so a read and write back of the mask at port 0x21 counts as its write
    // alone.
    std::vector<platform::PortAccess> writes;
    for (const platform::PortAccess& access : m.bus.log) {
        bool interesting = access.port == 0x20 || access.port == 0x21 ||
                           access.port == kUnit0 + 3 || access.port == kUnit0 + 8;
        if (access.write && interesting) {
            writes.push_back(access);
        }
    }
    return writes;
}

bool lineMasked(const Machine& m, int line) {
    return (m.pic.mask & (1 << line)) != 0;
}

TEST(MpuInterrupts, HandlerOnLine2CollectsBytesOneAtATime) {
    Machine m;
    m.addMpu();
    OldHandler old;
    platform::setVector(m.vectors, 0x0A, old.handler());
    m.start({"-i"});
    ASSERT_TRUE(m.port.irqmode);
    EXPECT_EQ(m.port.irqnum, 2);
    EXPECT_EQ(m.port.irqvector, 0x0A);
    EXPECT_EQ(m.port.irqmask, 0x04);
    EXPECT_NE(platform::getVector(m.vectors, 0x0A), old.handler());
    EXPECT_EQ(m.port.oldvector, old.handler());
    EXPECT_FALSE(lineMasked(m, 2));

    m.mpu.held = {0x41, 0xFF};
    m.bus.log.clear();
    // Raised lines are served at this call, so the test decides when the handler runs. Two bytes
    // are held, yet one delivery takes only the first.
    platform::deliveryPoint(m.bus);
    EXPECT_EQ(m.pic.delivered, std::vector<int>{2});  // one byte per interrupt
    // The handler masks, unmasks and then sends the end of interrupt.
    std::vector<platform::PortAccess> expected = {writeAccess(0x21, 0xFC | 0x04),
                                                  writeAccess(0x21, 0xF8), writeAccess(0x20, 0x20)};
    EXPECT_EQ(interruptWrites(m), expected);
    EXPECT_EQ(old.calls, 0);

    m.port.traceon = true;
    EXPECT_EQ(getbyte(m.rt(), m.port), 0x41);
    EXPECT_EQ(getbyte(m.rt(), m.port), 0xFF);
    EXPECT_EQ(m.output(), "<41<FF");
    // The second interrupt came during the getbyte calls, without another explicit delivery point.
    // Nothing left in service shows that both runs sent their end of interrupt.
    EXPECT_EQ(m.pic.delivered, (std::vector<int>{2, 2}));
    EXPECT_EQ(m.pic.inService, 0);
}

TEST(MpuInterrupts, TakingFromTheQueueMasksTheLine) {
    Machine m;
    m.addMpu();
    m.start({"-i"});
    m.mpu.held = {0x41};
    platform::deliveryPoint(m.bus);
    ASSERT_EQ(m.queue.qcount, 1);
    m.bus.log.clear();
    EXPECT_EQ(getbyte(m.rt(), m.port), 0x41);
    // The whole log is compared, reads included: 0xF8 | 0x04 gives 0xFC, and clearing 0x04 gives
    // 0xF8 again. No MPU-401 port appears, because the byte was already in the queue.
    std::vector<platform::PortAccess> expected = {readAccess(0x21, 0xF8), writeAccess(0x21, 0xFC),
                                                  readAccess(0x21, 0xFC), writeAccess(0x21, 0xF8)};
    EXPECT_EQ(m.bus.log, expected);
}

TEST(MpuInterrupts, ReceiveThatFindsNothingWaitsTwoTimeOuts) {
    Machine m;
    m.addMpu();
    m.start({"-i"});
    std::int64_t before = m.nowMicros();
    EXPECT_EQ(getbyte(m.rt(), m.port), -1);
    std::int64_t waited = m.nowMicros() - before;
    // The time is virtual. The bounds allow just over one second for both time-outs together,
    // about half a second each.
    EXPECT_GT(waited, 1'000'000);
    EXPECT_LT(waited, 1'040'000);
}

TEST(MpuInterrupts, CommandSendKeepsTheLineMaskedUntilItsAnswerIsRead) {
    Machine m;
    m.addMpu();
    m.start({"-i"});
    m.bus.log.clear();
    m.port.traceon = true;
    cmdmode(m.port);
    sendbyte(m.rt(), m.port, 0xFF);
    // Guards the indexing below. The first two accesses must mask the line and the last must
    // unmask it, so the whole send lies between them.
    ASSERT_GE(m.bus.log.size(), 4u);
    EXPECT_EQ(m.bus.log[0], readAccess(0x21, 0xF8));
    EXPECT_EQ(m.bus.log[1], writeAccess(0x21, 0xFC));
    EXPECT_EQ(m.bus.log.back(), writeAccess(0x21, 0xF8));
    EXPECT_TRUE(m.pic.delivered.empty());  // the answer raised the line while it was masked
    EXPECT_EQ(m.output(), " wait:FE<FE>FF");
    // The answer FE was read by the send itself; had the handler taken it, it would have been left
    // in the queue or shown as a delivery.
    EXPECT_EQ(m.queue.qcount, 0);
}

TEST(MpuInterrupts, ExitPutsTheOldVectorBackAndResetsTheInterface) {
    Machine m;
    m.addMpu();
    OldHandler old;
    platform::setVector(m.vectors, 0x0A, old.handler());
    m.start({"-i"});
    // Forgets the commands of start-up, so that the single 0xFF expected below can only come from
    // the exit.
    m.mpu.commands.clear();
    m.bus.log.clear();
    exitmfc(m.rt(), m.port);
    EXPECT_EQ(platform::getVector(m.vectors, 0x0A), old.handler());
    EXPECT_EQ(m.mpu.commands, std::vector<std::uint8_t>{0xFF});
    EXPECT_FALSE(lineMasked(m, 2));  // the reset's send unmasks the line at its end
    // Masked first (exit), then masked and unmasked around the reset.
    std::vector<std::uint8_t> maskWrites = m.writesTo(0x21);
    ASSERT_EQ(maskWrites.size(), 2u);
    EXPECT_EQ(maskWrites[0], 0xFC);
    EXPECT_EQ(maskWrites[1], 0xF8);
}

TEST(CardInterrupts, InstallationWritesThenModeSwitchesUseTheNewControlByte) {
    Machine m;
    m.addCard(0);
    OldHandler old;
    platform::setVector(m.vectors, 0x0B, old.handler());
    m.start({"-i"});
    ASSERT_TRUE(m.port.irqmode);
    EXPECT_EQ(m.port.irqnum, 3);
    EXPECT_EQ(m.port.irqvector, 0x0B);
    EXPECT_NE(platform::getVector(m.vectors, 0x0B), old.handler());
    std::vector<platform::PortAccess> writes = interruptWrites(m);
    ASSERT_GE(writes.size(), 4u);
    std::vector<platform::PortAccess> tail(writes.end() - 4, writes.end());
    std::vector<platform::PortAccess> expected = {
        writeAccess(kUnit0 + 3, 0xBC), writeAccess(kUnit0 + 8, 0xC0), writeAccess(kUnit0 + 3, 0x09),
        writeAccess(0x21, 0xF4)};
    EXPECT_EQ(tail, expected);
    EXPECT_EQ(std::count(writes.begin(), writes.end(), writeAccess(kUnit0 + 8, 0xC0)), 1);

    m.bus.log.clear();
    cmdmode(m.port);
    datamode(m.port);
    // The two modes differ in bit 4 alone: 0xD0 for commands, 0xC0 for data. The data value equals
    // the control byte written at installation, so a mode switch keeps the interrupt setting.
    EXPECT_EQ(m.writesTo(kUnit0 + 8), (std::vector<std::uint8_t>{0xD0, 0xC0}));
}

TEST(CardInterrupts, HandlerTakesEveryWaitingByteInOneRun) {
    Machine m;
    m.addCard(0);
    m.start({"-i"});
    platform::sendToHost(m.cards[0], 0x41);
    // A value above 0xFF checks that the ninth bit survives the handler and the queue; it is
    // traced as 1E2.
    platform::sendToHost(m.cards[0], 0x1E2);
    platform::sendToHost(m.cards[0], 0xFF);
    m.bus.log.clear();
    platform::deliveryPoint(m.bus);
    EXPECT_EQ(m.pic.delivered, std::vector<int>{3});
    EXPECT_TRUE(m.cards[0].toHost.empty());
    // The card's handler sends the end of interrupt before it unmasks.
    std::vector<platform::PortAccess> expected = {writeAccess(0x21, 0xF4 | 0x08),
                                                  writeAccess(0x20, 0x20), writeAccess(0x21, 0xF4)};
    EXPECT_EQ(interruptWrites(m), expected);
    m.port.traceon = true;
    EXPECT_EQ(getbyte(m.rt(), m.port), 0x41);
    EXPECT_EQ(getbyte(m.rt(), m.port), 0x1E2);
    EXPECT_EQ(getbyte(m.rt(), m.port), 0xFF);
    EXPECT_EQ(m.output(), "<41<1E2<FF");
}

TEST(CardInterrupts, ReplyArrivingDuringAReceiveComesThroughTheQueue) {
    Machine m;
    m.addCard(0);
    m.start({"-i"});
    platform::sendToHost(m.cards[0], 0x1D0);  // delivered at the receive's first check
    EXPECT_EQ(mfcrecv(m.rt(), m.port), 0x1D0);
    EXPECT_EQ(m.pic.delivered, std::vector<int>{3});
    EXPECT_TRUE(m.port.irqenabled);
}

TEST(CardInterrupts, ExitMasksTheLineAndSendsNothingToTheCard) {
    Machine m;
    m.addCard(0);
    OldHandler old;
    platform::setVector(m.vectors, 0x0B, old.handler());
    m.start({"-i"});
    m.bus.log.clear();
    exitmfc(m.rt(), m.port);
    EXPECT_EQ(platform::getVector(m.vectors, 0x0B), old.handler());
    EXPECT_TRUE(lineMasked(m, 3));
    // Unlike the MPU-401, the card gets no reset at exit, so the line stays masked and no port
    // from the unit's base to base + 8 is touched.
    EXPECT_TRUE(m.accesses(kUnit0, kUnit0 + 8).empty());
    EXPECT_FALSE(m.port.irqenabled);
}

TEST(ExitHook, PassesTheChainOnToTheEarlierHead) {
    Machine m;
    int ran = 0;
    // The address of ran marks this hook, so the test can tell by the context pointer whether the
    // driver's hook or the earlier one is at the head.
    runtime::ExitHook earlier{
        [](runtime::Runtime&, void* context) { ++*static_cast<int*>(context); }, &ran};
    runtime::installExitHook(m.rt(), earlier);
    m.start();
    EXPECT_NE(m.rt().exit.exitHook.context, earlier.context);
    m.bus.log.clear();
    exitmfc(m.rt(), m.port);
    EXPECT_EQ(m.rt().exit.exitHook.run, earlier.run);
    EXPECT_EQ(m.rt().exit.exitHook.context, earlier.context);
    EXPECT_TRUE(m.bus.log.empty());  // no handler and no MPU-401: nothing else to do
}

TEST(ExitHook, RunsAtTheEndOfTheProgramAndResetsTheMpu) {
    // halt ends the process, so it runs in a child whose exit code and output are checked
    // afterwards. The last FF in the trace, after TRUE, is the exit hook's reset.
    test::ChildResult child = test::runInChild([] {
        Machine m;
        m.addMpu();
        m.start({"-d"});
        runtime::halt(m.rt(), 0);
    });
    EXPECT_EQ(child.exitCode, 0);
    EXPECT_EQ(child.stdoutBytes,
              " initmfc check mpu- wait:FE<FE>FF wait:FE<FE>3FTRUE wait:FE<FE>FF");
}

TEST(Irqoff, DoesNothingWhenTheDriverHadNotUnmasked) {
    Machine m;
    // The driver is not started here. A mask bit alone must not make irqoff touch port 0x21, and
    // irqon must neither unmask nor install a handler.
    m.port.irqmask = 0x04;
    irqoff(m.port);
    EXPECT_TRUE(m.bus.log.empty());
    irqon(m.rt(), m.port);  // not in interrupt mode either
    EXPECT_TRUE(m.bus.log.empty());
    EXPECT_FALSE(m.port.vectorset);
}

}  // namespace
}  // namespace mkmid::midiport

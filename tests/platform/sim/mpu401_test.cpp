/*
 * The simulated MPU-401 is driven through the bus as a program would drive it: commands and status
 * on one port, data on the port below. Each command queues an answer in held, and status and
 * interrupt follow that queue until the data port empties it. Further switches make the device
 * slow, silent or wrong.
 */
#include "platform/sim/mpu401.h"

#include <gtest/gtest.h>

namespace mkmid::platform {
namespace {

struct MpuOnBus {
    PortBus bus;
    SimMpu401 mpu;
    MpuOnBus() { attachMpu401(bus, mpu); }
};

TEST(SimMpu401, AnswersEveryCommandWithFE) {
    MpuOnBus m;
    EXPECT_EQ(in(m.bus, 0x331), kMpuInputEmpty);
    EXPECT_FALSE(irqRaised(m.mpu));
    out(m.bus, 0x331, 0xFF);
    out(m.bus, 0x331, 0x3F);
    // The empty flag is set while nothing waits, so zero means that a byte can be read and another
    // can be sent.
    EXPECT_EQ(in(m.bus, 0x331), 0x00);  // a byte waiting, ready for more
    EXPECT_TRUE(irqRaised(m.mpu));
    EXPECT_EQ(in(m.bus, 0x330), 0xFE);
    EXPECT_EQ(in(m.bus, 0x330), 0xFE);
    EXPECT_EQ(in(m.bus, 0x331), kMpuInputEmpty);
    EXPECT_EQ(m.mpu.commands, (std::vector<std::uint8_t>{0xFF, 0x3F}));
    EXPECT_FALSE(irqRaised(m.mpu));
}

TEST(SimMpu401, DataBytesGoToTheOutputAndAreLogged) {
    MpuOnBus m;
    out(m.bus, 0x330, 0x90);
    out(m.bus, 0x330, 0x3C);
    EXPECT_EQ(m.mpu.dataOut, (std::vector<std::uint8_t>{0x90, 0x3C}));
    EXPECT_TRUE(m.mpu.held.empty());
    std::vector<PortAccess> expected = {writeAccess(0x330, 0x90), writeAccess(0x330, 0x3C)};
    EXPECT_EQ(m.mpu.log, expected);
}

TEST(SimMpu401, FaultSwitches) {
    MpuOnBus m;
    // Each status read uses up one busy poll, so the third one finds the device ready.
    m.mpu.busyPolls = 2;
    EXPECT_EQ(in(m.bus, 0x331), kMpuInputEmpty | kMpuOutputBusy);
    EXPECT_EQ(in(m.bus, 0x331), kMpuInputEmpty | kMpuOutputBusy);
    EXPECT_EQ(in(m.bus, 0x331), kMpuInputEmpty);

    m.mpu.silent = true;
    out(m.bus, 0x331, 0xFF);
    EXPECT_TRUE(m.mpu.held.empty());
    m.mpu.silent = false;
    m.mpu.answer = 0x12;
    out(m.bus, 0x331, 0xFF);
    // The answer is at the front because the command sent while silent queued nothing.
    EXPECT_EQ(m.mpu.held.front(), 0x12);

    m.mpu.hidePolls = 1;
    m.mpu.busyWhileHolding = true;
    EXPECT_EQ(in(m.bus, 0x331), kMpuInputEmpty | kMpuOutputBusy);  // held, but hidden
    // The previous read used up the hidden poll, so the held byte now shows; the device stays busy
    // until that byte is read.
    EXPECT_EQ(in(m.bus, 0x331), kMpuOutputBusy);
    EXPECT_EQ(in(m.bus, 0x330), 0x12);
    EXPECT_EQ(in(m.bus, 0x331), kMpuInputEmpty);
}

TEST(SimMpu401, MovedBase) {
    PortBus bus;
    SimMpu401 mpu;
    // The base is set before attaching, and the ports move with it: status is at 0x301 and the
    // default one reads 0xFF.
    mpu.base = 0x300;
    attachMpu401(bus, mpu);
    EXPECT_EQ(in(bus, 0x331), 0xFF);
    EXPECT_EQ(in(bus, 0x301), kMpuInputEmpty);
}

}  // namespace
}  // namespace mkmid::platform

/*
 * Maps accesses to the two ports onto operations on a SimMpu401, logging each one. A command
 * queues its answer in held, readStatus reports that something is queued, and readData takes it
 * out. The interrupt level is worked out from the same queue, so it drops by itself once the last
 * byte is read.
 */
#include "platform/sim/mpu401.h"

namespace mkmid::platform {
namespace {

std::uint8_t readPort(void* context, Port port) {
    SimMpu401& mpu = *static_cast<SimMpu401*>(context);
    std::uint8_t value = port - mpu.base == kMpuDataOffset ? readData(mpu) : readStatus(mpu);
    mpu.log.push_back(readAccess(port, value));
    return value;
}

void writePort(void* context, Port port, std::uint8_t value) {
    SimMpu401& mpu = *static_cast<SimMpu401*>(context);
    mpu.log.push_back(writeAccess(port, value));
    if (port - mpu.base == kMpuDataOffset) {
        writeData(mpu, value);
    } else {
        writeCommand(mpu, value);
    }
}

// Uses up one poll of a fault switch: from 2, two calls give true and the third false. Zero or
// less means off.
bool countDown(int& polls) {
    if (polls <= 0) {
        return false;
    }
    --polls;
    return true;
}

}  // namespace

void attachMpu401(PortBus& bus, SimMpu401& mpu) {
    // The bus keeps the address of mpu, so the device must stay in place while attached. The base
    // is copied, so it has to be set beforehand.
    attach(bus, PortHandler{mpu.base, 2, readPort, writePort, &mpu});
}

std::uint8_t readData(SimMpu401& mpu) {
    if (!mpu.held.empty()) {
        mpu.lastData = mpu.held.front();
        mpu.held.pop_front();
    }
    return mpu.lastData;
}

void writeData(SimMpu401& mpu, std::uint8_t value) {
    mpu.dataOut.push_back(value);
}

std::uint8_t readStatus(SimMpu401& mpu) {
    // The countdown comes first so that a poll is used up even when busyWhileHolding alone would
    // report busy.
    bool busy = countDown(mpu.busyPolls) || (mpu.busyWhileHolding && !mpu.held.empty());
    bool hidden = countDown(mpu.hidePolls);
    std::uint8_t status = busy ? kMpuOutputBusy : 0;
    if (mpu.held.empty() || hidden) {
        status |= kMpuInputEmpty;
    }
    return status;
}

void writeCommand(SimMpu401& mpu, std::uint8_t value) {
    mpu.commands.push_back(value);
    if (!mpu.silent) {
        mpu.held.push_back(mpu.answer);
    }
}

// Hidden polls affect only the status, so the line can be up while readStatus reports no byte.
bool irqRaised(const SimMpu401& mpu) {
    return !mpu.held.empty();
}

IrqSource irqSource(const SimMpu401& device) {
    return IrqSource{
        [](const void* context) { return irqRaised(*static_cast<const SimMpu401*>(context)); },
        &device};
}

}  // namespace mkmid::platform

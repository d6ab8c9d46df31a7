/*
 * Puts an eight-line interrupt controller behind two bus ports and delivers its interrupts by
 * calling handlers synchronously. Port accesses read or change the mask and the in-service bits
 * and are logged; the bus's delivery hook picks a line from those bits and the devices' levels,
 * then runs its vector's handler. attachPic8259 must come before the first delivery, since it sets
 * the vector table pointer.
 */
#include "platform/sim/pic8259.h"

namespace mkmid::platform {
namespace {

std::uint8_t readPort(void* context, Port port) {
    SimPic8259& pic = *static_cast<SimPic8259*>(context);
    std::uint8_t value = port == kPicMaskPort ? readMask(pic) : readCommand(pic);
    pic.log.push_back(readAccess(port, value));
    return value;
}

void writePort(void* context, Port port, std::uint8_t value) {
    SimPic8259& pic = *static_cast<SimPic8259*>(context);
    pic.log.push_back(writeAccess(port, value));
    if (port == kPicMaskPort) {
        writeMask(pic, value);
    } else {
        writeCommand(pic, value);
    }
}

void deliverHook(void* context) {
    deliverPending(*static_cast<SimPic8259*>(context));
}

bool raised(const SimPic8259& pic, int line) {
    const IrqSource& source = pic.lines[line];
    return source.raised != nullptr && source.raised(source.context);
}

// The line to deliver now, or -1.
int pendingLine(const SimPic8259& pic) {
    for (int line = 0; line < kPicLines; ++line) {
        std::uint8_t bit = static_cast<std::uint8_t>(1 << line);
        if ((pic.inService & bit) != 0) {
            return -1;  // this line and all below it wait for the end of interrupt
        }
        // Levels are polled, not latched: a line that drops again before a delivery point leaves
        // nothing pending.
        if ((pic.mask & bit) == 0 && raised(pic, line)) {
            return line;
        }
    }
    return -1;
}

}  // namespace

void attachPic8259(PortBus& bus, SimPic8259& pic, VectorTable& vectors) {
    pic.vectors = &vectors;
    attach(bus, PortHandler{kPicCommandPort, 2, readPort, writePort, &pic});
    bus.delivery = DeliveryHook{deliverHook, &pic};
}

void connectLine(SimPic8259& pic, int line, IrqSource source) {
    pic.lines[line] = source;
}

std::uint8_t readMask(SimPic8259& pic) {
    return pic.mask;
}

void writeMask(SimPic8259& pic, std::uint8_t value) {
    pic.mask = value;
}

std::uint8_t readCommand(SimPic8259& pic) {
    return pic.inService;
}

void writeCommand(SimPic8259& pic, std::uint8_t value) {
    if (value != kPicEndOfInterrupt) {
        return;
    }
    ++pic.endOfInterrupts;
    pic.inService &= static_cast<std::uint8_t>(pic.inService - 1);  // lowest set bit
}

void deliverPending(SimPic8259& pic) {
    int line = pendingLine(pic);
    if (line < 0) {
        return;
    }
    // Marked before the handler runs, so a delivery nested inside the handler can only be for a
    // higher-priority line until the end of interrupt is written.
    pic.inService |= static_cast<std::uint8_t>(1 << line);
    pic.delivered.push_back(line);
    InterruptHandler handler =
        getVector(*pic.vectors, static_cast<std::uint8_t>(kPicFirstVector + line));
    if (handler.empty()) {
        writeCommand(pic, kPicEndOfInterrupt);
        return;
    }
    handler.run(handler.context);
}

}  // namespace mkmid::platform

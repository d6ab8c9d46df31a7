/*
 * Dispatches each port access to the first attached handler whose range covers the port. The in
 * and out functions call the device first, log the access second and only then pass a delivery
 * point, so an interrupt delivered there finds the device already updated, and its own accesses
 * are logged after the one before it.
 */
#include "platform/port_bus.h"

namespace mkmid::platform {
namespace {

const PortHandler* handlerFor(const PortBus& bus, Port port) {
    for (const PortHandler& handler : bus.handlers) {
        // Without the first test a port below the range would match, since the difference is a
        // signed int: 0x32F - 0x330 is -1, less than any count.
        if (port >= handler.firstPort && port - handler.firstPort < handler.count) {
            return &handler;
        }
    }
    return nullptr;
}

void record(PortBus& bus, const PortAccess& access) {
    if (bus.logAccesses) {
        bus.log.push_back(access);
    }
}

}  // namespace

void attach(PortBus& bus, const PortHandler& handler) {
    bus.handlers.push_back(handler);
}

void reset(PortBus& bus) {
    // Logging is switched off too, so a caller that wants a log sets logAccesses again.
    bus = PortBus{};
}

std::uint8_t in(PortBus& bus, Port port) {
    const PortHandler* handler = handlerFor(bus, port);
    std::uint8_t value = kFloatingBus;
    if (handler != nullptr && handler->read != nullptr) {
        value = handler->read(handler->context, port);
    }
    record(bus, readAccess(port, value));
    deliveryPoint(bus);
    return value;
}

void out(PortBus& bus, Port port, std::uint8_t value) {
    const PortHandler* handler = handlerFor(bus, port);
    if (handler != nullptr && handler->write != nullptr) {
        handler->write(handler->context, port, value);
    }
    record(bus, writeAccess(port, value));
    deliveryPoint(bus);
}

void deliveryPoint(PortBus& bus) {
    if (bus.delivery.run == nullptr || bus.delivering) {
        return;
    }
    // Port accesses made inside the hook come back here through in and out; the flag makes them
    // return early instead of nesting.
    bus.delivering = true;
    bus.delivery.run(bus.delivery.context);
    bus.delivering = false;
}

}  // namespace mkmid::platform

#pragma once
// The PC's byte-wide I/O ports. A bus is a table of devices, each behind a
// range of ports; a read from a port with nothing behind it gives 0xFF and a
// write to it goes nowhere. The shipped program runs on an empty bus; tests
// put simulated devices on their own bus.
//
// Interrupts: an interrupt controller on the bus registers a delivery hook.
// The bus calls it at its delivery points (after every port access, and when
// the driver checks a time-out), never while an interrupt handler is already
// running, so a device's interrupt reaches the main line at a defined place.

#include <cstdint>
#include <vector>

namespace mkmid::platform {

using Port = std::uint16_t;

/// What a read from a port with nothing behind it gives.
inline constexpr std::uint8_t kFloatingBus = 0xFF;

/// One device's range of ports.
struct PortHandler {
    Port firstPort = 0;
    std::uint16_t count = 0;
    std::uint8_t (*read)(void* context, Port port) = nullptr;               // none: reads 0xFF
    void (*write)(void* context, Port port, std::uint8_t value) = nullptr;  // none: dropped
    void* context = nullptr;
};

/// One port access, as the logs of the bus and of the devices record it.
struct PortAccess {
    bool write = false;
    Port port = 0;
    std::uint8_t value = 0;
    bool operator==(const PortAccess&) const = default;
};

/// A read of `value` from `port`, as the logs record it.
inline PortAccess readAccess(Port port, std::uint8_t value) {
    return {false, port, value};
}
/// A write of `value` to `port`, as the logs record it.
inline PortAccess writeAccess(Port port, std::uint8_t value) {
    return {true, port, value};
}

/// Called at each delivery point; an interrupt controller delivers a pending
/// interrupt from here.
struct DeliveryHook {
    void (*run)(void* context) = nullptr;
    void* context = nullptr;
};

struct PortBus {
    std::vector<PortHandler> handlers;  // the first one that covers a port serves it
    DeliveryHook delivery;
    bool delivering = false;   // an interrupt handler runs: no delivery inside it
    bool logAccesses = false;  // record every access in `log`
    std::vector<PortAccess> log;
};

/// Puts a device's range of ports on the bus.
void attach(PortBus& bus, const PortHandler& handler);
/// Takes every device and the delivery hook off the bus and clears its log.
void reset(PortBus& bus);
/// Reads one byte from a port, then passes a delivery point.
std::uint8_t in(PortBus& bus, Port port);
/// Writes one byte to a port, then passes a delivery point.
void out(PortBus& bus, Port port, std::uint8_t value);
/// A delivery point: lets the interrupt controller deliver a pending interrupt
/// unless an interrupt handler is running already.
void deliveryPoint(PortBus& bus);

}  // namespace mkmid::platform

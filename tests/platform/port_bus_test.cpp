/*
 * These tests send reads and writes through a port bus and check which handler gets them, what is
 * logged and when the delivery hook runs. A handler claims a range of ports and finds its device
 * through a context pointer, so the device must outlive its use on the bus. A port that no handler
 * answers reads 0xFF and swallows writes.
 */
#include "platform/port_bus.h"

#include <gtest/gtest.h>

#include <vector>

namespace mkmid::platform {
namespace {

// A device of a few ports that remembers what was written to it.
struct Latches {
    std::vector<std::uint8_t> values = std::vector<std::uint8_t>(4, 0);
};

// A read returns the stored value plus one, which tells a byte that came through the read function
// from one merely echoed. The low two bits of the port pick the slot, so 0x303 uses slot 3; this
// matches the offset only when first is a multiple of four.
PortHandler latchesAt(Port first, Latches& latches) {
    return PortHandler{first, 4,
                       [](void* context, Port port) {
                           Latches& l = *static_cast<Latches*>(context);
                           return static_cast<std::uint8_t>(l.values[port & 3] + 1);
                       },
                       [](void* context, Port port, std::uint8_t value) {
                           static_cast<Latches*>(context)->values[port & 3] = value;
                       },
                       &latches};
}

TEST(PortBus, EmptyBusReadsFFAndDropsWrites) {
    PortBus bus;
    for (Port port : {0x0000, 0x0021, 0x0330, 0x2A22, 0xFFFF}) {
        out(bus, port, 0x12);
        EXPECT_EQ(in(bus, port), 0xFF) << port;
    }
    EXPECT_TRUE(bus.log.empty());  // not logging unless asked
}

TEST(PortBus, RoutesEachPortOfTheRangeAndNothingOutside) {
    PortBus bus;
    Latches latches;
    attach(bus, latchesAt(0x300, latches));
    out(bus, 0x300, 0x10);
    out(bus, 0x303, 0x40);
    out(bus, 0x304, 0x77);  // past the range
    out(bus, 0x2FF, 0x77);
    // A stray write would show here: 0x304 would land in slot 0 and 0x2FF in slot 3, both as 0x77.
    EXPECT_EQ(latches.values, (std::vector<std::uint8_t>{0x10, 0, 0, 0x40}));
    EXPECT_EQ(in(bus, 0x300), 0x11);
    EXPECT_EQ(in(bus, 0x303), 0x41);
    EXPECT_EQ(in(bus, 0x304), 0xFF);
    EXPECT_EQ(in(bus, 0x2FF), 0xFF);
}

TEST(PortBus, HandlerWithoutReadOrWrite) {
    PortBus bus;
    // A handler may claim a port without either function; the port then behaves like an unclaimed
    // one.
    attach(bus, PortHandler{0x40, 1, nullptr, nullptr, nullptr});
    out(bus, 0x40, 1);
    EXPECT_EQ(in(bus, 0x40), 0xFF);
}

TEST(PortBus, LogsEveryAccessInOrderAndResetEmptiesTheBus) {
    PortBus bus;
    Latches latches;
    attach(bus, latchesAt(0x300, latches));
    bus.logAccesses = true;
    out(bus, 0x301, 0x05);
    in(bus, 0x301);
    in(bus, 0x999);
    // The log holds the value the reader got, 0x06 for the stored 0x05, and also the access that
    // no handler answered.
    std::vector<PortAccess> expected = {writeAccess(0x301, 0x05), readAccess(0x301, 0x06),
                                        readAccess(0x999, 0xFF)};
    EXPECT_EQ(bus.log, expected);
    reset(bus);
    EXPECT_TRUE(bus.log.empty());
    // The handler is gone too: while attached it would answer 0x06.
    EXPECT_EQ(in(bus, 0x301), 0xFF);
}

struct Deliverer {
    PortBus* bus = nullptr;
    int calls = 0;
    int nestedAccesses = 0;
};

TEST(PortBus, DeliveryPointAfterEachAccessButNeverInsideADelivery) {
    PortBus bus;
    Deliverer deliverer{&bus};
    bus.delivery = DeliveryHook{[](void* context) {
                                    Deliverer& d = *static_cast<Deliverer*>(context);
                                    ++d.calls;
                                    // A handler's own port accesses deliver nothing.
                                    in(*d.bus, 0x21);
                                    out(*d.bus, 0x20, 0x20);
                                    d.nestedAccesses += 2;
                                },
                                &deliverer};
    in(bus, 0x330);
    out(bus, 0x330, 1);
    deliveryPoint(bus);
    // The read, the write and the explicit point each call the hook once. If its own two accesses
    // delivered as well, it would call itself without end.
    EXPECT_EQ(deliverer.calls, 3);
    EXPECT_EQ(deliverer.nestedAccesses, 6);
    EXPECT_FALSE(bus.delivering);
}

}  // namespace
}  // namespace mkmid::platform

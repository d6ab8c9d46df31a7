#pragma once
// A simulated 8259 interrupt controller, for tests. Devices connect their
// interrupt lines 0..7; at each delivery point of the bus it delivers the
// highest-priority line that is raised, unmasked and not blocked by a line in
// service, to the handler on vector 8 + line.
//
// Registers:
//   0x20  write  command: 0x20 = non-specific end of interrupt (clears the
//                highest-priority line in service); other commands are ignored
//         read   the lines in service
//   0x21  read/write  mask register: a set bit masks the line
// A line is in service from its delivery to its end of interrupt; while it
// is, that line and the lower-priority ones (higher numbers) are not delivered.
// An empty vector stands for a handler that only sends the end of interrupt.

#include <array>
#include <cstdint>
#include <vector>

#include "platform/port_bus.h"
#include "platform/vector_table.h"

namespace mkmid::platform {

inline constexpr Port kPicCommandPort = 0x20;
inline constexpr Port kPicMaskPort = 0x21;
inline constexpr std::uint8_t kPicEndOfInterrupt = 0x20;
inline constexpr std::uint8_t kPicFirstVector = 8;
inline constexpr int kPicLines = 8;

/// A device's interrupt line: its level, asked at each delivery point.
struct IrqSource {
    bool (*raised)(const void* context) = nullptr;
    const void* context = nullptr;
};

struct SimPic8259 {
    std::uint8_t mask = 0xFC;  // lines 0 (timer) and 1 (keyboard) open, as on a PC
    std::uint8_t inService = 0;
    std::array<IrqSource, kPicLines> lines{};
    VectorTable* vectors = nullptr;
    std::vector<int> delivered;  // the lines delivered, in order
    int endOfInterrupts = 0;
    std::vector<PortAccess> log;
};

/// Puts the controller on ports 0x20 and 0x21 and makes it the bus's
/// interrupt deliverer, with handlers taken from `vectors`.
void attachPic8259(PortBus& bus, SimPic8259& pic, VectorTable& vectors);
/// Connects a device's interrupt line.
void connectLine(SimPic8259& pic, int line, IrqSource source);

/// Port 0x21 read: the mask register.
std::uint8_t readMask(SimPic8259& pic);
/// Port 0x21 write: the mask register.
void writeMask(SimPic8259& pic, std::uint8_t value);
/// Port 0x20 read: the lines in service.
std::uint8_t readCommand(SimPic8259& pic);
/// Port 0x20 write: 0x20 ends the interrupt of the highest-priority line in service.
void writeCommand(SimPic8259& pic, std::uint8_t value);

/// Delivers one pending interrupt, if any; the bus's delivery hook.
void deliverPending(SimPic8259& pic);

}  // namespace mkmid::platform

#pragma once
// A simulated MPU-401 compatible MIDI interface, for tests.
//
// Registers (base port 0x330 unless moved):
//   base + 0  read   data      the oldest byte held for the host
//             write  data      a byte for the MIDI output
//   base + 1  read   status    bit 7 (0x80) clear while a byte is held for the host
//                              bit 6 (0x40) set while it cannot take a byte
//                              bits 5..0 read as 0
//             write  command   every command is answered with 0xFE (acknowledge)
// Its interrupt line is raised while it holds a byte for the host.

#include <cstdint>
#include <deque>
#include <vector>

#include "platform/port_bus.h"
#include "platform/sim/pic8259.h"

namespace mkmid::platform {

inline constexpr Port kMpuDefaultBase = 0x330;
inline constexpr Port kMpuDataOffset = 0;
inline constexpr Port kMpuStatusOffset = 1;           // status on read, command on write
inline constexpr std::uint8_t kMpuInputEmpty = 0x80;  // clear: a byte is waiting
inline constexpr std::uint8_t kMpuOutputBusy = 0x40;  // set: cannot take a byte
inline constexpr std::uint8_t kMpuAcknowledge = 0xFE;

struct SimMpu401 {
    Port base = kMpuDefaultBase;
    std::deque<std::uint8_t> held;       // bytes for the host, oldest first
    std::vector<std::uint8_t> commands;  // command bytes received
    std::vector<std::uint8_t> dataOut;   // data bytes received (the MIDI output)
    std::vector<PortAccess> log;         // every access to its ports
    std::uint8_t lastData = 0;           // the data latch: read again when nothing is held

    // Fault switches.
    int busyPolls = 0;              // the next N status reads report that it cannot take a byte
    bool busyWhileHolding = false;  // cannot take a byte while it holds one for the host
    int hidePolls = 0;              // the next N status reads hide the bytes it holds
    bool silent = false;            // never answers a command
    std::uint8_t answer =
        kMpuAcknowledge;  // the answer to a command (another value answers wrongly)
};

/// Puts the interface on the bus at its base port.
void attachMpu401(PortBus& bus, SimMpu401& mpu);

/// base + 0 read: the oldest byte held for the host (the last one again when none is held).
std::uint8_t readData(SimMpu401& mpu);
/// base + 0 write: a byte for the MIDI output.
void writeData(SimMpu401& mpu, std::uint8_t value);
/// base + 1 read: the status bits.
std::uint8_t readStatus(SimMpu401& mpu);
/// base + 1 write: a command, answered with `answer` unless `silent`.
void writeCommand(SimMpu401& mpu, std::uint8_t value);

/// The level of its interrupt line: raised while it holds a byte for the host.
bool irqRaised(const SimMpu401& mpu);
/// Its interrupt line, to connect to the 8259.
IrqSource irqSource(const SimMpu401& device);

}  // namespace mkmid::platform

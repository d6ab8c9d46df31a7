#pragma once
// A PC for the driver tests: a started run-time on a virtual clock, a port
// bus with the 8259 on it, and on request an MPU-401 and card units.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "midiport/midi_port.h"
#include "midiport/receive_queue.h"
#include "platform/port_bus.h"
#include "platform/sim/mpu401.h"
#include "platform/sim/music_card.h"
#include "platform/sim/pic8259.h"
#include "platform/vector_table.h"
#include "test_util.h"

namespace mkmid::test {

struct Machine {
    TestRuntime env;
    platform::PortBus bus;
    platform::VectorTable vectors;
    platform::SimPic8259 pic;
    platform::SimMpu401 mpu;
    std::array<platform::SimMusicCard, 2> cards;
    midiport::ReceiveQueue queue;
    midiport::MidiPort port;

    Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    runtime::Runtime& rt() { return env.rt; }
    const std::string& output() const { return env.output(); }
    std::int64_t nowMicros() const { return env.clock.elapsedMicros(); }

    /// Puts an MPU-401 on the bus, its interrupt on `line`.
    void addMpu(int line = 2);
    /// Puts card unit 0 or 1 on the bus, its interrupt on `line`.
    void addCard(int unit, int line = 3);
    /// Runs the driver's start-up with these parameters.
    void start(const std::vector<std::string>& parameters = {});
    /// Makes the driver use card unit `unit` as the probe would, without probing.
    void useCard(int unit);
    /// Makes the driver use the MPU-401 as the probe would, without probing.
    void useMpu();

    /// The accesses the bus saw to ports first..last.
    std::vector<platform::PortAccess> accesses(platform::Port first, platform::Port last) const;
    /// The bytes written to one port, in order.
    std::vector<std::uint8_t> writesTo(platform::Port port) const;
};

/// An interrupt handler that only counts its calls, to stand for the one the
/// driver finds on a vector.
struct OldHandler {
    int calls = 0;
    platform::InterruptHandler handler();
};

}  // namespace mkmid::test

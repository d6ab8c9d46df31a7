#pragma once
// The whole program on a given platform: the units start in their fixed
// order and the converter's main sequence runs (a lone "--help" or
// "--version" is answered once the run-time has started, before the other
// units; "--no-probe", anywhere, is taken out of the parameters and starts
// the driver without its probe; "--grid", anywhere, is taken out as well and
// puts the conversion's event times on the exact grid; "--full", anywhere,
// reads the listing's full form; "--strict", anywhere, makes a conversion
// write nothing when the check of its listing would report anything). Never
// returns: every end goes through the exit sequence.

#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/console_device.h"
#include "platform/os_calls.h"
#include "platform/port_bus.h"
#include "platform/vector_table.h"

namespace mkmid {

struct Platform {
    platform::OsCalls* os;
    platform::ConsoleDevice* console;
    platform::Clock* clock;
    platform::PortBus* bus;          // the I/O ports the MIDI interface driver probes
    platform::VectorTable* vectors;  // the interrupt vectors it may take over
};

/// Runs mkmid with the command line's parameters (argv without the program
/// name).
[[noreturn]] void runProgram(Platform& platform, const std::vector<std::string>& commandLine);

}  // namespace mkmid

#pragma once
// The MIDI interface driver: its state, its start-up and its options. The
// driver serves up to two units of the IBM Music Feature Card (base ports
// 0x2A20 and 0x2A30) and an MPU-401 compatible interface (base port 0x330
// unless "-p" moves it). It reaches them through a port bus and takes over an
// interrupt vector of a vector table when it receives by interrupt.
//
// Values exchanged with the interfaces are signed 16-bit: 0..255 a data
// byte, 256 + b the card command byte b, -1 nothing received.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "midiport/interface_ports.h"
#include "midiport/receive_queue.h"
#include "platform/port_bus.h"
#include "platform/vector_table.h"
#include "runtime/runtime.h"

namespace mkmid::midiport {

inline constexpr std::int16_t kDefaultTimeout = 500;

/// The armed time-out; arming again replaces it.
struct TimeoutState {
    bool expired = false;
    std::int32_t armclock = 0;   // clockms at arming (time-of-day mode)
    std::int32_t armlimit = 0;   // the limit in milliseconds (time-of-day mode)
    std::int16_t pollguard = 0;  // checks left before a timer that stands still counts as expired
    std::int16_t hilimit = 0;    // limits for the bytes of the card timer's counter 1
    std::int16_t lolimit = 0;
    std::int16_t armhi = 0;  // counter 1 as read at arming
    std::int16_t armlo = 0;
};

struct MidiPort {
    // Set by the caller before startmfc.
    platform::PortBus* bus = nullptr;
    platform::VectorTable* vectors = nullptr;
    ReceiveQueue* queue = nullptr;

    std::int16_t timeout = kDefaultTimeout;  // of every wait, in ms (card timer: in steps)
    std::int16_t mpuport = kDefaultMpuPort;  // MPU-401 base port
    std::uint16_t mfcport = 0;               // base port of the card unit in use
    std::int16_t curunit = 0;                // card unit in use
    std::array<std::uint8_t, 2> idbyte{};    // identification bytes of the two units
    std::array<bool, 2> unitok{};            // unit present and answered the probe
    bool mfcactive = false;                  // a card unit is in use
    bool mpuactive = false;                  // the MPU-401 answered the probe
    bool cardtimer = false;                  // time-outs on the card's timer
    bool cmdflag = false;                    // command mode
    std::uint8_t ctlbyte = 0;                // the card control byte
    bool traceon = false;                    // "-d"
    bool mpuonly = false;                    // "-r"
    bool irqwanted = false;                  // "-i"
    std::int16_t irqnum = -1;                // IRQ line; -1: the interface kind chooses
    bool irqmode = false;                    // interrupt-driven reception in force
    std::uint8_t irqmask = 0;                // the line's bit in the 8259 mask register
    std::uint8_t irqvector = 0;              // its interrupt vector
    bool vectorset = false;                  // handler installed
    bool irqenabled = false;                 // line unmasked by the driver
    std::int16_t lastvalue = 0;              // the last value getbyte returned
    bool exitreset = true;                   // reset the MPU-401 at exit
    platform::InterruptHandler oldvector;    // the vector saved at installation
    TimeoutState deadline;                   // the armed time-out

    runtime::ExitHook savedHook;             // the chain's head before exitmfc
    runtime::Runtime* isrRuntime = nullptr;  // what the interrupt handlers run on
};

/// Whether the start-up probes for the interfaces.
enum class Probe { run, skip };

/// The driver's start-up: installs its exit hook, reads the units'
/// identification ports, takes its options from the parameters and probes
/// the interfaces. Runs once, after the receive queue was emptied. With
/// Probe::skip it still installs its hook and takes its options, but makes
/// no port access and no pause, and stays without an interface.
void startmfc(runtime::Runtime& rt, MidiPort& port, const std::vector<std::string>& parameters,
              Probe probe = Probe::run);
/// Takes the driver's options -r, -p, -t, -i and -d from the parameters.
void getoptions(runtime::Runtime& rt, MidiPort& port, const std::vector<std::string>& parameters);

}  // namespace mkmid::midiport

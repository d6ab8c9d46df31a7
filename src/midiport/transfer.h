#pragma once
// The driver's byte transfer: sending one value to and receiving one value
// from the interface in use, with every wait for the hardware bounded by a
// time-out (on the card's timer when a card unit is in use, on the time of
// day otherwise), the switch between data and command mode, and the trace.
//
// The trace, while "-d" is in force, goes to the standard output without
// separators or line ends: ">" and the value after a send, "<" and the value
// after a receive, " wait:" and the expected value before a wait.

#include <cstdint>
#include <string>
#include <string_view>

#include "midiport/midi_port.h"

namespace mkmid::midiport {

inline constexpr std::uint16_t kCommandDelayMs = 100;  // pause after an MPU-401 command
inline constexpr std::int16_t kPollGuard = 10000;

/// The trace form of a value: upper-case hexadecimal digits without leading
/// zeros, "-1" for every negative value.
std::string hexstr(std::int16_t value);
/// Writes a piece of trace while "-d" is in force; an I/O error ends the
/// program with the run-time error report.
void trace(runtime::Runtime& rt, const MidiPort& port, std::string_view text,
           runtime::ErrorSite site);

/// Command mode: the card's control register gets bit 4; the MPU-401 takes
/// bytes on its command port.
void cmdmode(MidiPort& port);
/// Data mode.
void datamode(MidiPort& port);

/// Milliseconds since midnight, from the time of day.
std::int32_t clockms(runtime::Runtime& rt);
/// Arms the time-out with a limit in milliseconds (card timer: counter steps).
void settimeout(runtime::Runtime& rt, MidiPort& port, std::int16_t limit);
/// Checks the armed time-out; also a point at which an interrupt can come.
/// A pending Ctrl-Break ends the program here, so no wait outlasts it.
bool timedout(runtime::Runtime& rt, MidiPort& port);

/// True when a received byte is waiting at the card unit.
bool mfcavail(MidiPort& port);
/// True when a received byte is waiting at the MPU-401.
bool mpuavail(MidiPort& port);
/// Receives from the card unit (queue first while the handler collects).
std::int16_t mfcrecv(runtime::Runtime& rt, MidiPort& port);
/// Receives from the MPU-401 (queue first while the handler collects).
std::int16_t mpurecv(runtime::Runtime& rt, MidiPort& port);
/// Sends the low byte of a value to the card unit.
void mfcsend(runtime::Runtime& rt, MidiPort& port, std::int16_t value);
/// Sends the low byte of a value to the MPU-401; in command mode to its
/// command port, followed by a 100 ms pause and a wait for 0xFE.
void mpusend(runtime::Runtime& rt, MidiPort& port, std::int16_t value);

/// Receives one value from the queue or the interface in use, keeps it in
/// `lastvalue` and traces it.
std::int16_t getbyte(runtime::Runtime& rt, MidiPort& port);
/// Receives until the expected value comes or a receive times out.
void wait(runtime::Runtime& rt, MidiPort& port, std::int16_t expected);
/// Sends one value to the interface in use and traces it.
void sendbyte(runtime::Runtime& rt, MidiPort& port, std::int16_t value);

}  // namespace mkmid::midiport

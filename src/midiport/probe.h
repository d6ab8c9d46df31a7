#pragma once
// The start-up probe of the card units and the MPU-401. Every command goes
// through the byte transfer.

#include <cstdint>

#include "midiport/midi_port.h"

namespace mkmid::midiport {

inline constexpr std::int32_t kModeWindowMs = 500;

/// Probes the card units and then, when none is in use, the MPU-401; reports
/// "MFC/MPU not active" when nothing answers; sets up interrupt reception
/// when it was asked for.
void initmfc(runtime::Runtime& rt, MidiPort& port);
/// Asks the card unit in use for its mode: 0, 1, or -1 for no or a bad answer.
std::int16_t cardmode(runtime::Runtime& rt, MidiPort& port);
/// Sends the card's routing command with five values (their low four bits).
void setpath(runtime::Runtime& rt, MidiPort& port, std::int16_t a, std::int16_t b, std::int16_t c,
             std::int16_t d, std::int16_t e);
/// Asks the card for its two status reports and drops them.
void getstatus(runtime::Runtime& rt, MidiPort& port);
/// Makes a unit that answered the probe the one in use.
void selectmfc(runtime::Runtime& rt, MidiPort& port, std::int16_t unit);

}  // namespace mkmid::midiport

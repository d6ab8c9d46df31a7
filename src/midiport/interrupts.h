#pragma once
// Interrupt-driven reception: the handlers for a card unit and for the
// MPU-401 put every received value into the receive queue. Main-line code
// and the handlers exclude each other only by masking the driver's line in
// the 8259 interrupt controller. Also the driver's exit hook, which puts the
// old vector back and resets an MPU-401 in use.

#include "midiport/midi_port.h"

namespace mkmid::midiport {

/// Masks the driver's line if the driver had unmasked it.
void irqoff(MidiPort& port);
/// In interrupt mode: installs the handler on first use, then unmasks the line.
void irqon(runtime::Runtime& rt, MidiPort& port);
/// The card unit's interrupt handler: takes every waiting byte.
void mfcisr(runtime::Runtime& rt, MidiPort& port);
/// The MPU-401's interrupt handler: takes one byte.
void mpuisr(runtime::Runtime& rt, MidiPort& port);
/// The driver's exit hook: passes the chain on, puts the old vector back
/// and resets an MPU-401 in use.
void exitmfc(runtime::Runtime& rt, MidiPort& port);

}  // namespace mkmid::midiport

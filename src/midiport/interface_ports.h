#pragma once
// The ports, status bits and command bytes of the hardware the driver serves,
// as the driver uses them: the Music Feature Card units (an 8255 host
// interface, an 8253 timer and a control register), the MPU-401 and the 8259
// interrupt controller.
//
// The simulated devices of the tests keep constants of their own: they model
// the hardware independently of the driver, so a wrong value here shows up
// as a failing test instead of being copied into the model.

#include <cstdint>

#include "platform/port_bus.h"

namespace mkmid::midiport {

struct MidiPort;

// Card units: base ports, identification ports, and the byte a port with no
// unit behind it reads.
inline constexpr platform::Port kUnitBase[2] = {0x2A20, 0x2A30};
inline constexpr platform::Port kUnitIdPort[2] = {0x2A22, 0x2A32};
inline constexpr std::uint8_t kAbsentId = 0xFF;

// Card unit ports, as offsets from its base.
inline constexpr platform::Port kCardData = 0;         // read: the received byte
inline constexpr platform::Port kCardOutput = 1;       // write: the byte to send
inline constexpr platform::Port kCardStatus = 2;       // read: status
inline constexpr platform::Port kCardPortControl = 3;  // 8255 control
inline constexpr platform::Port kCardCounter1 = 5;
inline constexpr platform::Port kCardCounter2 = 6;
inline constexpr platform::Port kCardTimerControl = 7;
inline constexpr platform::Port kCardControl = 8;
// Card status bits.
inline constexpr std::uint8_t kCardReplyBit = 0x80;   // the waiting byte is a command reply
inline constexpr std::uint8_t kCardInputBit = 0x20;   // a received byte is waiting
inline constexpr std::uint8_t kCardOutputBit = 0x02;  // the output buffer is free
// Card control register.
inline constexpr std::uint8_t kCardCommandBit = 0x10;    // command mode
inline constexpr std::uint8_t kInterruptCtlByte = 0xC0;  // the control byte of interrupt mode
// 8255 control words.
inline constexpr std::uint8_t kPortMode = 0xBC;          // A strobed input, B strobed output
inline constexpr std::uint8_t kInputInterruptOn = 0x09;  // port C bit 4 set: port A interrupt
// 8253 control words.
inline constexpr std::uint8_t kCounter1Mode = 0x74;  // counter 1: mode 2, low then high byte
inline constexpr std::uint8_t kCounter2Mode = 0xB6;  // counter 2: mode 3, low then high byte
inline constexpr std::uint8_t kLatchCounter2 = 0x80;

// Card commands, as driver values: a command byte b is 256 + b.
inline constexpr std::int16_t kCommandValue = 0x100;
inline constexpr std::int16_t kModeQuery = 0x1D0;
inline constexpr std::int16_t kRouting = 0x1E2;
inline constexpr std::int16_t kLongStatus = 0x1D3;
inline constexpr std::int16_t kShortStatus = 0x1D2;

// MPU-401: base port unless "-p" moves it, ports as offsets from the base,
// status bits and command bytes.
inline constexpr std::int16_t kDefaultMpuPort = 0x330;
inline constexpr platform::Port kMpuData = 0;
inline constexpr platform::Port kMpuStatus = 1;      // status on read, command on write
inline constexpr std::uint8_t kMpuInputBit = 0x80;   // clear while a byte is waiting
inline constexpr std::uint8_t kMpuOutputBit = 0x40;  // set while it cannot take a byte
inline constexpr std::int16_t kMpuReset = 0xFF;
inline constexpr std::int16_t kMpuUartMode = 0x3F;
inline constexpr std::int16_t kMpuAcknowledge = 0xFE;

// Interrupts: the lines the interface kinds use unless "-i" names one, the
// vector of line 0, and the 8259's ports and end-of-interrupt command.
inline constexpr std::int16_t kMpuLine = 2;
inline constexpr std::int16_t kCardLine = 3;
inline constexpr std::int16_t kFirstIrqVector = 8;
inline constexpr platform::Port kPicCommand = 0x20;
inline constexpr platform::Port kPicMask = 0x21;
inline constexpr std::uint8_t kEndOfInterrupt = 0x20;

/// A port of the card unit in use, by its offset.
platform::Port cardPort(const MidiPort& port, platform::Port offset);
/// A port of the MPU-401, by its offset.
platform::Port mpuPort(const MidiPort& port, platform::Port offset);

}  // namespace mkmid::midiport

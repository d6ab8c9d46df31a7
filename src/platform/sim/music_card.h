#pragma once
// A simulated unit of the IBM Music Feature Card, for tests: its 8255 host
// interface, its 8253 timer and its control register, with the card's
// replies to the commands the driver sends.
//
// Registers (base port 0x2A20 for unit 0, 0x2A30 for unit 1):
//   base + 0  read   8255 port A: the next byte from the card
//   base + 1  write  8255 port B: a byte for the card; a command byte while
//                    bit 4 of the control register is set
//   base + 2  read   8255 port C: before the first write to the unit, the
//                    unit's identification byte; afterwards the status:
//                      bit 7 (0x80) the waiting byte is a command reply
//                      bit 5 (0x20) a byte from the card is waiting
//                      bit 1 (0x02) the output buffer is free
//   base + 3  write  8255 control: bit 7 set: mode set (0xBC); bit 7 clear:
//                    port C bit set/reset, bits 3..1 the bit, bit 0 its value;
//                    port C bit 4 enables the input interrupt
//   base + 4..6      8253 counters 0, 1, 2: count written, value read
//   base + 7  write  8253 control word: bits 7..6 counter, bits 5..4 access
//                    (00 latch, 01 low byte, 10 high byte, 11 low then high),
//                    bits 3..1 mode, bit 0 BCD
//   base + 8  write  card control register: bit 4 (0x10) command mode
//
// Commands and replies (a reply byte flagged as command reply is shown +256):
//   0xD0 mode query    -> 0x1D0 (mode 0) or 0x1D1 (mode 1), as `modeAnswer` says
//   0xE2 routing       -> takes the next five bytes, then 0x1E2
//   0xD3 long status   -> 0x1D3, then the eight bytes of `longStatus`
//   0xD2 short status  -> 0x1D2, then the five bytes of `shortStatus`
// Other commands get no reply. A loaded counter steps down by one every
// `stepMicros` of virtual time (mode 2: from its count to 1, then again).
// The interrupt line is raised while a byte from the card is waiting and the
// input interrupt is enabled.

#include <array>
#include <cstdint>
#include <deque>
#include <vector>

#include "platform/port_bus.h"
#include "platform/sim/pic8259.h"
#include "platform/sim/virtual_clock.h"

namespace mkmid::platform {

inline constexpr Port kCardUnit0Base = 0x2A20;
inline constexpr Port kCardUnit1Base = 0x2A30;
inline constexpr Port kCardDataIn = 0;       // port A
inline constexpr Port kCardDataOut = 1;      // port B
inline constexpr Port kCardStatus = 2;       // port C
inline constexpr Port kCardPortControl = 3;  // 8255 control
inline constexpr Port kCardCounter0 = 4;
inline constexpr Port kCardTimerControl = 7;
inline constexpr Port kCardControl = 8;
inline constexpr Port kCardPortCount = 9;

inline constexpr std::uint8_t kCardReplyFlag = 0x80;    // status: waiting byte is a command reply
inline constexpr std::uint8_t kCardInputFull = 0x20;    // status: a byte is waiting
inline constexpr std::uint8_t kCardOutputFree = 0x02;   // status: the output buffer is free
inline constexpr std::uint8_t kCardCommandMode = 0x10;  // control register
inline constexpr int kCardInputInterruptBit = 4;        // port C bit: input interrupt enable

inline constexpr std::uint8_t kCardModeQuery = 0xD0;
inline constexpr std::uint8_t kCardRouting = 0xE2;
inline constexpr std::uint8_t kCardLongStatus = 0xD3;
inline constexpr std::uint8_t kCardShortStatus = 0xD2;
inline constexpr std::uint8_t kCardBadModeReply = 0xD5;  // what a wrongly answering unit sends
inline constexpr int kCardRoutingValues = 5;

enum class ModeAnswer : std::uint8_t { mode0, mode1, none, bad };

struct SimCounter {
    std::uint8_t access = 3;  // 1 low, 2 high, 3 low then high
    std::uint8_t mode = 0;
    bool loaded = false;      // counting since a count was written
    std::uint16_t count = 0;  // as loaded; 0 counts as 65536
    std::int64_t loadMicros = 0;
    bool writeHigh = false;  // low byte then high byte: the next write is the high byte
    std::uint8_t lowWritten = 0;
    bool readHigh = false;  // the next read is the high byte
    bool latched = false;
    std::uint16_t latch = 0;
};

struct SimMusicCard {
    Port base = kCardUnit0Base;
    std::uint8_t idByte = 0x00;           // read at base + 2 before any write
    const VirtualClock* clock = nullptr;  // the time the counters run on; none: they stand still
    std::int64_t stepMicros = 1000;       // one counter step

    bool written = false;         // some byte was written to the unit
    bool modeSet = false;         // the 8255 mode was set
    bool inputInterrupt = false;  // port C bit 4
    std::uint8_t control = 0;     // the control register
    std::array<SimCounter, 3> counters{};
    std::deque<std::uint16_t> toHost;  // bytes from the card; +256 for a command reply
    std::uint8_t lastData = 0;
    int routingLeft = 0;                 // routing values still expected
    std::vector<std::uint8_t> commands;  // command bytes received
    std::vector<std::uint8_t> routing;   // routing values received
    std::vector<std::uint8_t> dataOut;   // data bytes received (the MIDI output)
    std::vector<PortAccess> log;
    std::array<std::uint8_t, 8> longStatus{0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77};
    std::array<std::uint8_t, 5> shortStatus{0x01, 0x02, 0x03, 0x04, 0x05};

    // Fault switches.
    ModeAnswer modeAnswer = ModeAnswer::mode0;
    bool silent = false;       // never answers a command
    int busyPolls = 0;         // the next N status reads report the output buffer full
    int hidePolls = 0;         // the next N status reads hide a waiting byte
    bool timerFrozen = false;  // the counters never move
};

/// Puts the unit on the bus at its base port.
void attachMusicCard(PortBus& bus, SimMusicCard& card);

/// base + 0 read: the next byte from the card (the last one again when none waits).
std::uint8_t readData(SimMusicCard& card);
/// base + 1 write: a command, a routing value or a MIDI output byte.
void writeData(SimMusicCard& card, std::uint8_t value);
/// base + 2 read: the identification byte before any write, the status after.
std::uint8_t readStatus(SimMusicCard& card);
/// base + 3 write: 8255 mode set or port C bit set/reset.
void writePortControl(SimMusicCard& card, std::uint8_t value);
/// base + 4..6 read: a byte of counter `index` (its latch when latched).
std::uint8_t readCounter(SimMusicCard& card, int index);
/// base + 4..6 write: a byte of counter `index`'s count; the last byte starts it.
void writeCounter(SimMusicCard& card, int index, std::uint8_t value);
/// base + 7 write: a control word or a latch command.
void writeTimerControl(SimMusicCard& card, std::uint8_t value);
/// base + 8 write: the control register.
void writeControl(SimMusicCard& card, std::uint8_t value);

/// Queues a byte from the card for the host; 256 + b is b flagged as a
/// command reply.
void sendToHost(SimMusicCard& card, std::uint16_t value);
/// The present value of a counter (0 while it has no count).
std::uint16_t counterValue(const SimMusicCard& card, int index);
/// The level of its interrupt line.
bool irqRaised(const SimMusicCard& card);
/// Its interrupt line, to connect to the 8259.
IrqSource irqSource(const SimMusicCard& device);

}  // namespace mkmid::platform

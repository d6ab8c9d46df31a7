/*
 * Decodes port accesses into the card's registers and keeps the state behind them in a
 * SimMusicCard. Bytes written to port B become routing values, commands or MIDI data depending on
 * routingLeft and the control register, and replies queue in toHost, from which the status, the
 * data port and the interrupt level all follow. The counters are not ticked: a load stores the
 * clock's time, and counterValue works out the present value from the time passed since.
 */
#include "platform/sim/music_card.h"

namespace mkmid::platform {
namespace {

// Lies just above the byte range, so one queue entry carries both the byte and its reply flag:
// 0x100 + 0xD0 is queued as 0x1D0.
constexpr std::uint16_t kReplyValue = 0x100;

std::uint8_t readPort(void* context, Port port) {
    SimMusicCard& card = *static_cast<SimMusicCard*>(context);
    Port offset = port - card.base;
    // Offsets with no read side (1, 3, 7 and 8) keep this value.
    std::uint8_t value = kFloatingBus;
    if (offset == kCardDataIn) {
        value = readData(card);
    } else if (offset == kCardStatus) {
        value = readStatus(card);
    } else if (offset >= kCardCounter0 && offset < kCardTimerControl) {
        value = readCounter(card, offset - kCardCounter0);
    }
    card.log.push_back(readAccess(port, value));
    return value;
}

void writePort(void* context, Port port, std::uint8_t value) {
    SimMusicCard& card = *static_cast<SimMusicCard*>(context);
    Port offset = port - card.base;
    card.log.push_back(writeAccess(port, value));
    // Set for every offset, even those no branch below handles, so any write at all ends the
    // reading of the identification byte.
    card.written = true;
    if (offset == kCardDataOut) {
        writeData(card, value);
    } else if (offset == kCardPortControl) {
        writePortControl(card, value);
    } else if (offset >= kCardCounter0 && offset < kCardTimerControl) {
        writeCounter(card, offset - kCardCounter0, value);
    } else if (offset == kCardTimerControl) {
        writeTimerControl(card, value);
    } else if (offset == kCardControl) {
        writeControl(card, value);
    }
}

// Uses up one poll of a fault switch and tells whether there was one; at zero or below the switch
// is off.
bool countDown(int& polls) {
    if (polls <= 0) {
        return false;
    }
    --polls;
    return true;
}

void reply(SimMusicCard& card, std::uint8_t command) {
    if (!card.silent) {
        sendToHost(card, kReplyValue + command);
    }
}

// Only the command byte carries the reply flag; the bytes after it are queued plain, so the host
// sees the flag drop after the first one.
void replyWith(SimMusicCard& card, std::uint8_t command, const std::uint8_t* bytes, int n) {
    reply(card, command);
    for (int i = 0; i < n && !card.silent; ++i) {
        sendToHost(card, bytes[i]);
    }
}

void answerModeQuery(SimMusicCard& card) {
    switch (card.modeAnswer) {
        case ModeAnswer::mode0:
            reply(card, kCardModeQuery);
            break;
        case ModeAnswer::mode1:
            reply(card, kCardModeQuery + 1);
            break;
        case ModeAnswer::bad:
            reply(card, kCardBadModeReply);
            break;
        case ModeAnswer::none:
            break;
    }
}

void takeCommand(SimMusicCard& card, std::uint8_t command) {
    card.commands.push_back(command);
    if (command == kCardModeQuery) {
        answerModeQuery(card);
    } else if (command == kCardRouting) {
        // No reply yet: writeData sends it when the fifth value has arrived.
        card.routingLeft = kCardRoutingValues;
    } else if (command == kCardLongStatus) {
        replyWith(card, command, card.longStatus.data(), static_cast<int>(card.longStatus.size()));
    } else if (command == kCardShortStatus) {
        replyWith(card, command, card.shortStatus.data(),
                  static_cast<int>(card.shortStatus.size()));
    }
}

std::int64_t now(const SimMusicCard& card) {
    // Without a clock both the load time and the present are 0, so a counter stays at its loaded
    // count.
    return card.clock != nullptr ? card.clock->nowMicros : 0;
}

}  // namespace

void attachMusicCard(PortBus& bus, SimMusicCard& card) {
    // The bus keeps the address of card, so it must stay in place while attached, and base must be
    // set before this call.
    attach(bus, PortHandler{card.base, kCardPortCount, readPort, writePort, &card});
}

std::uint8_t readData(SimMusicCard& card) {
    if (!card.toHost.empty()) {
        // The cast drops the reply flag, so a host that needs it must read the status before
        // taking the byte.
        card.lastData = static_cast<std::uint8_t>(card.toHost.front());
        card.toHost.pop_front();
    }
    return card.lastData;
}

void writeData(SimMusicCard& card, std::uint8_t value) {
    // Tested before command mode, so a routing value is never taken for a command: after 0xE2, a
    // 0xD0 is stored as a value whatever the control register says.
    if (card.routingLeft > 0) {
        card.routing.push_back(value);
        if (--card.routingLeft == 0) {
            reply(card, kCardRouting);
        }
    } else if ((card.control & kCardCommandMode) != 0) {
        takeCommand(card, value);
    } else {
        card.dataOut.push_back(value);
    }
}

std::uint8_t readStatus(SimMusicCard& card) {
    // Returns before the countdowns, so identification reads use up no busy or hidden polls.
    if (!card.written) {
        return card.idByte;
    }
    bool busy = countDown(card.busyPolls);
    bool hidden = countDown(card.hidePolls);
    std::uint8_t status = busy ? 0 : kCardOutputFree;
    if (!card.toHost.empty() && !hidden) {
        status |= kCardInputFull;
        // The flag describes the front entry only, the one the next data read will take.
        if (card.toHost.front() >= kReplyValue) {
            status |= kCardReplyFlag;
        }
    }
    return status;
}

void writePortControl(SimMusicCard& card, std::uint8_t value) {
    if ((value & 0x80) != 0) {
        card.modeSet = true;
        card.inputInterrupt = false;  // a mode set clears the port C flags
        return;
    }
    // For example 0x09 gives bit 4 with value 1 and enables the input interrupt, and 0x08 disables
    // it. Other port C bits are ignored.
    int bit = (value >> 1) & 7;
    if (bit == kCardInputInterruptBit) {
        card.inputInterrupt = (value & 1) != 0;
    }
}

std::uint8_t readCounter(SimMusicCard& card, int index) {
    SimCounter& counter = card.counters[index];
    // A latch keeps the two halves of one value together. Read live, a counter stepping from
    // 0x0100 to 0x00FF between the two reads would give 0x00 twice.
    std::uint16_t value = counter.latched ? counter.latch : counterValue(card, index);
    bool high = counter.access == 2 || (counter.access == 3 && counter.readHigh);
    if (counter.access == 3) {
        counter.readHigh = !counter.readHigh;
    }
    // With low-then-high access readHigh has already been flipped here: true after the low byte,
    // which keeps the latch for the second read, and false after the high byte, which frees it.
    if (counter.access != 3 || !counter.readHigh) {
        counter.latched = false;  // the latch is read out
    }
    return static_cast<std::uint8_t>(high ? value >> 8 : value & 0xFF);
}

void writeCounter(SimMusicCard& card, int index, std::uint8_t value) {
    SimCounter& counter = card.counters[index];
    // The low byte is only set aside, and the old count keeps running until the high byte comes:
    // 0xE8 then 0x03 loads 0x03E8, or 1000.
    if (counter.access == 3 && !counter.writeHigh) {
        counter.lowWritten = value;
        counter.writeHigh = true;
        return;
    }
    if (counter.access == 3) {
        counter.count = static_cast<std::uint16_t>(value << 8 | counter.lowWritten);
        counter.writeHigh = false;
    } else {
        counter.count = counter.access == 1 ? value : static_cast<std::uint16_t>(value << 8);
    }
    counter.loaded = true;
    counter.loadMicros = now(card);
}

void writeTimerControl(SimMusicCard& card, std::uint8_t value) {
    int index = value >> 6;
    if (index == 3) {
        return;  // no read-back command on an 8253
    }
    SimCounter& counter = card.counters[index];
    int access = (value >> 4) & 3;
    // A latch command takes a snapshot and leaves the counter's access, mode and count as they
    // were.
    if (access == 0) {
        counter.latch = counterValue(card, index);
        counter.latched = true;
        return;
    }
    // A control word stops the counter and forgets half-written or half-read bytes; it reads 0
    // until a new count is loaded. For example 0x34 sets counter 0 to access 3 and mode 2.
    counter = SimCounter{};
    counter.access = static_cast<std::uint8_t>(access);
    counter.mode = static_cast<std::uint8_t>((value >> 1) & 7);
}

void writeControl(SimMusicCard& card, std::uint8_t value) {
    card.control = value;
}

void sendToHost(SimMusicCard& card, std::uint16_t value) {
    card.toHost.push_back(value);
}

std::uint16_t counterValue(const SimMusicCard& card, int index) {
    const SimCounter& counter = card.counters[index];
    if (!counter.loaded) {
        return 0;
    }
    if (card.timerFrozen) {
        return counter.count;
    }
    // A count of 3 reads 3, 2, 1, then 3 again. A count of 0 has a period of 65536, which the cast
    // below turns into 0 at the start, followed by 65535. The step length must not be zero, as it
    // is a divisor.
    std::int64_t period = counter.count == 0 ? 0x10000 : counter.count;
    std::int64_t steps = (now(card) - counter.loadMicros) / card.stepMicros;
    return static_cast<std::uint16_t>(period - steps % period);
}

bool irqRaised(const SimMusicCard& card) {
    // Hidden polls do not lower the line, but an 8255 mode set does, because it clears the enable
    // flag.
    return card.inputInterrupt && !card.toHost.empty();
}

IrqSource irqSource(const SimMusicCard& device) {
    return IrqSource{
        [](const void* context) { return irqRaised(*static_cast<const SimMusicCard*>(context)); },
        &device};
}

}  // namespace mkmid::platform

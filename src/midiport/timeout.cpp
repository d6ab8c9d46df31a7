// Time-outs: on the time of day, or on counter 1 of the card's 8253 timer,
// which counts down from 0xFFFF once armed.

#include <cstdlib>

#include "midiport/transfer.h"

namespace mkmid::midiport {
namespace {

// Reads counter 1: the low byte, then the high byte.
void readCounter1(MidiPort& port, std::int16_t& lo, std::int16_t& hi) {
    lo = platform::in(*port.bus, cardPort(port, kCardCounter1));
    hi = platform::in(*port.bus, cardPort(port, kCardCounter1));
}

void armCardTimer(MidiPort& port, std::int16_t limit) {
    TimeoutState& t = port.deadline;
    t.expired = false;
    t.pollguard = kPollGuard;
    if (limit <= 0) {
        return;  // the check keeps the readings and limits of the last arming
    }
    int n = limit - 1;
    t.hilimit = static_cast<std::int16_t>(255 - n / 256);
    t.lolimit = static_cast<std::int16_t>(255 - n % 256);
    platform::PortBus& bus = *port.bus;
    // Counter 1 counts from 0xFFFF, counter 2 from 0x0800.
    platform::out(bus, cardPort(port, kCardTimerControl), kCounter1Mode);
    platform::out(bus, cardPort(port, kCardCounter1), 0xFF);
    platform::out(bus, cardPort(port, kCardCounter1), 0xFF);
    platform::out(bus, cardPort(port, kCardTimerControl), kCounter2Mode);
    platform::out(bus, cardPort(port, kCardCounter2), 0x00);
    platform::out(bus, cardPort(port, kCardCounter2), 0x08);
    platform::out(bus, cardPort(port, kCardTimerControl), kLatchCounter2);
    readCounter1(port, t.armlo, t.armhi);
}

bool checkCardTimer(MidiPort& port) {
    TimeoutState& t = port.deadline;
    std::int16_t lo = 0;
    std::int16_t hi = 0;
    readCounter1(port, lo, hi);
    bool moved = hi != t.armhi || lo != t.armlo;
    t.pollguard = static_cast<std::int16_t>(t.pollguard - 1);
    if (t.pollguard < 0 && !moved) {
        t.expired = true;  // a timer that stood still for 10000 checks
    } else {
        t.expired = moved && lo <= t.lolimit && hi <= t.hilimit;
    }
    return t.expired;
}

}  // namespace

std::int32_t clockms(runtime::Runtime& rt) {
    platform::TimeOfDay t = runtime::timeOfDay(rt);
    return ((t.hours * 60 + t.minutes) * 60 + t.seconds) * 1000 + t.hundredths * 10;
}

void settimeout(runtime::Runtime& rt, MidiPort& port, std::int16_t limit) {
    if (port.cardtimer) {
        armCardTimer(port, limit);
        return;
    }
    port.deadline.expired = false;
    port.deadline.armclock = clockms(rt);
    port.deadline.armlimit = limit;
}

bool timedout(runtime::Runtime& rt, MidiPort& port) {
    runtime::checkBreak(rt);
    platform::deliveryPoint(*port.bus);
    if (port.cardtimer) {
        return checkCardTimer(port);
    }
    std::int32_t elapsed = std::abs(clockms(rt) - port.deadline.armclock);
    port.deadline.expired = elapsed > port.deadline.armlimit;
    return port.deadline.expired;
}

}  // namespace mkmid::midiport

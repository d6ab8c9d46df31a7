/*
 * Moves single values between the program and the interface in use, which sendbyte and getbyte
 * choose by mfcactive. A receive takes from the queue first and polls the hardware only when that
 * gives nothing; a send polls until the interface can take a byte. The waits share the one
 * deadline in the port, so arming one replaces the limit of another. In command mode mpusend goes
 * back through wait and getbyte to collect the acknowledgement.
 */
#include "midiport/transfer.h"

#include "midiport/interrupts.h"
#include "runtime/text_file.h"

namespace mkmid::midiport {
namespace {

constexpr runtime::ErrorSite kSiteSendTrace = 0x0004'0001;
constexpr runtime::ErrorSite kSiteReceiveTrace = 0x0004'0002;
constexpr runtime::ErrorSite kSiteWaitTrace = 0x0004'0003;

std::uint8_t lowByte(std::int16_t value) {
    return static_cast<std::uint8_t>(value & 0xFF);
}

struct PollResult {
    std::uint8_t status;
    bool expired;
};

// Arms the time-out, then reads a status port until the bit is as wanted or
// the time-out has expired; both are tested in every pass.
PollResult pollStatus(runtime::Runtime& rt, MidiPort& port, platform::Port statusPort,
                      std::uint8_t bit, bool wantSet) {
    settimeout(rt, port, port.timeout);
    for (;;) {
        std::uint8_t status = platform::in(*port.bus, statusPort);
        bool expired = timedout(rt, port);
        // Both can hold in the same pass. The receivers then go by the expiry and return -1,
        // leaving the byte unread at the interface.
        if (((status & bit) != 0) == wantSet || expired) {
            return {status, expired};
        }
        rt.clock->pause();
    }
}

// While the interrupt handler collects bytes: waits one time-out for the
// queue to hold something and takes one value from it; -1 when it stays empty.
std::int16_t receiveFromQueue(runtime::Runtime& rt, MidiPort& port) {
    if (!port.irqenabled) {
        return -1;
    }
    settimeout(rt, port, port.timeout);
    while (!timedout(rt, port) && port.queue->qcount <= 0) {
        rt.clock->pause();
    }
    if (port.queue->qcount <= 0) {
        return -1;
    }
    // The handler's stores change qcount just as qget does, so the interrupt is held off while a
    // value is taken.
    irqoff(port);
    std::int16_t value = qget(*port.queue);
    irqon(rt, port);
    return value;
}

// Moves the bytes the MPU-401 holds into the queue, for at most one time-out.
void drainMpu(runtime::Runtime& rt, MidiPort& port) {
    settimeout(rt, port, port.timeout);
    for (;;) {
        std::int16_t value = mpurecv(rt, port);
        // A receive that timed out gives -1, which must not be queued: qput would store it as an
        // escape sequence.
        if (value >= 0) {
            qput(*port.queue, value);
        }
        if (!mpuavail(port) || timedout(rt, port)) {
            return;
        }
        rt.clock->pause();
    }
}

}  // namespace

platform::Port cardPort(const MidiPort& port, platform::Port offset) {
    return static_cast<platform::Port>(port.mfcport + offset);
}

platform::Port mpuPort(const MidiPort& port, platform::Port offset) {
    return static_cast<platform::Port>(port.mpuport + offset);
}

std::string hexstr(std::int16_t value) {
    // Negative values are caught first because their remainder would be a negative index into the
    // digits.
    if (value < 0) {
        return "-1";
    }
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    // The loop runs at least once, so 0 gives "0"; 260 yields 4, 0 and 1 from the low end, each
    // put in front, for "104".
    do {
        text.insert(text.begin(), kDigits[value % 16]);
        value = static_cast<std::int16_t>(value / 16);
    } while (value > 0);
    return text;
}

void trace(runtime::Runtime& rt, const MidiPort& port, std::string_view text,
           runtime::ErrorSite site) {
    if (!port.traceon) {
        return;
    }
    runtime::writeText(rt, rt.output, text);
    runtime::endWrite(rt, rt.output);
    runtime::checkIo(rt, site);
}

void cmdmode(MidiPort& port) {
    // The flag alone switches the MPU-401, as mpusend picks the port by it; a card unit needs its
    // control register written too.
    port.cmdflag = true;
    if (port.mfcactive) {
        platform::out(*port.bus, cardPort(port, kCardControl), port.ctlbyte | kCardCommandBit);
    }
}

void datamode(MidiPort& port) {
    port.cmdflag = false;
    if (port.mfcactive) {
        platform::out(*port.bus, cardPort(port, kCardControl),
                      port.ctlbyte & static_cast<std::uint8_t>(~kCardCommandBit));
    }
}

bool mfcavail(MidiPort& port) {
    return (platform::in(*port.bus, cardPort(port, kCardStatus)) & kCardInputBit) != 0;
}

// The MPU-401's bit is active low, the reverse of the card's: clear means that a byte is waiting.
bool mpuavail(MidiPort& port) {
    return (platform::in(*port.bus, mpuPort(port, kMpuStatus)) & kMpuInputBit) == 0;
}

std::int16_t mfcrecv(runtime::Runtime& rt, MidiPort& port) {
    std::int16_t value = receiveFromQueue(rt, port);
    if (value >= 0) {
        return value;
    }
    platform::Port statusPort = cardPort(port, kCardStatus);
    std::uint8_t status = platform::in(*port.bus, statusPort);
    if ((status & kCardInputBit) == 0) {
        PollResult poll = pollStatus(rt, port, statusPort, kCardInputBit, true);
        if (poll.expired) {
            return -1;
        }
        status = poll.status;
    }
    value = platform::in(*port.bus, cardPort(port, kCardData));
    // The reply bit comes from the status read before the data port, so it describes this byte.
    // Adding kCommandValue lets callers tell a command reply from plain data.
    if ((status & kCardReplyBit) != 0) {
        value = static_cast<std::int16_t>(value + kCommandValue);
    }
    return value;
}

std::int16_t mpurecv(runtime::Runtime& rt, MidiPort& port) {
    std::int16_t value = receiveFromQueue(rt, port);
    if (value >= 0) {
        return value;
    }
    platform::Port statusPort = mpuPort(port, kMpuStatus);
    std::uint8_t status = platform::in(*port.bus, statusPort);
    if ((status & kMpuInputBit) != 0) {
        if (pollStatus(rt, port, statusPort, kMpuInputBit, false).expired) {
            return -1;
        }
    }
    return platform::in(*port.bus, mpuPort(port, kMpuData));
}

void mfcsend(runtime::Runtime& rt, MidiPort& port, std::int16_t value) {
    platform::Port statusPort = cardPort(port, kCardStatus);
    if ((platform::in(*port.bus, statusPort) & kCardOutputBit) == 0) {
        // The result is not looked at: the byte goes out even when the wait expired.
        pollStatus(rt, port, statusPort, kCardOutputBit, true);
    }
    platform::out(*port.bus, cardPort(port, kCardOutput), lowByte(value));
}

void mpusend(runtime::Runtime& rt, MidiPort& port, std::int16_t value) {
    // drainMpu stores into the queue from the main line, so the handler is held off first to keep
    // two writers from meeting there.
    if (port.irqmode) {
        irqoff(port);
    }
    platform::Port statusPort = mpuPort(port, kMpuStatus);
    if ((platform::in(*port.bus, statusPort) & kMpuOutputBit) != 0) {
        // Bytes already received are moved to the queue and not dropped, so that later getbyte
        // calls still find them.
        if (mpuavail(port)) {
            drainMpu(rt, port);
        }
        pollStatus(rt, port, statusPort, kMpuOutputBit, false);
    }
    if (port.cmdflag) {
        // One port serves both purposes: reading it gives the status, writing it gives a command.
        platform::out(*port.bus, statusPort, lowByte(value));
        runtime::delayMs(rt, kCommandDelayMs);
        wait(rt, port, kMpuAcknowledge);
    } else {
        platform::out(*port.bus, mpuPort(port, kMpuData), lowByte(value));
    }
    if (port.irqmode) {
        irqon(rt, port);
    }
}

std::int16_t getbyte(runtime::Runtime& rt, MidiPort& port) {
    std::int16_t value;
    // This looks at the count directly because drainMpu can fill the queue while irqenabled is
    // off, and receiveFromQueue would then pass over those values.
    if (port.queue->qcount > 0) {
        irqoff(port);
        value = qget(*port.queue);
        irqon(rt, port);
    } else {
        value = port.mfcactive ? mfcrecv(rt, port) : mpurecv(rt, port);
    }
    port.lastvalue = value;
    trace(rt, port, "<" + hexstr(value), kSiteReceiveTrace);
    return value;
}

void wait(runtime::Runtime& rt, MidiPort& port, std::int16_t expected) {
    trace(rt, port, " wait:" + hexstr(expected), kSiteWaitTrace);
    std::int16_t value;
    // Values that come before the expected one are taken and dropped. A time-out gives -1 and ends
    // the loop, so a silent interface cannot hold it; lastvalue then tells how it ended.
    do {
        value = getbyte(rt, port);
    } while (value != expected && value >= 0);
}

void sendbyte(runtime::Runtime& rt, MidiPort& port, std::int16_t value) {
    if (port.mfcactive) {
        mfcsend(rt, port, value);
    } else {
        mpusend(rt, port, value);
    }
    // Traced after the send, so an MPU-401 command 0x3F that is acknowledged at once shows as "
    // wait:FE<FE>3F".
    trace(rt, port, ">" + hexstr(value), kSiteSendTrace);
}

}  // namespace mkmid::midiport

/*
 * Finds out which interface answers and leaves the driver set up for it. initmfc takes the card
 * units whose identification byte is not kAbsentId, drops those that fail the mode query, and
 * turns to the MPU-401 only when no unit is left. The command exchanges switch to command mode
 * first, and the driver is back in data mode before interrupts are set up. The outcome is held in
 * unitok, mfcactive, mpuactive and curunit, which the later steps read.
 */
#include "midiport/probe.h"

#include <cstdlib>
#include <string>

#include "midiport/interrupts.h"
#include "midiport/transfer.h"
#include "runtime/text_file.h"

namespace mkmid::midiport {
namespace {

constexpr runtime::ErrorSite kSiteProbeTrace = 0x0004'0010;
constexpr runtime::ErrorSite kSiteUnitTrace = 0x0004'0011;
constexpr runtime::ErrorSite kSiteModeTrace = 0x0004'0012;
constexpr runtime::ErrorSite kSitePathTrace = 0x0004'0013;
constexpr runtime::ErrorSite kSiteStatusTrace = 0x0004'0014;
constexpr runtime::ErrorSite kSiteSelectTrace = 0x0004'0015;
constexpr runtime::ErrorSite kSiteMpuTrace = 0x0004'0016;

constexpr std::uint16_t kNotActivePauseMs = 1000;

// Probes one card unit: kept when it answers the mode query.
void checkUnit(runtime::Runtime& rt, MidiPort& port, int unit) {
    trace(rt, port, unit == 0 ? " Check unit 0" : " Check unit 1", kSiteUnitTrace);
    // The unit's base port has to be in place before the first access, since the card's ports are
    // addressed as offsets from it.
    port.mfcport = kUnitBase[unit];
    platform::out(*port.bus, cardPort(port, kCardPortControl), kPortMode);
    port.curunit = static_cast<std::int16_t>(unit);
    // Modes 0 and 1 both count as an answer; only -1 rejects the unit.
    if (cardmode(rt, port) < 0) {
        trace(rt, port, "-bad response", kSiteUnitTrace);
        port.unitok[unit] = false;
        return;
    }
    setpath(rt, port, 31, 31, 0, 31, 0);
    getstatus(rt, port);
    trace(rt, port, "-ok", kSiteUnitTrace);
}

// Resets the MPU-401 and puts it into UART mode; the answer to the second
// command decides whether it is in use.
void checkMpu(runtime::Runtime& rt, MidiPort& port) {
    trace(rt, port, " check mpu-", kSiteMpuTrace);
    cmdmode(port);
    sendbyte(rt, port, kMpuReset);
    sendbyte(rt, port, kMpuUartMode);
    // lastvalue holds what getbyte returned last, so no further read may come between the second
    // command and this test.
    port.mpuactive = port.lastvalue == kMpuAcknowledge;
    trace(rt, port, port.mpuactive ? "TRUE" : "FALSE", kSiteMpuTrace);
}

void reportNotActive(runtime::Runtime& rt) {
    runtime::writeConsoleLine(rt, "MFC/MPU not active");
    runtime::delayMs(rt, kNotActivePauseMs);
}

void setupInterrupts(runtime::Runtime& rt, MidiPort& port) {
    port.irqmode = port.irqwanted;
    if (!port.irqmode) {
        return;
    }
    // Leaving irqmode false also keeps later irqon calls from installing a handler.
    if (port.unitok[0] && port.unitok[1]) {
        port.irqmode = false;  // no interrupts with two units
        return;
    }
    if (port.irqnum < 0) {
        port.irqnum = port.mpuactive ? kMpuLine : kCardLine;
    }
    port.irqmask = static_cast<std::uint8_t>(1 << port.irqnum);
    port.irqvector = static_cast<std::uint8_t>(port.irqnum + kFirstIrqVector);
    irqon(rt, port);
}

// Tells whether a value ends the wait for the mode reply: a card command byte other than 0, or the
// data byte 255. Other data bytes and -1 (nothing received) are passed over.
bool endsModeReply(std::int16_t value) {
    return value > kCommandValue || value == 255;
}

}  // namespace

void initmfc(runtime::Runtime& rt, MidiPort& port) {
    trace(rt, port, " initmfc", kSiteProbeTrace);
    irqoff(port);
    port.cmdflag = false;
    port.unitok = {port.idbyte[0] != kAbsentId, port.idbyte[1] != kAbsentId};
    port.mfcactive = port.unitok[0] || port.unitok[1];
    port.curunit = 0;
    port.mpuactive = false;
    if (port.mpuonly) {
        trace(rt, port, " MPU mode selected", kSiteProbeTrace);
        port.unitok = {false, false};
    }
    for (int unit = 0; unit < 2; ++unit) {
        if (port.unitok[unit]) {
            checkUnit(rt, port, unit);
        }
    }
    // Computed again because checkUnit or the MPU-only option may have cleared units since the
    // first time.
    port.mfcactive = port.unitok[0] || port.unitok[1];
    port.cardtimer = port.mfcactive;
    // Unit 0 wins when both answered. The selection is needed even then, because the probe loop
    // leaves mfcport and curunit on the last unit it checked.
    if (port.unitok[0]) {
        selectmfc(rt, port, 0);
    } else if (port.unitok[1]) {
        selectmfc(rt, port, 1);
    }
    if (!port.mfcactive) {
        checkMpu(rt, port);
    }
    datamode(port);
    // Returning here leaves irqmode false, so without an interface no vector is taken over.
    if (!port.mfcactive && !port.mpuactive) {
        reportNotActive(rt);
        return;
    }
    setupInterrupts(rt, port);
}

std::int16_t cardmode(runtime::Runtime& rt, MidiPort& port) {
    trace(rt, port, " cardmode:", kSiteModeTrace);
    cmdmode(port);
    sendbyte(rt, port, kModeQuery);
    std::int32_t start = clockms(rt);
    std::int16_t value = getbyte(rt, port);
    // The difference is taken without its sign, so a clock that jumps back by more than
    // kModeWindowMs ends the wait too.
    while (!endsModeReply(value) && std::abs(clockms(rt) - start) <= kModeWindowMs) {
        runtime::checkBreak(rt);
        rt.clock->pause();
        value = getbyte(rt, port);
    }
    // 0x1D0 means mode 0 and 0x1D1 mode 1. Anything else, including 255 or a value left over when
    // the window closed, becomes -1.
    std::int16_t mode = value == kModeQuery ? 0 : value == kModeQuery + 1 ? 1 : -1;
    trace(rt, port, std::to_string(mode), kSiteModeTrace);
    datamode(port);
    return mode;
}

void setpath(runtime::Runtime& rt, MidiPort& port, std::int16_t a, std::int16_t b, std::int16_t c,
             std::int16_t d, std::int16_t e) {
    trace(rt, port, " setpath", kSitePathTrace);
    cmdmode(port);
    sendbyte(rt, port, kRouting);
    for (std::int16_t value : {a, b, c, d, e}) {
        // Only the low four bits are sent: the 31 that checkUnit passes goes out as 15.
        sendbyte(rt, port, static_cast<std::int16_t>(value & 0x0F));
    }
    wait(rt, port, kRouting);
    datamode(port);
}

void getstatus(runtime::Runtime& rt, MidiPort& port) {
    trace(rt, port, " getstatus", kSiteStatusTrace);
    cmdmode(port);
    sendbyte(rt, port, kLongStatus);
    wait(rt, port, kLongStatus);
    // The eight bytes, like the five further down, are read and dropped, so that the status reply
    // does not stay ahead of later input.
    for (int i = 0; i < 8; ++i) {
        getbyte(rt, port);
    }
    sendbyte(rt, port, kShortStatus);
    wait(rt, port, kShortStatus);
    for (int i = 0; i < 5; ++i) {
        getbyte(rt, port);
    }
    datamode(port);
}

void selectmfc(runtime::Runtime& rt, MidiPort& port, std::int16_t unit) {
    trace(rt, port, " selectmfc:" + std::to_string(unit), kSiteSelectTrace);
    // The range test comes first because unit indexes the array. An absent or invalid unit leaves
    // the current selection in force.
    if ((unit == 0 || unit == 1) && port.unitok[unit]) {
        port.curunit = unit;
        port.mfcport = kUnitBase[unit];
    }
}

}  // namespace mkmid::midiport

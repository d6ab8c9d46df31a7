/*
 * Brings the driver from its wiring to a probed state. startmfc hooks the exit, notes the
 * identification bytes, resets the other fields, applies the options and then lets initmfc look
 * for the interfaces, which relies on both the bytes and the options. Options are recognised by
 * their first two characters, others are ignored, and a repeated option acts again in parameter
 * order.
 */
#include "midiport/midi_port.h"

#include <string_view>

#include "midiport/interrupts.h"
#include "midiport/probe.h"
#include "runtime/number.h"
#include "runtime/text_file.h"

namespace mkmid::midiport {
namespace {

constexpr runtime::ErrorSite kSiteRebind = 0x0004'0020;
constexpr std::size_t kParameterLength = 20;
constexpr std::size_t kValueLength = 10;

void runExitHook(runtime::Runtime& rt, void* context) {
    exitmfc(rt, *static_cast<MidiPort*>(context));
}

// Every field but the wiring, the identification bytes and the saved hook
// gets its start value.
void setStartValues(MidiPort& port) {
    // Assigning a fresh object resets fields added later as well; a new field that must survive
    // start-up has to be copied here.
    MidiPort fresh;
    fresh.bus = port.bus;
    fresh.vectors = port.vectors;
    fresh.queue = port.queue;
    fresh.idbyte = port.idbyte;
    fresh.savedHook = port.savedHook;
    port = fresh;
}

void takePortOption(MidiPort& port, std::string_view value) {
    std::int16_t accumulator = 0;
    // The text 330 gives 3, 51 and 816, which is 0x330. A result from 0x8000 up to 0xFFFF is
    // negative in 16 bits and leaves mpuport unchanged.
    for (char c : value) {
        // A character that is no hexadecimal digit counts as -1.
        accumulator = static_cast<std::int16_t>(accumulator * 16 + runtime::hexDigit(c));
    }
    if (accumulator >= 0) {
        port.mpuport = accumulator;
    }
}

void takeIrqOption(MidiPort& port, std::string_view value) {
    if (value.empty()) {
        port.irqwanted = true;
    } else {
        // The low three bits of the first character give the line: '5' is 0x35 and yields 5, '9'
        // is 0x39 and yields 1. irqwanted is not touched here; only the option without a value
        // sets it.
        port.irqnum = static_cast<std::int16_t>(static_cast<unsigned char>(value[0]) & 7);
    }
}

// The standard output goes to the operating system's standard output.
void rebindOutput(runtime::Runtime& rt, MidiPort& port) {
    port.traceon = true;
    runtime::assignFile(rt.output, "");
    runtime::openForWriting(rt, rt.output);
    runtime::checkIo(rt, kSiteRebind);
}

void takeOption(runtime::Runtime& rt, MidiPort& port, std::string_view parameter) {
    std::string_view text = parameter.substr(0, kParameterLength);
    std::string_view key = text.substr(0, 2);
    std::string_view value = text.size() > 2 ? text.substr(2, kValueLength) : std::string_view{};
    if (key == "-r") {
        port.mpuonly = true;
    } else if (key == "-p") {
        takePortOption(port, value);
    } else if (key == "-t") {
        // The time-out keeps the low 16 bits, as the converter's tempo does.
        port.timeout = static_cast<std::int16_t>(runtime::parseInteger(value).value);
    } else if (key == "-i") {
        takeIrqOption(port, value);
    } else if (key == "-d") {
        rebindOutput(rt, port);
    }
}

}  // namespace

void startmfc(runtime::Runtime& rt, MidiPort& port, const std::vector<std::string>& parameters,
              Probe probe) {
    // The hook holds the address of port, so the object must stay in place until the exit chain
    // has run.
    port.savedHook = runtime::installExitHook(rt, runtime::ExitHook{runExitHook, &port});
    if (probe == Probe::skip) {
        port.idbyte = {kAbsentId, kAbsentId};  // what a bus without cards reads
    } else {
        port.idbyte[0] = platform::in(*port.bus, kUnitIdPort[0]);
        port.idbyte[1] = platform::in(*port.bus, kUnitIdPort[1]);
    }
    // Must follow the lines above, whose results it keeps, and precede getoptions, whose results
    // it would overwrite.
    setStartValues(port);
    getoptions(rt, port, parameters);
    if (probe == Probe::run) {
        initmfc(rt, port);
    }
}

void getoptions(runtime::Runtime& rt, MidiPort& port, const std::vector<std::string>& parameters) {
    for (const std::string& parameter : parameters) {
        takeOption(rt, port, parameter);
    }
}

}  // namespace mkmid::midiport

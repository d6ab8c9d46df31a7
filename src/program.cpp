#include "program.h"

#include "converter/help.h"
#include "converter/listing_check.h"
#include "converter/listing_diff.h"
#include "converter/listing_roll.h"
#include "converter/main_sequence.h"
#include "midiport/midi_port.h"
#include "midiport/receive_queue.h"
#include "runtime/runtime.h"
#include "smf/event_store.h"

namespace mkmid {
namespace {

// The state records of all units, for the one run of the process.
struct Units {
    runtime::Runtime rt;
    midiport::ReceiveQueue queue;
    midiport::MidiPort port;
    smf::EventStore store;
    converter::Converter converter;
};

// Asks the driver to start without probing for an interface.
constexpr const char* kNoProbe = "--no-probe";
// Asks the converter (and the check) for event times on the exact grid.
constexpr const char* kGrid = "--grid";
// Asks the converter, the check and the picture for the listing's full form.
constexpr const char* kFull = "--full";
// Asks the conversion to write nothing when the check would report anything.
constexpr const char* kStrict = "--strict";

}  // namespace

void runProgram(Platform& platform, const std::vector<std::string>& commandLine) {
    static Units units;
    runtime::Runtime& rt = units.rt;
    // "--no-probe", "--grid", "--full" and "--strict" may stand anywhere; no
    // unit sees them, so the listing and the output are the first two of the
    // other parameters. The check and the picture take "--strict" and change
    // nothing: the check fails on any report by itself.
    std::vector<std::string> parameters = commandLine;
    bool probe = std::erase(parameters, kNoProbe) == 0;
    bool grid = std::erase(parameters, kGrid) != 0;
    units.converter.settings.grid = grid;
    bool full = std::erase(parameters, kFull) != 0;
    units.converter.settings.full = full;
    units.converter.settings.strict = std::erase(parameters, kStrict) != 0;
    // The units start in their fixed order: run-time and console, receive
    // queue, MIDI interface driver, event store; then the main sequence.
    runtime::startRuntime(rt, *platform.os, *platform.console, *platform.clock);
    // "--help", "--version", "--check", "--diff" and "--roll" are answered before the driver
    // starts: none of them needs the interfaces, nor waits for the probe.
    converter::InfoRequest request = converter::infoRequest(parameters);
    if (request != converter::InfoRequest::none) {
        converter::answerInfoRequest(rt, request);
    }
    if (!parameters.empty() && parameters[0] == "--check") {
        smf::initEventStore(units.store);  // the check starts no interface
        converter::runCheck(rt, units.store, {parameters.begin() + 1, parameters.end()}, grid,
                            full);
    }
    if (!parameters.empty() && parameters[0] == "--diff") {
        smf::initEventStore(units.store);  // nor does the diff
        converter::runDiff(rt, units.store, {parameters.begin() + 1, parameters.end()}, grid, full);
    }
    if (!parameters.empty() && parameters[0] == "--roll") {
        smf::initEventStore(units.store);  // the picture starts no interface either
        converter::runRoll(rt, units.store, {parameters.begin() + 1, parameters.end()}, grid, full);
    }
    runtime::endOnMemoryExhausted(
        rt, {"*** Out of memory\r\n", platform::kStdOutput, converter::kExitNotWritten});
    midiport::qreset(units.queue);
    units.port.bus = platform.bus;
    units.port.vectors = platform.vectors;
    units.port.queue = &units.queue;
    midiport::startmfc(rt, units.port, parameters,
                       probe ? midiport::Probe::run : midiport::Probe::skip);
    smf::initEventStore(units.store);
    converter::runMainSequence(rt, units.store, units.converter, parameters);
}

}  // namespace mkmid

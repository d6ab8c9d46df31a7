// mkmid_convert: the conversion of mkmid from a listing to a MIDI file, for
// timing and profiling. It runs the same reader, decoder, event store and
// writer, with the same options (-t, -f, -v, -e), but without the interface
// probe and without the title and track-name prompts. The progress lines go
// to standard output as in mkmid. Exit code 0 when the file was written,
// 1 when it was not; a bad option stops the program as in mkmid (code 2).

#include <string>
#include <vector>

#include "conversion.h"
#include "converter/main_sequence.h"
#include "platform/clock.h"
#include "platform/console_device.h"
#include "platform/os_calls.h"
#include "runtime/runtime.h"
#include "runtime/text_file.h"

namespace {

using mkmid::runtime::Runtime;

std::string_view outcomeText(mkmid::converter::Outcome outcome) {
    using mkmid::converter::Outcome;
    switch (outcome) {
        case Outcome::written:
            return " written";
        case Outcome::listingNotOpened:
            return ": the listing cannot be opened";
        case Outcome::outputIsInput:
            return ": the output file is the input file";
        case Outcome::listingNotRead:
            return ": reading the listing failed";
        case Outcome::noEvents:
            return ": no MIDI events to convert";
        case Outcome::notWritten:
            break;
    }
    return ": error writing file";
}

// The state records, for the one run of the process.
struct Units {
    Runtime rt;
    mkmid::smf::EventStore store;
    mkmid::converter::Converter converter;
};

}  // namespace

int main(int argc, char** argv) {
    static Units units;
    Runtime& rt = units.rt;
    mkmid::runtime::startRuntime(rt, mkmid::platform::hostOsCalls(), mkmid::platform::hostConsole(),
                                 mkmid::platform::hostClock());
    std::vector<std::string> parameters(argv + 1, argv + argc);
    if (parameters.size() < 2) {
        mkmid::runtime::writeConsoleLine(
            rt, "Usage:  mkmid_convert <listing> <output MIDI file> [-tn] [-fn] [-vn] [-en]");
        mkmid::runtime::halt(rt, 1);
    }
    mkmid::smf::initEventStore(units.store);
    std::string message = mkmid::converter::readOptions(parameters, units.converter.options,
                                                        units.converter.settings);
    if (!message.empty()) {
        mkmid::converter::fatalError(rt, message, mkmid::converter::kExitUsage);
    }
    mkmid::converter::Outcome outcome = mkmid::bench::convertListing(
        rt, units.store, units.converter, parameters[0], parameters[1]);
    mkmid::runtime::writeConsoleLine(rt, parameters[1], outcomeText(outcome));
    mkmid::runtime::halt(rt, outcome == mkmid::converter::Outcome::written ? 0 : 1);
}

#include "converter/main_sequence.h"

#include <cstdint>
#include <string>

#include "runtime/number.h"
#include "runtime/runtime.h"
#include "runtime/text.h"

namespace mkmid::converter {
namespace {

constexpr runtime::ErrorSite kListingReadSite = 0x0003'0001;

constexpr const char* kUsageLines[] = {
    "",
    "Usage:  mkmid <input kurl file> <output MIDI file> <options>",
    "",
    "  <options>",
    "    -tn   set tempo to n",
    "    -fn   write format n MIDI file (0 or 1)",
    "    -vn   randomize velocity +/- n",
    "    -en   randomize event times +/- n ticks",
    "",
};

// A message without the "*** " mark, then the end of the program.
[[noreturn]] void endWithMessage(runtime::Runtime& rt, std::string_view first,
                                 std::string_view second = {}) {
    runtime::writeConsoleLine(rt, first, second);
    runtime::halt(rt, 0);
}

// The parsed value, its low 16 bits kept; `ok` tells whether it parsed.
std::int16_t optionValue(const std::string& text, bool& ok) {
    runtime::ParseResult parsed = runtime::parseInteger(text);
    ok = parsed.errorPos == 0;
    return static_cast<std::int16_t>(parsed.value);
}

// A jitter bound: a value text that does not parse gives 0, unreported.
std::int16_t jitterBound(const std::string& text) {
    bool ok = false;
    return text.empty() ? 0 : optionValue(text, ok);
}

std::int16_t checkedFormat(runtime::Runtime& rt, const std::string& text) {
    if (text.empty()) {
        return kDefaultFormat;
    }
    bool ok = false;
    std::int16_t format = optionValue(text, ok);
    if (!ok || (format != 0 && format != 1)) {
        fatalError(rt, "Format must be 0 or 1");
    }
    return format;
}

std::int16_t checkedTempo(runtime::Runtime& rt, const std::string& text) {
    if (text.empty()) {
        return kDefaultTempo;
    }
    bool ok = false;
    std::int16_t tempo = optionValue(text, ok);
    if (!ok || tempo < kMinTempo || tempo > kMaxTempo) {
        fatalError(rt, "Invalid tempo: " + text);
    }
    return tempo;
}

// The options are scanned and checked, then the output name is taken.
void takeCommandLine(runtime::Runtime& rt, Converter& converter,
                     const std::vector<std::string>& parameters) {
    scanOptions(rt, parameters, converter.options);
    checkOptions(rt, converter.options, converter.settings);
    converter.settings.outputName = parameters.size() >= 2 ? parameters[1] : std::string();
    if (converter.settings.outputName.empty()) {
        endWithMessage(rt, "Output file not specified");
    }
}

// The message of each outcome, and the end of the program.
[[noreturn]] void report(runtime::Runtime& rt, Outcome outcome, const Converter& converter,
                         const std::string& listingPath) {
    switch (outcome) {
        case Outcome::written:
            endWithMessage(rt, converter.settings.outputName, " written");
        case Outcome::listingNotOpened:
            endWithMessage(rt, "Error opening file - ", listingPath);
        case Outcome::outputIsInput:
            fatalError(rt, "Output file is the input file");
        case Outcome::listingNotRead:
            runtime::runError(rt, rt.ioError, kListingReadSite);
        case Outcome::noEvents:
            fatalError(rt, "No MIDI events to convert");
        case Outcome::notWritten:
            break;
    }
    endWithMessage(rt, "Error writing file");
}

}  // namespace

void writeUsage(runtime::Runtime& rt) {
    for (const char* line : kUsageLines) {
        runtime::writeConsoleLine(rt, line);
    }
}

void fatalError(runtime::Runtime& rt, std::string_view message) {
    endWithMessage(rt, "*** ", message);
}

void scanOptions(runtime::Runtime& rt, const std::vector<std::string>& parameters,
                 OptionTexts& options) {
    options = OptionTexts{};
    // A parameter is taken whole (the message quotes it whole); only an
    // option's value is cut to 99 characters.
    for (const std::string& parameter : parameters) {
        if (parameter.size() < 2 || parameter[0] != '-') {
            continue;
        }
        std::string value = parameter.substr(2, kOptionValueMax);
        switch (runtime::upcase(parameter[1])) {
            case 'T':
                options.tempo = value;
                break;
            case 'F':
                options.format = value;
                break;
            case 'V':
                options.velocityJitter = value;
                break;
            case 'E':
                options.timeJitter = value;
                break;
            default:
                fatalError(rt, "Unrecognized option <" + parameter + ">");
        }
    }
}

void checkOptions(runtime::Runtime& rt, const OptionTexts& options, ConverterSettings& settings) {
    settings.format = checkedFormat(rt, options.format);
    settings.tempo = checkedTempo(rt, options.tempo);
    settings.velocityJitter = jitterBound(options.velocityJitter);
    settings.timeJitter = jitterBound(options.timeJitter);
    settings.clockLength = clockLengthFor(settings.tempo);
}

void runMainSequence(runtime::Runtime& rt, smf::EventStore& store, Converter& converter,
                     const std::vector<std::string>& parameters) {
    if (parameters.empty()) {
        writeUsage(rt);
        runtime::halt(rt, 0);
    }
    takeCommandLine(rt, converter, parameters);
    Outcome outcome = convertListing(rt, store, converter, parameters[0], Prompts::ask);
    report(rt, outcome, converter, parameters[0]);
}

}  // namespace mkmid::converter

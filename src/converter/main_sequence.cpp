#include "converter/main_sequence.h"

#include <cstdint>
#include <span>
#include <string>

#include "converter/strict_conversion.h"
#include "runtime/number.h"
#include "runtime/runtime.h"
#include "runtime/shown_text.h"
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
    "    --no-probe  start without probing for a MIDI interface (for scripts)",
    "    --grid      put events on exact ticks (clock 480 on tick 384)",
    "    --full      read the listing's full form (every MIDI event kind)",
    "    --strict    write nothing when --check would report anything",
    "",
};

// A message without the "*** " mark, then the end of the program.
[[noreturn]] void endWithMessage(runtime::Runtime& rt, int exitCode, std::string_view first,
                                 std::string_view second = {}) {
    runtime::writeConsoleLine(rt, first, second);
    runtime::halt(rt, exitCode);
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

// The format of a value text; false when it is bad. An empty text is the
// default.
bool takeFormat(const std::string& text, std::int16_t& format) {
    bool ok = true;
    format = text.empty() ? kDefaultFormat : optionValue(text, ok);
    return ok && (format == 0 || format == 1);
}

// The tempo of a value text; false, and the default kept, when it is bad.
bool takeTempo(const std::string& text, std::int16_t& tempo) {
    bool ok = true;
    std::int16_t value = text.empty() ? kDefaultTempo : optionValue(text, ok);
    if (!ok || !ranges::kTempo.holds(value)) {
        tempo = kDefaultTempo;
        return false;
    }
    tempo = value;
    return true;
}

// Collects the value texts of the options T, F, V and E from all
// parameters; a later option replaces an earlier one. Any other letter stops
// the scan at once with its message.
std::string scanOptions(const std::vector<std::string>& parameters, OptionTexts& options) {
    options = OptionTexts{};
    // A parameter is taken whole (the message quotes it whole); only an
    // option's value is cut to 99 characters.
    for (const std::string& parameter : parameters) {
        if (!isOption(parameter)) {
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
                return "Unrecognized option <" + runtime::shownName(parameter) + ">";
        }
    }
    return {};
}

// The options are scanned and checked, then the output name is taken.
void takeCommandLine(runtime::Runtime& rt, Converter& converter,
                     const std::vector<std::string>& parameters) {
    std::string message = readOptions(parameters, converter.options, converter.settings);
    if (!message.empty()) {
        fatalError(rt, message, kExitUsage);
    }
    converter.settings.outputName = parameters.size() >= 2 ? parameters[1] : std::string();
    if (converter.settings.outputName.empty()) {
        endWithMessage(rt, kExitUsage, "Output file not specified");
    }
}

// The message of each outcome, and the end of the program.
[[noreturn]] void report(runtime::Runtime& rt, Outcome outcome, const Converter& converter,
                         const std::string& listingPath) {
    switch (outcome) {
        case Outcome::written:
            endWithMessage(rt, kExitWritten, runtime::shownName(converter.settings.outputName),
                           " written");
        case Outcome::listingNotOpened:
            endWithMessage(rt, kExitNotWritten, "Error opening file - ",
                           runtime::shownName(listingPath));
        case Outcome::outputIsInput:
            fatalError(rt, "Output file is the input file", kExitNotWritten);
        case Outcome::listingNotRead:
            runtime::runError(rt, rt.ioError, kListingReadSite);
        case Outcome::noEvents:
            fatalError(rt, "No MIDI events to convert", kExitNotWritten);
        case Outcome::notWritten:
            break;
    }
    endWithMessage(rt, kExitNotWritten, "Error writing file");
}

// The end of a strict conversion that the check refused: after its
// reports, one line on the standard error says that no file was written.
[[noreturn]] void refuse(runtime::Runtime& rt, const Converter& converter, std::int64_t reports) {
    std::string line = runtime::shownName(converter.settings.outputName) +
                       " not written: " + std::to_string(reports) +
                       (reports == 1 ? " report" : " reports") + " (--strict)\n";
    runtime::writeErrorLine(rt, line);
    runtime::halt(rt, kExitNotWritten);
}

// The conversion, and with --strict the check beside it.
Outcome convert(runtime::Runtime& rt, smf::EventStore& store, Converter& converter,
                const std::string& listingPath) {
    if (!converter.settings.strict) {
        return convertListing(rt, store, converter, listingPath, Prompts::ask);
    }
    smf::EventStore checkStore;
    smf::initEventStore(checkStore);
    StrictResult result = convertStrictly(rt, store, checkStore, converter, listingPath);
    if (result.refused) {
        refuse(rt, converter, result.reports);
    }
    return result.outcome;
}

}  // namespace

std::span<const char* const> usageLines() {
    return kUsageLines;
}

void writeUsage(runtime::Runtime& rt) {
    for (const char* line : kUsageLines) {
        runtime::writeConsoleLine(rt, line);
    }
}

void fatalError(runtime::Runtime& rt, std::string_view message, int exitCode) {
    endWithMessage(rt, exitCode, "*** ", message);
}

std::string readOptions(const std::vector<std::string>& parameters, OptionTexts& options,
                        ConverterSettings& settings) {
    std::string message = scanOptions(parameters, options);
    if (message.empty() && !takeFormat(options.format, settings.format)) {
        message = "Format must be 0 or 1";
    }
    if (message.empty() && !takeTempo(options.tempo, settings.tempo)) {
        message = "Invalid tempo: " + runtime::shownName(options.tempo);
    }
    settings.velocityJitter = jitterBound(options.velocityJitter);
    settings.timeJitter = jitterBound(options.timeJitter);
    settings.clockLength = clockLengthFor(settings.tempo);
    return message;
}

void runMainSequence(runtime::Runtime& rt, smf::EventStore& store, Converter& converter,
                     const std::vector<std::string>& parameters) {
    if (parameters.empty()) {
        writeUsage(rt);
        runtime::halt(rt, kExitUsage);
    }
    takeCommandLine(rt, converter, parameters);
    Outcome outcome = convert(rt, store, converter, parameters[0]);
    report(rt, outcome, converter, parameters[0]);
}

}  // namespace mkmid::converter

#include "converter/help.h"

#include <string_view>

#include "converter/main_sequence.h"
#include "runtime/runtime.h"
#include "runtime/text_file.h"

#ifndef MKMID_VERSION
#error "the build defines MKMID_VERSION, the project's version"
#endif

namespace mkmid::converter {
namespace {

// The check of a listing, the diff of two and the picture of one, the help and the version, then
// the driver's options: the driver reads these from the same command line;
// the converter knows only -t of them (as its tempo) and stops at the
// others.
constexpr const char* kMoreLines[] = {
    "  mkmid --check [--fix] <input kurl file> [-tn] [-fn] [--grid] [--full]",
    "          report each line the conversion changes or skips, and notes left",
    "          sounding; writes nothing (--fix: mends the lines that have one",
    "          right reading and writes the listing back)",
    "  mkmid --check <input kurl file> --since <old kurl file> [-tn] [-fn] [--grid] [--full]",
    "          only the reports that the old listing's check does not have",
    "  mkmid --diff <old kurl file> <new kurl file> [<SVG file>] [-tn] [-fn] [--grid] [--full]",
    "          what changed in the music, by bar and beat: notes added, removed,",
    "          moved, lengthened, shortened, velocities, programs and pedals;",
    "          with an SVG file, the new listing's piano roll, the changes marked",
    "  mkmid --roll <input kurl file> <output SVG file> [-tn] [-fn] [--grid] [--full]",
    "          draw the listing as a piano roll, the check's reports marked on it",
    "  mkmid --help, -h    this text",
    "  mkmid --version     the version",
    "",
    "  <interface driver options>",
    "    -r    driver: MPU-401 only; no conversion (Unrecognized option)",
    "    -pn   driver: MPU-401 base port n, hex; no conversion (Unrecognized option)",
    "    -tn   driver: time-out n ms; also the tempo (-Tn: the tempo only)",
    "    -i    driver: interrupts (-in: line n); no conversion (Unrecognized option)",
    "    -d    driver: trace the probe; no conversion (Unrecognized option)",
    "",
    "  See man mkmid for the listing's columns, the prompts and scripting;",
    "  before installing, man -l build/mkmid.1 in the source folder.",
    "",
};

// A line that ends in LF alone: these answers are read by scripts and
// shells, not shown by the console.
void writeInfoLine(runtime::Runtime& rt, std::string_view first, std::string_view second = {}) {
    runtime::writeText(rt, rt.output, first);
    runtime::writeText(rt, rt.output, second);
    runtime::writeText(rt, rt.output, "\n");
    runtime::endWrite(rt, rt.output);
}

}  // namespace

InfoRequest infoRequest(const std::vector<std::string>& parameters) {
    if (parameters.size() != 1) {
        return InfoRequest::none;
    }
    if (parameters[0] == "--help" || parameters[0] == "-h") {
        return InfoRequest::help;
    }
    return parameters[0] == "--version" ? InfoRequest::version : InfoRequest::none;
}

void writeHelp(runtime::Runtime& rt) {
    for (const char* line : usageLines()) {
        writeInfoLine(rt, line);
    }
    for (const char* line : kMoreLines) {
        writeInfoLine(rt, line);
    }
}

void writeVersion(runtime::Runtime& rt) {
    writeInfoLine(rt, "mkmid ", MKMID_VERSION);
}

void answerInfoRequest(runtime::Runtime& rt, InfoRequest request) {
    if (request == InfoRequest::help) {
        writeHelp(rt);
    } else if (request == InfoRequest::version) {
        writeVersion(rt);
    }
    runtime::halt(rt, 0);
}

}  // namespace mkmid::converter

// The parameters that only ask about the program, "--help" (or "-h") and
// "--version": the shipped binary answers them before the interface probe,
// and every other parameter keeps its meaning.

#include <gtest/gtest.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <vector>

#include "listing_support.h"
#include "platform/port_bus.h"
#include "platform/sim/virtual_clock.h"
#include "platform/vector_table.h"
#include "program.h"
#include "test_util.h"

namespace mkmid {
namespace {

// The help's lines after the usage block; like the whole help and the
// version they end in LF alone, so that scripts read them as lines.
const std::string kDriverHelp =
    "  mkmid --check [--fix] <input kurl file> [-tn] [-fn] [--grid] [--full]\n"
    "          report each line the conversion changes or skips, and notes left\n"
    "          sounding; writes nothing (--fix: mends the lines that have one\n"
    "          right reading and writes the listing back)\n"
    "  mkmid --check <input kurl file> --since <old kurl file> [-tn] [-fn] [--grid] [--full]\n"
    "          only the reports that the old listing's check does not have\n"
    "  mkmid --diff <old kurl file> <new kurl file> [<SVG file>] [-tn] [-fn] [--grid] [--full]\n"
    "          what changed in the music, by bar and beat: notes added, removed,\n"
    "          moved, lengthened, shortened, velocities, programs and pedals;\n"
    "          with an SVG file, the new listing's piano roll, the changes marked\n"
    "  mkmid --roll <input kurl file> <output SVG file> [-tn] [-fn] [--grid] [--full]\n"
    "          draw the listing as a piano roll, the check's reports marked on it\n"
    "  mkmid --help, -h    this text\n"
    "  mkmid --version     the version\n"
    "\n"
    "  <interface driver options>\n"
    "    -r    driver: MPU-401 only; no conversion (Unrecognized option)\n"
    "    -pn   driver: MPU-401 base port n, hex; no conversion (Unrecognized option)\n"
    "    -tn   driver: time-out n ms; also the tempo (-Tn: the tempo only)\n"
    "    -i    driver: interrupts (-in: line n); no conversion (Unrecognized option)\n"
    "    -d    driver: trace the probe; no conversion (Unrecognized option)\n"
    "\n"
    "  See man mkmid for the listing's columns, the prompts and scripting;\n"
    "  before installing, man -l build/mkmid.1 in the source folder.\n"
    "\n";

// The usage block as the help writes it: its lines end in LF.
std::string usageWithLf() {
    std::string lines = test::kUsage;
    for (std::size_t at = lines.find("\r\n"); at != std::string::npos;
         at = lines.find("\r\n", at)) {
        lines.erase(at, 1);
    }
    return lines;
}

test::CommandResult runBinary(const std::string& arguments) {
    return test::runCommand("timeout 60 " + test::quoted(MKMID_BINARY) + " " + arguments +
                            " </dev/null");
}

// The version the built man page shows in its footer: the fourth field of
// its .TH line, "mkmid" and the version.
std::string manPageVersion() {
    std::string page = test::readFile(MKMID_MAN_PAGE).value_or("");
    std::smatch match;
    std::regex th(R"re(\n\.TH MKMID 1 "[^"]*" "(mkmid [^"]*)")re");
    return std::regex_search(page, match, th) ? match[1].str() : "";
}

// The output holds no probe line: both answers come before the driver
// starts.
TEST(HelpAndVersion, TheBinaryAnswersBeforeTheProbe) {
    std::string version = manPageVersion();
    EXPECT_TRUE(std::regex_match(version, std::regex(R"(mkmid [0-9]+\.[0-9]+(\.[0-9]+)*)")))
        << "man page version: " << version;
    struct {
        const char* parameter;
        std::string shown;
    } cases[] = {
        {"--help", usageWithLf() + kDriverHelp},
        {"-h", usageWithLf() + kDriverHelp},
        {"--version", version + "\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.parameter);
        test::CommandResult r = runBinary(c.parameter);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.out, c.shown);
    }
}

// The whole program on a simulated platform with an empty port bus and a
// virtual clock, so the probe takes no real time.
test::ChildResult runSimulated(const std::vector<std::string>& parameters) {
    return test::runInChild([&] {
        test::CapturingOs os;
        test::ScriptedConsole console;
        platform::VirtualClock clock;
        platform::PortBus bus;
        platform::VectorTable vectors;
        Platform simulated{&os, &console, &clock, &bus, &vectors};
        runProgram(simulated, parameters);
    });
}

// Only the one parameter asks; with anything beside it, or spelt otherwise,
// it is an option the converter does not know, after the probe.
TEST(HelpAndVersion, OtherParametersKeepTheirMeaning) {
    struct {
        std::vector<std::string> parameters;
        const char* quotedOption;
    } cases[] = {
        {{"-h", "song.txt"}, "-h"},
        {{"-H"}, "-H"},
        {{"--help", "extra"}, "--help"},
        {{"song.txt", "--help"}, "--help"},
        {{"--version", "--help"}, "--version"},
        {{"--HELP"}, "--HELP"},
        {{"--versions"}, "--versions"},
        {{"-help"}, "-help"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.quotedOption);
        test::ChildResult r = runSimulated(c.parameters);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.stdoutBytes,
                  test::kProbeLine + "*** Unrecognized option <" + c.quotedOption + ">\r\n");
    }
}

}  // namespace
}  // namespace mkmid

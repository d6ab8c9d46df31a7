#pragma once
// The converter's main sequence: the command line and its options, reading
// the listing through the decoder, the prompts, writing the MIDI file and the
// report of the outcome. Its exit code tells the outcome: 0 written, 1 the
// conversion stopped without writing the file, 2 the command line is wrong.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "converter/conversion.h"
#include "converter/settings.h"
#include "smf/event_store.h"

namespace mkmid::runtime {
struct Runtime;
}

namespace mkmid::converter {

/// Exit codes of a conversion.
inline constexpr int kExitWritten = 0;
inline constexpr int kExitNotWritten = 1;  // stopped without writing the file
inline constexpr int kExitUsage = 2;       // no parameters, one, or a bad option

/// Option values keep at most this many characters.
inline constexpr std::size_t kOptionValueMax = 99;

/// The lines of the usage block.
std::span<const char* const> usageLines();

/// Writes the usage block on the console.
void writeUsage(runtime::Runtime& rt);

/// Writes "*** " and the message on one console line and ends the program
/// with the exit code.
[[noreturn]] void fatalError(runtime::Runtime& rt, std::string_view message, int exitCode);

/// Whether a parameter is an option: "-" and at least one character more.
inline bool isOption(const std::string& parameter) {
    return parameter.size() >= 2 && parameter[0] == '-';
}

/// Reads the options T, F, V and E of all parameters into the settings: a
/// later option replaces an earlier one, and the values are checked once the
/// scan is done. Gives the message of the first bad option, in the order of
/// the checks (an unknown letter, which stops the scan at once, then the
/// format, then the tempo), or an empty text.
[[nodiscard]] std::string readOptions(const std::vector<std::string>& parameters,
                                      OptionTexts& options, ConverterSettings& settings);

/// Runs the whole conversion for the parameters and ends the program.
[[noreturn]] void runMainSequence(runtime::Runtime& rt, smf::EventStore& store,
                                  Converter& converter, const std::vector<std::string>& parameters);

}  // namespace mkmid::converter

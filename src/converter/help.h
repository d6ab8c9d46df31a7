#pragma once
// The parameters that only ask about the program: "--help" (or "-h") and
// "--version". Each is answered at once, before the interface driver starts,
// and only when it is the one parameter.

#include <string>
#include <vector>

namespace mkmid::runtime {
struct Runtime;
}

namespace mkmid::converter {

enum class InfoRequest { none, help, version };

/// The request that the parameters make: help when the one parameter is
/// exactly "--help" or "-h", version when it is "--version", none otherwise.
InfoRequest infoRequest(const std::vector<std::string>& parameters);

/// Writes the usage block followed by the interface driver's options and a
/// pointer to the manual, each line ending in LF alone.
void writeHelp(runtime::Runtime& rt);

/// Writes "mkmid " and the version of the build, and an LF.
void writeVersion(runtime::Runtime& rt);

/// Writes the answer to a help or version request and ends the program
/// with exit code 0.
[[noreturn]] void answerInfoRequest(runtime::Runtime& rt, InfoRequest request);

}  // namespace mkmid::converter

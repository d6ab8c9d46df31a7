#include "mklist/rebuild.h"

#include <algorithm>
#include <filesystem>

namespace mkmid::mklist {
namespace {

// Options every rebuild command carries, behind -f and -t: a rebuild needs
// no MIDI interface, and the probe for one only makes it wait.
const std::vector<std::string> kFixedRebuildOptions = {"--no-probe"};

bool isControl(char c) {
    auto u = static_cast<unsigned char>(c);
    return u < 32 || u == 127;
}

// A word with control characters in $'...', each of them escaped, so that
// the command stays on one line.
std::string escapedWord(const std::string& word) {
    constexpr char kHex[] = "0123456789abcdef";
    std::string quoted = "$'";
    for (char c : word) {
        auto u = static_cast<unsigned char>(c);
        if (c == '\\' || c == '\'') {
            quoted += {'\\', c};
        } else if (isControl(c)) {
            quoted += {'\\', 'x', kHex[u >> 4], kHex[u & 0xF]};
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

// A word of a shell command: as it is when it holds only safe characters,
// else in single quotes, or in $'...' when it holds a control character.
std::string shellWord(const std::string& word) {
    constexpr std::string_view kSafe =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._/+-=,@%";
    if (!word.empty() && word.find_first_not_of(kSafe) == std::string::npos) {
        return word;
    }
    if (std::any_of(word.begin(), word.end(), isControl)) {
        return escapedWord(word);
    }
    std::string quoted = "'";
    for (char c : word) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

std::string newFileName(const std::string& song) {
    std::filesystem::path path(song);
    return path.replace_extension().string() + ".new.mid";
}

}  // namespace

std::vector<std::string> rebuildOptions(const Rebuild& rebuild) {
    std::vector<std::string> options = {"-f" + std::to_string(rebuild.format)};
    if (rebuild.tempoOption != 0) {
        options.push_back("-t" + std::to_string(rebuild.tempoOption));
    }
    if (rebuild.grid) {
        options.emplace_back("--grid");
    }
    if (rebuild.full) {
        options.emplace_back("--full");
    }
    options.insert(options.end(), kFixedRebuildOptions.begin(), kFixedRebuildOptions.end());
    return options;
}

std::string rebuildCommand(const std::string& song, const std::string& listing,
                           const std::string& answers, const Rebuild& rebuild) {
    std::string command = "mkmid " + shellWord(listing) + " " + shellWord(newFileName(song));
    for (const std::string& option : rebuildOptions(rebuild)) {
        command += " " + option;
    }
    if (!answers.empty()) {
        command += " < " + shellWord(answers);
    }
    return command;
}

std::string answersNameFor(const std::string& listing) {
    return std::filesystem::path(listing).replace_extension(".answers").string();
}

}  // namespace mkmid::mklist

#include "mklist/rebuild.h"

#include <algorithm>
#include <filesystem>

#include "runtime/shown_text.h"

namespace mkmid::mklist {
namespace {

// Options every rebuild command carries, behind -f and -t: a rebuild needs
// no MIDI interface, and the probe for one only makes it wait.
const std::vector<std::string> kFixedRebuildOptions = {"--no-probe"};

// A word of a shell command: as it is when it holds only safe characters,
// else in single quotes, or in $'...' when it holds a control character.
std::string shellWord(const std::string& word) {
    constexpr std::string_view kSafe =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._/+-=,@%";
    if (!word.empty() && word.find_first_not_of(kSafe) == std::string::npos) {
        return word;
    }
    if (runtime::holdsControl(word)) {
        return runtime::escapedText(word);
    }
    std::string quoted = "'";
    for (char c : word) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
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

std::string rebuildTarget(const std::string& song, bool songOnDisk, const std::string& listing) {
    std::string base = songOnDisk ? song : listing.empty() ? "song" : listing;
    return std::filesystem::path(base).replace_extension().string() + ".new.mid";
}

std::string rebuildCommand(const std::string& listing, const std::string& target,
                           const std::string& answers, const Rebuild& rebuild) {
    std::string command = "mkmid " + shellWord(listing) + " " + shellWord(target);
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

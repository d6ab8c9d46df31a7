// Arbitrary keys at the console, read line by line as the prompts read them,
// from a terminal (the line editor) or from a pipe. Every line holds at most
// 126 characters and no control character, the reading ends once the keys
// have run out, and nothing ends the process. Lines from a pipe, and lines
// typed without Esc and bytes above 127, must also match a plain model of
// the rules.
//
// Input: byte 0 bit 0 a terminal, bit 1 byte 0 stands for a pause of the
// typist, bit 2 byte 1 stands for a signal that wakes the read; then the keys.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "platform/console_device.h"
#include "platform/sim/virtual_clock.h"
#include "runtime/console_input.h"
#include "runtime/runtime.h"
#include "runtime/text.h"
#include "runtime/text_file.h"
#include "test_util.h"

namespace mkmid::fuzz {
namespace {

using namespace runtime::key;

struct Keys {
    bool terminal = false;
    std::vector<int> keys;  // bytes, pauses and wake-ups
};

// A typed Ctrl-C ends the program as a Ctrl-Break would; that end is tested
// elsewhere, so a terminal's keys go without it.
Keys takeKeys(const std::uint8_t* data, std::size_t size) {
    Keys k;
    k.terminal = (data[0] & 1) != 0;
    for (std::size_t i = 1; i < size; ++i) {
        int key = data[i];
        if ((data[0] & 2) != 0 && key == 0) {
            key = test::ScriptedConsole::kPause;
        } else if ((data[0] & 4) != 0 && key == 1) {
            key = platform::kInterrupted;
        } else if (k.terminal && key == kCtrlC) {
            continue;
        }
        k.keys.push_back(key);
    }
    return k;
}

bool isCharacter(int key) {
    return key >= 32 && key <= 255 && key != kDelete;
}

bool endsLine(int key) {
    return key == kReturn || key == kLineFeed;
}

// Lines from a pipe: LF, CR or CR LF ends a line, control characters are
// dropped and the first 126 characters kept; the keys' end ends the last.
// Pauses and wake-ups are not seen in a pipe.
std::vector<std::string> pipedModel(const std::vector<int>& typed) {
    std::vector<int> keys;
    std::copy_if(typed.begin(), typed.end(), std::back_inserter(keys),
                 [](int k) { return k >= 0; });
    std::vector<std::string> lines(1);
    for (std::size_t i = 0; i < keys.size(); ++i) {
        int key = keys[i];
        if (endsLine(key)) {
            if (key == kReturn && i + 1 < keys.size() && keys[i + 1] == kLineFeed) {
                ++i;
            }
            lines.emplace_back();
        } else if (isCharacter(key) && lines.back().size() < runtime::kConsoleLineMax) {
            lines.back().push_back(static_cast<char>(key));
        }
    }
    return lines;
}

bool modelCovers(const std::vector<int>& keys) {
    for (int key : keys) {
        if (key == kEscape || key > 127) {
            return false;
        }
    }
    return true;
}

void typeKey(std::string& line, const std::string& previous, int key) {
    std::size_t room = runtime::kConsoleLineMax - line.size();
    if (key == kBackspace || key == kCtrlS || key == kDelete) {
        if (!line.empty()) {
            line.pop_back();
        }
    } else if (key == kCtrlA) {
        line.clear();
    } else if ((key == kCtrlD || key == kCtrlF) && line.size() < previous.size()) {
        std::size_t count = key == kCtrlD ? 1 : previous.size() - line.size();
        line += previous.substr(line.size(), std::min(count, room));
    } else if (isCharacter(key) && room > 0) {
        line.push_back(static_cast<char>(key));
    }
}

// Lines typed at a terminal, for keys without Esc and bytes above 127:
// editing keys work on the line, CR or LF ends it (an LF right after a CR
// belongs to it), and the keys' end ends the last line.
std::vector<std::string> typedModel(const std::vector<int>& keys) {
    std::vector<std::string> lines(1);
    std::string previous;
    bool afterReturn = false;
    for (int key : keys) {
        if (key < 0) {
            continue;  // a pause or a wake-up
        }
        bool pairedFeed = afterReturn && key == kLineFeed;
        afterReturn = false;
        if (pairedFeed) {
            continue;
        }
        if (endsLine(key)) {
            afterReturn = key == kReturn;
            previous = lines.back();
            lines.emplace_back();
            continue;
        }
        typeKey(lines.back(), previous, key);
    }
    return lines;
}

// Reads lines as the prompts do until the console input has ended.
std::vector<std::string> readLines(runtime::Runtime& rt, std::size_t keyCount) {
    std::vector<std::string> lines;
    while (!rt.lineState.inputEnded) {
        lines.push_back(runtime::readText(rt, rt.input, runtime::kTextCapacity));
        runtime::skipLine(rt, rt.input);
        require(lines.size() <= keyCount + 1, "more lines than keys: the reading does not end");
        const std::string& line = lines.back();
        require(line.size() <= runtime::kConsoleLineMax, "a line above 126 characters");
        require(!hasControlCharacter(line), "a control character in a line");
    }
    return lines;
}

void compare(const std::vector<std::string>& lines, const std::vector<std::string>& model) {
    if (lines.size() != model.size()) {
        fail("line count " + std::to_string(lines.size()) + ", the model has " +
             std::to_string(model.size()));
    }
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i] != model[i]) {
            fail("line " + std::to_string(i + 1) + " is \"" + lines[i] + "\", the model has \"" +
                 model[i] + "\"");
        }
    }
}

}  // namespace
}  // namespace mkmid::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace mkmid;
    if (size < 1) {
        return 0;
    }
    fuzz::Keys k = fuzz::takeKeys(data, size);
    fuzz::MemoryOs os;
    test::ScriptedConsole console("", k.terminal);
    console.keys.assign(k.keys.begin(), k.keys.end());
    platform::VirtualClock clock;
    runtime::Runtime rt;
    fuzz::startRuntimeKeepingSignals(rt, os, console, clock);
    std::vector<std::string> lines = fuzz::readLines(rt, k.keys.size());
    if (!k.terminal) {
        fuzz::compare(lines, fuzz::pipedModel(k.keys));
    } else if (fuzz::modelCovers(k.keys)) {
        fuzz::compare(lines, fuzz::typedModel(k.keys));
    }
    return 0;
}

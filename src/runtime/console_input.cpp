#include "runtime/console_input.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "platform/console_device.h"
#include "platform/signals.h"
#include "runtime/runtime.h"

namespace mkmid::runtime {
namespace {

using namespace key;

// The bytes of a cursor or function key follow its Esc at once; a lone Esc
// key has nothing behind it for longer than this.
constexpr int kSequenceGapMs = 50;

bool isCharacter(int c) {
    return c >= 32 && c != kDelete;
}

// The process was stopped and continued: a shell may have put the terminal
// into its own mode and written over the screen line, so the line editor
// sets the raw mode again and shows the prompt and the line typed so far
// once more, from the start of the screen line.
void takeTerminalBack(Runtime& rt) {
    rt.console->enterRawMode();
    rt.console->echo("\r" + rt.lineState.shownLine + rt.lineState.typed);
}

// What woke a read: a Ctrl-Break ends the program; after a continue the line
// editor takes the terminal back. True for a continue; any other signal is
// passed over.
bool afterWake(Runtime& rt) {
    checkBreak(rt);
    if (!platform::takeResumed()) {
        return false;
    }
    if (rt.console->inputIsTerminal()) {
        takeTerminalBack(rt);
    }
    return true;
}

// The next byte of the console.
int nextByte(Runtime& rt) {
    for (;;) {
        int c = rt.console->readByte();
        if (c != platform::kInterrupted) {
            return c;
        }
        afterWake(rt);
    }
}

// The next byte when it follows at once, else a negative value. After a
// continue the wait starts again.
int followingByte(Runtime& rt) {
    int c = rt.console->readByteWithin(kSequenceGapMs);
    while (c == platform::kInterrupted && afterWake(rt)) {
        c = rt.console->readByteWithin(kSequenceGapMs);
    }
    return c;
}

// True for an LF right after a CR that ended the previous line: the two are
// one line end.
bool endsPreviousLine(Runtime& rt, int c) {
    return std::exchange(rt.lineState.afterReturn, false) && c == kLineFeed;
}

// ---- The line editor of a terminal ----

// The length of the UTF-8 sequence that a lead byte starts, 0 for a byte
// that starts none.
std::size_t sequenceSize(unsigned char lead) {
    if (lead >= 0xC2 && lead <= 0xDF) {
        return 2;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        return 3;
    }
    return lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
}

bool isContinuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// How many bytes the last character of the line has: one, or all of a UTF-8
// sequence that ends the line, which the terminal shows as one character.
std::size_t lastCharacterSize(std::string_view line) {
    std::size_t tail = 0;
    while (tail < line.size() && tail < 3 && isContinuation(line[line.size() - 1 - tail])) {
        ++tail;
    }
    if (tail == 0 || tail == line.size()) {
        return 1;
    }
    auto lead = static_cast<unsigned char>(line[line.size() - 1 - tail]);
    return sequenceSize(lead) == tail + 1 ? tail + 1 : 1;
}

void addCharacters(Runtime& rt, std::string& line, std::string_view typed) {
    std::string_view taken = typed.substr(0, kConsoleLineMax - line.size());
    line.append(taken);
    rt.console->echo(taken);
}

void removeLastCharacter(Runtime& rt, std::string& line) {
    if (!line.empty()) {
        line.erase(line.size() - lastCharacterSize(line));
        rt.console->echo("\b \b");
    }
}

void removeAllCharacters(Runtime& rt, std::string& line) {
    while (!line.empty()) {
        removeLastCharacter(rt, line);
    }
}

// Ctrl-D: the character of the previous line at the cursor's position.
void recallNextCharacter(Runtime& rt, std::string& line) {
    std::string_view previous = rt.lineState.previousLine;
    if (line.size() < previous.size()) {
        addCharacters(rt, line, previous.substr(line.size(), 1));
    }
}

// Ctrl-F: the rest of the previous line from the cursor's position.
void recallRest(Runtime& rt, std::string& line) {
    std::string_view previous = rt.lineState.previousLine;
    if (line.size() < previous.size()) {
        addCharacters(rt, line, previous.substr(line.size()));
    }
}

// Passes over the rest of a key's escape sequence: ESC [ parameters final
// (cursor and most function keys), ESC [ [ letter (function keys of the
// Linux console), ESC O letter (keypad and function keys), or ESC and one
// character (a key pressed with Alt).
void skipSequence(Runtime& rt, int introducer) {
    if (introducer == 'O') {
        followingByte(rt);
        return;
    }
    if (introducer != '[') {
        return;
    }
    int c = followingByte(rt);
    if (c == '[') {
        followingByte(rt);
        return;
    }
    while (c >= 0x20 && c <= 0x3F) {
        c = followingByte(rt);
    }
}

// Esc: a lone Esc key empties the line; an escape sequence is ignored.
void escape(Runtime& rt, std::string& line) {
    int introducer = followingByte(rt);
    if (introducer < 0) {
        removeAllCharacters(rt, line);
    } else {
        skipSequence(rt, introducer);
    }
}

void editLine(Runtime& rt, std::string& line, int key) {
    switch (key) {
        case kBackspace:
        case kCtrlS:
        case kDelete:
            removeLastCharacter(rt, line);
            break;
        case kCtrlA:
            removeAllCharacters(rt, line);
            break;
        case kEscape:
            escape(rt, line);
            break;
        case kCtrlD:
            recallNextCharacter(rt, line);
            break;
        case kCtrlF:
            recallRest(rt, line);
            break;
        case kCtrlC:
            platform::setBreakRequested(true);
            checkBreak(rt);
            break;
        default:
            if (isCharacter(key)) {
                addCharacters(rt, line, std::string(1, static_cast<char>(key)));
            }
    }
}

// Enter (CR, or LF as terminals in line mode send it) ends the line. A
// terminal that hangs up ends the console input. A continue noted before the
// line needs nothing more than the raw mode set here.
std::string readTypedLine(Runtime& rt) {
    platform::takeResumed();
    rt.console->enterRawMode();
    std::string& line = rt.lineState.typed;
    line.clear();
    for (;;) {
        int key = nextByte(rt);
        if (key == platform::kEndOfInput) {
            rt.lineState.inputEnded = true;
            return std::exchange(line, {});
        }
        if (endsPreviousLine(rt, key)) {
            continue;
        }
        if (key == kReturn || key == kLineFeed) {
            rt.console->echo("\r\n");
            rt.lineState.afterReturn = key == kReturn;
            rt.lineState.previousLine = line;
            rt.lineState.shownLine.clear();
            return std::exchange(line, {});
        }
        editLine(rt, line, key);
    }
}

// ---- Input from a pipe or file ----

// LF, CR or CR LF ends a line; control characters are dropped and only the
// first kConsoleLineMax characters kept.
std::string readPipedLine(Runtime& rt) {
    std::string line;
    for (;;) {
        int c = nextByte(rt);
        if (c == platform::kEndOfInput) {
            rt.lineState.inputEnded = true;
            return line;
        }
        if (endsPreviousLine(rt, c)) {
            continue;
        }
        if (c == kReturn || c == kLineFeed) {
            rt.lineState.afterReturn = c == kReturn;
            return line;
        }
        if (isCharacter(c) && line.size() < kConsoleLineMax) {
            line.push_back(static_cast<char>(c));
        }
    }
}

}  // namespace

void noteConsoleOutput(ConsoleLineState& state, std::string_view bytes) {
    // The last CR or LF, looked for from the end, byte by byte: a block of
    // output that ends inside a line is searched whole.
    auto lineEnd =
        std::find_if(bytes.rbegin(), bytes.rend(), [](char c) { return c == '\r' || c == '\n'; });
    if (lineEnd != bytes.rend()) {
        state.shownLine.clear();
        bytes.remove_prefix(static_cast<std::size_t>(bytes.rend() - lineEnd));
    }
    state.shownLine.append(bytes);
    if (state.shownLine.size() > kShownLineMax) {
        state.shownLine.erase(0, state.shownLine.size() - kShownLineMax);
    }
}

std::string readConsoleLine(Runtime& rt) {
    checkBreak(rt);
    if (rt.lineState.inputEnded) {
        return {};
    }
    return rt.console->inputIsTerminal() ? readTypedLine(rt) : readPipedLine(rt);
}

}  // namespace mkmid::runtime

#pragma once
// Lines typed at the console. On a terminal the keyboard is read in raw mode
// through a small line editor; from a pipe or file, lines are taken as they
// come. The console input never ends: past its end every line is empty.

#include <cstddef>
#include <string>
#include <string_view>

namespace mkmid::runtime {

struct Runtime;

/// The keys the line editor acts on.
namespace key {
inline constexpr int kCtrlA = 1;
inline constexpr int kCtrlC = 3;
inline constexpr int kCtrlD = 4;
inline constexpr int kCtrlF = 6;
inline constexpr int kBackspace = 8;
inline constexpr int kLineFeed = 10;
inline constexpr int kReturn = 13;
inline constexpr int kCtrlS = 19;
inline constexpr int kEscape = 27;
inline constexpr int kDelete = 127;
}  // namespace key

/// At most this many characters are kept of a typed line.
inline constexpr std::size_t kConsoleLineMax = 126;

/// At most this many characters are kept of the console output's current
/// line, the newest ones.
inline constexpr std::size_t kShownLineMax = 255;

struct ConsoleLineState {
    std::string previousLine;  // for the recall keys
    std::string typed;         // the line being typed at the terminal, so far
    std::string shownLine;     // the console output since its last line end: the prompt
    bool inputEnded = false;   // a pipe or file has run dry
    bool afterReturn = false;  // the last line ended with CR: an LF next belongs to it
};

/// Reads one line, without its line end. On a terminal, after the process
/// was stopped and continued, the line editor sets the terminal's raw mode
/// again and shows the prompt and the line typed so far once more.
std::string readConsoleLine(Runtime& rt);

/// Keeps what the standard output shows of its current line (the text after
/// its last CR or LF), so that the line editor can show its prompt again.
void noteConsoleOutput(ConsoleLineState& state, std::string_view bytes);

}  // namespace mkmid::runtime

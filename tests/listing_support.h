#pragma once
// What the tests of whole runs share: the texts the program shows (the
// probe's report, the usage block, the prompts), listing lines in the
// listing's columns with a small song made of them, and file bytes as hex
// text.

#include <cstdio>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace mkmid::test {

/// The driver's report on a machine without a MIDI interface.
inline const std::string kProbeLine = "MFC/MPU not active\r\n";

/// The usage block, shown when the program has no parameters.
inline const std::string kUsage =
    "\r\n"
    "Usage:  mkmid <input kurl file> <output MIDI file> <options>\r\n"
    "\r\n"
    "  <options>\r\n"
    "    -tn   set tempo to n\r\n"
    "    -fn   write format n MIDI file (0 or 1)\r\n"
    "    -vn   randomize velocity +/- n\r\n"
    "    -en   randomize event times +/- n ticks\r\n"
    "    --no-probe  start without probing for a MIDI interface (for scripts)\r\n"
    "    --grid      put events on exact ticks (clock 480 on tick 384)\r\n"
    "    --full      read the listing's full form (every MIDI event kind)\r\n"
    "    --strict    write nothing when --check would report anything\r\n"
    "\r\n";

inline const std::string kTitleHeading = "Enter up to 5 title lines.  Return if fewer.\r\n";
inline const std::string kTrackHeading = "Enter track names for channels\r\n";

/// The title heading and the prompts "1: " to "<count>: " (the answers are
/// not echoed).
inline std::string titlePrompts(int count) {
    std::string shown = kTitleHeading;
    for (int i = 1; i <= count; ++i) {
        shown += std::to_string(i) + ": ";
    }
    return shown;
}

/// The track heading and the prompts "Ch. 1: " to "Ch. <count>: ".
inline std::string trackPrompts(int count) {
    std::string shown = kTrackHeading;
    for (int i = 1; i <= count; ++i) {
        shown += "Ch. " + std::to_string(i) + ": ";
    }
    return shown;
}

/// The progress lines shown while `lines` lines of a listing are read: one
/// at every 512th line, each ending in a bare CR.
inline std::string progressLines(long lines) {
    std::string shown;
    for (long n = 512; n <= lines; n += 512) {
        char line[32];
        std::snprintf(line, sizeof line, "Lines: %7ld\r", n);
        shown += line;
    }
    return shown;
}

/// A listing line in the layout of the listings: offset and raw bytes, time,
/// channel, ":" in column 53 and the event from column 54 on; no line end.
inline std::string eventLine(int time, int channel, std::string_view event) {
    char head[64];
    std::snprintf(head, sizeof head, "%-40s%5d     %2d:", "00000010: 90 3c 63", time, channel);
    return head + std::string(event);
}

/// The lines, each followed by `end`.
inline std::string joinedLines(const std::vector<std::string>& lines,
                               std::string_view end = "\r\n") {
    std::string text;
    for (const std::string& line : lines) {
        text += line;
        text += end;
    }
    return text;
}

/// A comment line of 14 characters, then program 5 and two notes on channels
/// 1 and 2, a quarter note apart.
inline std::vector<std::string> songLines() {
    return {
        "; demo listing",
        eventLine(0, 1, "pgm       5"),
        eventLine(0, 1, "note on   60    v99"),
        eventLine(120, 2, "note on   64    v90"),
        eventLine(240, 1, "note off  60    v64"),
        eventLine(240, 2, "note off  64    v0"),
    };
}

/// The song's lines ending in CR LF.
inline const std::string kSong = joinedLines(songLines());

/// Answers for the song in format 1: the title "Demo", the end of the
/// titles, then the names of channels 1 and 2.
inline const std::string kSongAnswers = "Demo\n\nKeys\n\n";

/// "4D 54 68 64" -> the bytes.
inline std::string bytesFromHex(const std::string& hex) {
    std::istringstream in(hex);
    std::string bytes;
    unsigned value = 0;
    while (in >> std::hex >> value) {
        bytes.push_back(static_cast<char>(value));
    }
    return bytes;
}

/// The bytes as upper-case hex, each followed by a blank.
inline std::string hexOf(std::string_view bytes) {
    std::string hex;
    char digits[4];
    for (unsigned char b : bytes) {
        std::snprintf(digits, sizeof digits, "%02X ", b);
        hex += digits;
    }
    return hex;
}

}  // namespace mkmid::test

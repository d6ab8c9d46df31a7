#pragma once
// Where the parts of a piano roll stand in its SVG picture. Time runs left
// to right, one pixel for every five listing clocks (96 pixels a bar); keys
// run bottom to top, six pixels each. Above the roll: the heading, the
// legend, the findings without a clock, the lane of the findings' marks and
// the bar numbers; below it one lane per channel for its program changes
// and pedal.

#include <cstdint>
#include <string>
#include <vector>

#include "roll/roll.h"

namespace mkmid::roll {

inline constexpr std::int32_t kClocksPerPixel = 5;
inline constexpr int kLeft = 48;   // the key names
inline constexpr int kRight = 16;  // room for the last bar's line and marks
inline constexpr int kMinWidth = 480;
inline constexpr int kRowHeight = 6;       // one key
inline constexpr int kTextLine = 16;       // heading, legend and finding lines
inline constexpr int kLaneHeight = 14;     // a channel's lane, the findings' lane
inline constexpr int kTitledNotes = 2000;  // up to this many notes carry a tooltip

struct Layout {
    int lowKey = 60;   // a C
    int highKey = 71;  // a B
    std::int32_t bars = 1;
    std::int32_t endClock = kClocksPerBar;  // the end of the last bar
    int width = kMinWidth;
    int legendTop = 0;
    int notesTop = 0;  // the findings without a clock
    int findingsTop = 0;
    int barNumbersTop = 0;
    int rollTop = 0;
    int rollHeight = 0;
    int lanesTop = 0;
    std::vector<int> laneChannels;  // the channels in use, in order
    int height = 0;
};

Layout layoutOf(const Roll& roll);

/// A length of `clocks` in pixels, as SVG text: whole or with one decimal.
std::string pixels(std::int64_t clocks);

/// The x of a clock in pixels, as SVG text.
std::string xOf(std::int32_t clock);

/// The y of a key's row.
int rowOf(const Layout& layout, int key);

/// A key's name with its octave, middle C (60) being C4.
std::string keyName(int key);

/// Whether a key is a black one.
bool isBlackKey(int key);

/// Appends the notes, one bar each, in the roll's place over the frame.
void drawNotes(std::string& out, const Roll& roll, const Layout& layout);
/// Appends a lane for each channel in the layout: its program changes and
/// the times its pedal is down.
void drawLanes(std::string& out, const Roll& roll, const Layout& layout);
/// Appends a flag for each clock that has findings, their texts as its title,
/// with a line down through the roll.
void drawFindings(std::string& out, const Roll& roll, const Layout& layout);

}  // namespace mkmid::roll

#pragma once
// Where the parts of a piano roll stand in its SVG picture. Time runs left
// to right, one pixel for every five listing clocks (96 pixels a bar); keys
// run bottom to top, six pixels each. Above the roll: the heading, the
// legend with the box of the reports that name no time beside it, the lane
// of the findings' marks and the bar numbers. Under the keys, the drum
// lanes of channel 10, one for each of its keys that sound; under those,
// for each channel a lane of its program changes and pedal, a lane of its
// notes' velocities and a lane for each controller curve it has.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "roll/roll.h"

namespace mkmid::roll {

inline constexpr std::int32_t kClocksPerPixel = 5;
inline constexpr int kLeft = 120;  // the key and drum names
inline constexpr int kRight = 16;  // room for the last bar's line and marks
inline constexpr int kMinWidth = 480;
inline constexpr int kRowHeight = 6;                // one key
inline constexpr int kDrumHeight = 10;              // one drum lane
inline constexpr int kTextLine = 16;                // heading, legend and report lines
inline constexpr int kLaneHeight = 14;              // a row of a channel's lane, the findings' lane
inline constexpr int kPedalHeight = 6;              // the pedal strip atop a channel lane
inline constexpr int kVelocityHeight = 24;          // a channel's velocity lane
inline constexpr int kVelocityRange = 20;           // the stem of velocity 127
inline constexpr int kCurveHeight = 24;             // a channel's lane of one controller
inline constexpr int kCurveRange = 20;              // from a curve's lowest value to its highest
inline constexpr std::size_t kTitledNotes = 10000;  // up to this many notes carry a tooltip each
inline constexpr std::size_t kMarkedFindings = 2000;  // beyond, one mark per bar and kind
inline constexpr std::size_t kBoxLines = 12;          // reports shown in the box
inline constexpr std::size_t kBoxChars = 110;         // of a report shown in the box
inline constexpr std::size_t kLegendNameChars = 28;   // of a track's name in the legend
inline constexpr int kLabelCharWidth = 7;  // a character of 10 pixel monospace, with room

/// A controller's lane: its curve among the roll's and the lane's top.
struct CurveLane {
    std::size_t curve = 0;
    int top = 0;
};

/// A channel's lanes: its pedal's strip, then its program labels in
/// `rows` rows, then its velocities, then its curves in the order of their
/// kinds.
struct Lane {
    int channel = 1;
    int top = 0;
    int rows = 1;
    int velocityTop = 0;
    std::vector<CurveLane> curves;
};

struct Layout {
    int lowKey = 60;   // a C
    int highKey = 71;  // a B
    std::int32_t bars = 1;
    std::int32_t endClock = kClocksPerBar;  // the end of the last bar
    int width = kMinWidth;
    int legendTop = 0;
    int boxLeft = 0;  // the reports without a time, beside the legend
    int boxWidth = 0;
    int boxHeight = 0;
    int findingsTop = 0;
    int barNumbersTop = 0;
    int rollTop = 0;
    int rollHeight = 0;
    std::vector<int> drumKeys;  // the keys of channel 10 that sound, top to bottom
    int drumsTop = 0;
    std::vector<Lane> lanes;    // the channels in use, in order
    std::vector<int> labelRow;  // by mark: the row of a program's label
    int height = 0;
};

Layout layoutOf(const Roll& roll);

/// A length of `clocks` in pixels, as SVG text: whole or with one decimal.
std::string pixels(std::int64_t clocks);

/// The x of a clock in pixels, as SVG text.
std::string xOf(std::int32_t clock);

/// The y of a note's row, from the top of the roll: its key's row, or on
/// channel 10 its drum lane.
int rowOf(const Layout& layout, const Note& note);

/// The y of a key's row, from the top of the roll.
int keyRowOf(const Layout& layout, int key);

/// A key's name with its octave, middle C (60) being C4, in sharps: the
/// keys labelled are the Cs, which every key spells alike.
std::string keyName(int key);

/// A note's name: its key's spelled for the key signature in force where it
/// starts (flats in a key of flats), or on channel 10 its drum's.
std::string noteName(const Note& note, const smf::KeyMap& keys);

/// A drum lane's name: General MIDI's for the key, else the key's number.
std::string drumName(int key);

/// A program as its label shows it: the number and General MIDI's name.
std::string programLabel(int program);

/// The characters a text takes in a label, each UTF-8 sequence one.
std::size_t labelChars(std::string_view text);

/// A curve's lane name: "volume", "expression", "pan", "modulation" or
/// "pitch bend".
std::string_view curveName(CurveKind kind);

/// The y of a curve's value, from the foot of its lane up.
int curveRise(CurveKind kind, int value);

/// A channel's colour, "#rrggbb".
std::string_view channelColour(int channel);

/// Whether a key is a black one.
bool isBlackKey(int key);

/// Whether a note is drawn in a drum lane.
bool isDrum(const Note& note);

/// The findings without a clock, shown in the box.
std::vector<const Finding*> timelessFindings(const Roll& roll);

/// Appends the notes, one bar each, in the roll's place over the frame,
/// with their tooltips.
void drawNotes(std::string& out, const Roll& roll, const Layout& layout);
/// Appends the drum lanes' frame and names.
void drawDrumLanes(std::string& out, const Layout& layout);
/// Appends each channel's lanes: its program changes, the times its pedal
/// is down and its notes' velocities.
void drawLanes(std::string& out, const Roll& roll, const Layout& layout);
/// Appends a flag for each clock that has findings, their texts as its
/// title, with a line down through the roll; beyond what one can read, a
/// flag for each bar and kind of finding, its count and first texts as
/// title.
void drawFindings(std::string& out, const Roll& roll, const Layout& layout);

}  // namespace mkmid::roll

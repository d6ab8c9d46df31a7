/*
 * Works out where each part of the picture goes and supplies the names and measures that the
 * drawing code shares. layoutOf fills one Layout: first the key range and drum rows, then the
 * song's end, the legend and report box, the overall sizes, and last the channels' lanes. Later
 * steps read what earlier ones stored, so their order matters. The small functions after it turn
 * clocks, keys and notes into positions and labels and keep no state.
 */
#include "roll/svg_layout.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <string_view>

#include "smf/general_midi.h"
#include "smf/smf_format.h"

namespace mkmid::roll {
namespace {

namespace gm = smf::general_midi;

constexpr int kOctave = 12;
constexpr int kHeadingHeight = 28;
constexpr int kLegendCharWidth = 7;  // a character of 11 pixel sans-serif, with room

// Widens the range of the pitched notes to whole octaves: keys 50 to 67 give rows 48 to 71.
// Without such a note `high` stays -1 and the layout keeps its default range.
void keyRange(const Roll& roll, Layout& l) {
    int low = kKeys;
    int high = -1;
    for (const Note& note : roll.notes) {
        if (!isDrum(note)) {
            low = std::min(low, note.key);
            high = std::max(high, note.key);
        }
    }
    if (high >= 0) {
        l.lowKey = low / kOctave * kOctave;
        // The result can pass the last MIDI key: a highest note of 127 gives 131.
        l.highKey = high / kOctave * kOctave + kOctave - 1;
    }
}

// The set drops repeats and the downward scan puts higher keys on top: strikes of 36, 42 and 36
// give the rows 42, 36.
void drumKeys(const Roll& roll, Layout& l) {
    std::bitset<kKeys> used;
    for (const Note& note : roll.notes) {
        if (isDrum(note)) {
            used.set(static_cast<std::size_t>(note.key));
        }
    }
    for (int key = kKeys - 1; key >= 0; --key) {
        if (used.test(static_cast<std::size_t>(key))) {
            l.drumKeys.push_back(key);
        }
    }
}

// The legend's lines are as wide as the longest channel's; the box of
// reports stands to their right, as wide as its longest line.
void legendAndBox(const Roll& roll, Layout& l) {
    std::size_t legendChars = 0;
    for (std::size_t channel = 1; channel <= kChannels; ++channel) {
        if (roll.channels.test(channel)) {
            // "Channel 16: " and the name, cut with an ellipsis.
            std::size_t name = std::min(labelChars(roll.trackNames[channel]), kLegendNameChars + 1);
            legendChars = std::max(legendChars, 12 + name);
        }
    }
    // 24 is the x at which legend() starts its text, and 16 is the gap before the box: 22
    // characters give 24 + 22 * 7 + 16 = 194.
    l.boxLeft = 24 + static_cast<int>(legendChars) * kLegendCharWidth + 16;
    std::vector<const Finding*> reports = timelessFindings(roll);
    // One line more than kBoxLines, for the line that counts the other reports.
    std::size_t lines = std::min(reports.size(), kBoxLines + 1);
    std::size_t chars = 0;
    for (std::size_t i = 0; i < lines; ++i) {
        chars = std::max(chars, std::min(labelChars(reports[i]->text), kBoxChars));
    }
    if (lines > 0) {
        l.boxWidth = static_cast<int>(chars) * kLegendCharWidth + 16;
        l.boxHeight = static_cast<int>(lines) * kTextLine + 8;
    }
}

// Each program's label goes in the first row of its lane where it starts
// after the labels before it end.
int labelRows(const Roll& roll, int channel, std::vector<int>& labelRow) {
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < roll.marks.size(); ++i) {
        if (roll.marks[i].channel == channel && roll.marks[i].kind == MarkKind::program) {
            order.push_back(i);
        }
    }
    // The placing below needs labels in order of their start; the stable sort keeps marks of one
    // clock in the order they came.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return roll.marks[a].clock < roll.marks[b].clock;
    });
    std::vector<std::int64_t> rowEnds;  // in pixels
    for (std::size_t i : order) {
        const Mark& m = roll.marks[i];
        // The 4 pixels match the offset at which programMark draws the text beside its tick.
        std::int64_t start = m.clock / kClocksPerPixel + 4;
        std::size_t row = 0;
        // A label may start exactly where a row's last one ended. If row 0 ends at pixel 60, a
        // program at clock 250 starts at 54 and needs another row, while one at clock 280 starts
        // at 60 and fits.
        while (row < rowEnds.size() && rowEnds[row] > start) {
            ++row;
        }
        if (row == rowEnds.size()) {
            rowEnds.push_back(0);
        }
        rowEnds[row] =
            start + static_cast<std::int64_t>(labelChars(programLabel(m.value))) * kLabelCharWidth +
            4;
        labelRow[i] = static_cast<int>(row);
    }
    // At least one row, so a channel without program changes still has room for its "Ch" label.
    return std::max<int>(1, static_cast<int>(rowEnds.size()));
}

// The channel's curves under its velocities, in the order of their kinds.
int curveLanes(const Roll& roll, Lane& lane, int top) {
    // The scan for each kind in turn gives the order of CurveKind without sorting the roll. Each
    // lane keeps an index into the roll's curves, and `top` comes back unchanged when the channel
    // has none.
    for (int kind = 0; kind < kCurveKinds; ++kind) {
        for (std::size_t i = 0; i < roll.curves.size(); ++i) {
            const Curve& c = roll.curves[i];
            if (c.channel == lane.channel && static_cast<int>(c.kind) == kind) {
                lane.curves.push_back({i, top});
                top += kCurveHeight;
            }
        }
    }
    return top;
}

void lanes(const Roll& roll, Layout& l, int top) {
    // Sized for all marks first, because labelRows writes each program's row at the mark's own
    // index; pedal marks keep 0.
    l.labelRow.assign(roll.marks.size(), 0);
    for (std::size_t channel = 1; channel <= kChannels; ++channel) {
        if (!roll.channels.test(channel)) {
            continue;
        }
        Lane lane{static_cast<int>(channel), top, 1, 0, {}};
        lane.rows = labelRows(roll, lane.channel, l.labelRow);
        lane.velocityTop = top + kPedalHeight + lane.rows * kLaneHeight;
        // The returned y is where the next channel's lane begins.
        top = curveLanes(roll, lane, lane.velocityTop + kVelocityHeight);
        l.lanes.push_back(lane);
    }
    l.height = top + 8;
}

}  // namespace

Layout layoutOf(const Roll& roll) {
    Layout l;
    keyRange(roll, l);
    drumKeys(roll, l);
    l.endClock = static_cast<std::int32_t>(smf::endOfLastBar(roll.meters, roll.endClock));
    // endClock itself already belongs to the next bar, so the clock before it is looked up: in 4/4
    // an end at 960 asks for clock 959, in the second bar.
    l.bars = static_cast<std::int32_t>(smf::barBeatAt(roll.meters, l.endClock - 1).bar);
    legendAndBox(roll, l);
    // The widest of three needs wins; legendAndBox must have run, since it sets the box's place
    // and width.
    l.width = std::max(
        {kMinWidth, kLeft + l.endClock / kClocksPerPixel + kRight, l.boxLeft + l.boxWidth + 8});
    l.legendTop = kHeadingHeight;
    int legendHeight = static_cast<int>(roll.channels.count()) * kTextLine;
    // The legend and the box stand side by side, so the taller one decides.
    l.findingsTop = l.legendTop + std::max(legendHeight, l.boxHeight) + 4;
    l.barNumbersTop = l.findingsTop + kLaneHeight;
    l.rollTop = l.barNumbersTop + kLaneHeight;
    // Measured from rollTop and not from the picture's top: keys 48 to 71 put the drums 24 rows
    // down.
    l.drumsTop = (l.highKey - l.lowKey + 1) * kRowHeight;
    l.rollHeight = l.drumsTop + static_cast<int>(l.drumKeys.size()) * kDrumHeight;
    lanes(roll, l, l.rollTop + l.rollHeight + 4);
    return l;
}

std::string pixels(std::int64_t clocks) {
    // Tenths of a pixel: 5 clocks a pixel leaves at most one decimal.
    std::int64_t tenths = clocks * 10 / kClocksPerPixel;
    // 12 clocks are 24 tenths and give "2.4"; 15 clocks are 30 tenths and give "3" without a
    // point.
    std::string text = std::to_string(tenths / 10);
    if (tenths % 10 != 0) {
        text += '.';
        text += static_cast<char>('0' + tenths % 10);
    }
    return text;
}

std::string xOf(std::int32_t clock) {
    // The margin is turned into clocks before the sum, so the tenths survive, and 64 bits keep a
    // late clock from overflowing.
    return pixels(std::int64_t{kLeft} * kClocksPerPixel + clock);
}

int keyRowOf(const Layout& layout, int key) {
    return (layout.highKey - key) * kRowHeight;
}

int rowOf(const Layout& layout, const Note& note) {
    if (!isDrum(note)) {
        return keyRowOf(layout, note.key);
    }
    // drumKeys listed every drum key of the roll, so a note of the same roll is found; any other
    // key would land one row below the last.
    auto at = std::find(layout.drumKeys.begin(), layout.drumKeys.end(), note.key);
    return layout.drumsTop + static_cast<int>(at - layout.drumKeys.begin()) * kDrumHeight;
}

// The rows' labels ignore the key signature, unlike noteName, which looks it up at the note's
// start.
std::string keyName(int key) {
    return smf::noteNameIn(key, 0);
}

std::string drumName(int key) {
    std::string_view name = gm::percussionName(key);
    return name.empty() ? "drum key " + std::to_string(key) : std::string(name);
}

std::string noteName(const Note& note, const smf::KeyMap& keys) {
    return isDrum(note) ? drumName(note.key) + " (key " + std::to_string(note.key) + ")"
                        : smf::noteNameIn(note.key, smf::sharpsAt(keys, note.start));
}

// labelRows measures this same text that programMark draws, so a change here moves both together.
std::string programLabel(int program) {
    return std::to_string(program) + " " + std::string(gm::instrumentName(program));
}

std::size_t labelChars(std::string_view text) {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

std::string_view curveName(CurveKind kind) {
    // The names must stand in the order of CurveKind, whose value is the index.
    constexpr std::array<std::string_view, kCurveKinds> kNames{"volume", "expression", "pan",
                                                               "modulation", "pitch bend"};
    return kNames[static_cast<std::size_t>(kind)];
}

int curveRise(CurveKind kind, int value) {
    constexpr int kBendTop = 16383;
    if (kind == CurveKind::bend) {
        // The shift makes the lowest bend 0 and the highest 16383, so -8192 lies at the foot, 0 at
        // half height and 8191 at the full range.
        return (value + smf::kPitchBendCentre) * kCurveRange / kBendTop;
    }
    return value * kCurveRange / 127;
}

bool isBlackKey(int key) {
    return smf::pitchName(key, 0).size() == 2;  // a sharp
}

bool isDrum(const Note& note) {
    return note.channel == gm::kPercussionChannel;
}

// The pointers lead into the roll's findings and hold only while that vector is unchanged. The
// layout and the drawing both call this, so the box is sized for the reports it shows.
std::vector<const Finding*> timelessFindings(const Roll& roll) {
    std::vector<const Finding*> found;
    for (const Finding& f : roll.findings) {
        if (f.clock == kNoClock) {
            found.push_back(&f);
        }
    }
    return found;
}

}  // namespace mkmid::roll

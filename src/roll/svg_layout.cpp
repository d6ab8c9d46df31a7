#include "roll/svg_layout.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace mkmid::roll {
namespace {

constexpr int kOctave = 12;
constexpr int kHeadingHeight = 28;
constexpr std::array<std::string_view, kOctave> kKeyNames{"C",  "C#", "D",  "D#", "E",  "F",
                                                          "F#", "G",  "G#", "A",  "A#", "B"};

std::int64_t clocklessFindings(const Roll& roll) {
    return std::count_if(roll.findings.begin(), roll.findings.end(),
                         [](const Finding& f) { return f.clock == kNoClock; });
}

void keyRange(const Roll& roll, Layout& l) {
    if (roll.notes.empty()) {
        return;
    }
    auto [low, high] =
        std::minmax_element(roll.notes.begin(), roll.notes.end(),
                            [](const Note& a, const Note& b) { return a.key < b.key; });
    l.lowKey = low->key / kOctave * kOctave;
    l.highKey = high->key / kOctave * kOctave + kOctave - 1;
}

}  // namespace

Layout layoutOf(const Roll& roll) {
    Layout l;
    keyRange(roll, l);
    l.endClock = static_cast<std::int32_t>(smf::endOfLastBar(roll.meters, roll.endClock));
    l.bars = static_cast<std::int32_t>(smf::barBeatAt(roll.meters, l.endClock - 1).bar);
    l.width = std::max(kMinWidth, kLeft + l.endClock / kClocksPerPixel + kRight);
    for (std::size_t channel = 1; channel <= kChannels; ++channel) {
        if (roll.channels.test(channel)) {
            l.laneChannels.push_back(static_cast<int>(channel));
        }
    }
    l.legendTop = kHeadingHeight;
    l.notesTop = l.legendTop + static_cast<int>(l.laneChannels.size()) * kTextLine;
    l.findingsTop = l.notesTop + static_cast<int>(clocklessFindings(roll)) * kTextLine + 4;
    l.barNumbersTop = l.findingsTop + kLaneHeight;
    l.rollTop = l.barNumbersTop + kLaneHeight;
    l.rollHeight = (l.highKey - l.lowKey + 1) * kRowHeight;
    l.lanesTop = l.rollTop + l.rollHeight + 4;
    l.height = l.lanesTop + static_cast<int>(l.laneChannels.size()) * kLaneHeight + 8;
    return l;
}

std::string pixels(std::int64_t clocks) {
    // Tenths of a pixel: 5 clocks a pixel leaves at most one decimal.
    std::int64_t tenths = clocks * 10 / kClocksPerPixel;
    std::string text = std::to_string(tenths / 10);
    if (tenths % 10 != 0) {
        text += '.';
        text += static_cast<char>('0' + tenths % 10);
    }
    return text;
}

std::string xOf(std::int32_t clock) {
    return pixels(std::int64_t{kLeft} * kClocksPerPixel + clock);
}

int rowOf(const Layout& layout, int key) {
    return (layout.highKey - key) * kRowHeight;
}

std::string keyName(int key) {
    return std::string(kKeyNames[static_cast<std::size_t>(key % kOctave)]) +
           std::to_string(key / kOctave - 1);
}

bool isBlackKey(int key) {
    return kKeyNames[static_cast<std::size_t>(key % kOctave)].size() == 2;
}

}  // namespace mkmid::roll

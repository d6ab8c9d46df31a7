// The SVG writer of a piano roll: the frame (keys, bars, heading, legend),
// then the notes, the channels' lanes and the findings.

#include <algorithm>
#include <array>
#include <string_view>

#include "roll/roll.h"
#include "roll/svg_layout.h"
#include "roll/svg_text.h"

namespace mkmid::roll {
namespace {

constexpr std::array<std::string_view, kChannels + 1> kColours{
    "",        "#1f77b4", "#ff7f0e", "#2ca02c", "#9467bd", "#8c564b",
    "#e377c2", "#7f7f7f", "#bcbd22", "#17becf", "#393b79", "#637939",
    "#8c6d31", "#a55194", "#7b4173", "#3182bd", "#31a354"};
constexpr std::string_view kFindingColour = "#e00000";
constexpr int kOpacityLevels = 8;

struct Svg {
    const Roll& roll;
    Layout layout;
    std::string out;
};

std::string num(std::int64_t value) {
    return std::to_string(value);
}

// The tempo at the start, and how many times the tempo map changes it
// later: "72", or "72 (3 tempo changes)".
std::string tempoText(const Roll& r) {
    auto later = std::count_if(r.tempos.changes.begin(), r.tempos.changes.end(),
                               [](const smf::TempoChange& c) { return c.clock > 0; });
    if (later == 0) {
        return num(r.tempo);
    }
    return num(r.tempo) + " (" + num(later) + (later == 1 ? " tempo change)" : " tempo changes)");
}

void text(Svg& s, std::string_view what) {
    appendEscaped(s.out, what);
}

void style(Svg& s) {
    s.out += "<style>\ntext{font:11px sans-serif;fill:#222}\n.h{font:bold 14px sans-serif}\n";
    s.out += ".w{fill:#fff}.k{fill:#e4e4e4}.bar{stroke:#888}.beat{stroke:#d0d0d0}";
    s.out += ".oct{stroke:#b0b0b0}line{shape-rendering:crispEdges}\n";
    for (std::size_t c = 1; c <= kChannels; ++c) {
        s.out +=
            ".c" + num(static_cast<std::int64_t>(c)) + "{fill:" + std::string(kColours[c]) + "}";
    }
    s.out += "\n";
    for (int level = 0; level < kOpacityLevels; ++level) {
        std::string opacity = level + 3 < 10 ? "0." + num(level + 3) : "1";
        s.out += ".o" + num(level) + "{fill-opacity:" + opacity + "}";
    }
    s.out += "\n.d{fill-opacity:0.15;stroke:#000;stroke-width:1;stroke-dasharray:3 2;";
    s.out += "vector-effect:non-scaling-stroke}\n";
    s.out += ".f{fill:" + std::string(kFindingColour) + "}.fl{fill:" + std::string(kFindingColour) +
             ";fill-opacity:0.5}.ft{fill:" + std::string(kFindingColour) + "}\n</style>\n";
}

std::string channelList(const Layout& l) {
    std::string list;
    for (std::size_t i = 0; i < l.laneChannels.size(); ++i) {
        list += (i == 0                           ? ""
                 : i + 1 == l.laneChannels.size() ? " and "
                                                  : ", ") +
                num(l.laneChannels[i]);
    }
    return list.empty() ? "none" : list;
}

void head(Svg& s) {
    const Roll& r = s.roll;
    const Layout& l = s.layout;
    s.out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    s.out += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + num(l.width) + "\" height=\"" +
             num(l.height) + "\" viewBox=\"0 0 " + num(l.width) + " " + num(l.height) +
             "\">\n<title>Piano roll of ";
    text(s, r.source);
    auto dropped =
        std::count_if(r.notes.begin(), r.notes.end(), [](const Note& n) { return n.dropped; });
    s.out += "</title>\n<desc>" + num(static_cast<std::int64_t>(r.notes.size())) +
             " notes on channels " + channelList(l) + " at tempo " + tempoText(r) + ", over " +
             num(l.bars) +
             (r.meters.changes.empty() ? " bars of 4/4 (480 listing clocks a bar); "
                                       : " bars in the listing's time signatures; ") +
             num(static_cast<std::int64_t>(r.findings.size())) + " findings marked in red; " +
             num(dropped) +
             " notes dropped by a full store, drawn faint with a dashed edge.</desc>\n";
    style(s);
    s.out += "<rect width=\"100%\" height=\"100%\" fill=\"#fafafa\"/>\n";
    s.out += "<text class=\"h\" x=\"8\" y=\"19\">";
    text(s, r.source);
    s.out += " \xE2\x80\x94 tempo " + tempoText(r) + ", " + num(l.bars) + " bars</text>\n";
}

void legend(Svg& s) {
    const Layout& l = s.layout;
    int y = l.legendTop;
    for (int channel : l.laneChannels) {
        s.out += "<rect class=\"c" + num(channel) + "\" x=\"8\" y=\"" + num(y + 3) +
                 "\" width=\"10\" height=\"10\"/><text x=\"24\" y=\"" + num(y + 12) +
                 "\">Channel " + num(channel);
        const std::string& name = s.roll.trackNames[static_cast<std::size_t>(channel)];
        if (!name.empty()) {
            s.out += ": ";
            text(s, name);
        }
        s.out += "</text>\n";
        y += kTextLine;
    }
}

void clocklessFindings(Svg& s) {
    int y = s.layout.notesTop;
    for (const Finding& f : s.roll.findings) {
        if (f.clock != kNoClock) {
            continue;
        }
        s.out += "<text class=\"ft\" x=\"8\" y=\"" + num(y + 12) + "\"><title>";
        text(s, f.text);
        s.out += "</title>";
        text(s, f.text);
        s.out += "</text>\n";
        y += kTextLine;
    }
}

void keys(Svg& s) {
    const Layout& l = s.layout;
    std::string width = num(l.endClock / kClocksPerPixel);
    s.out += "<g transform=\"translate(" + num(kLeft) + "," + num(l.rollTop) + ")\">\n";
    for (int key = l.highKey; key >= l.lowKey; --key) {
        s.out += "<rect class=\"" + std::string(isBlackKey(key) ? "k" : "w") + "\" y=\"" +
                 num(rowOf(l, key)) + "\" width=\"" + width + "\" height=\"" + num(kRowHeight) +
                 "\"/>\n";
    }
    for (int key = l.lowKey; key <= l.highKey; key += 12) {
        int bottom = rowOf(l, key) + kRowHeight;
        s.out += "<line class=\"oct\" x1=\"0\" x2=\"" + width + "\" y1=\"" + num(bottom) +
                 "\" y2=\"" + num(bottom) + "\"/><text x=\"-4\" y=\"" + num(bottom - 0) +
                 "\" text-anchor=\"end\">" + keyName(key) + "</text>\n";
    }
    s.out += "</g>\n";
}

void bars(Svg& s) {
    const Layout& l = s.layout;
    std::string top = num(l.rollTop);
    std::string bottom = num(l.rollTop + l.rollHeight);
    std::string lanesEnd = num(l.height - 8);
    for (const smf::BeatLine& beat : smf::beatLines(s.roll.meters, l.endClock)) {
        auto clock = static_cast<std::int32_t>(beat.clock);
        bool bar = beat.barStart;
        std::string x = xOf(clock);
        s.out += "<line class=\"" + std::string(bar ? "bar" : "beat") + "\" x1=\"" + x +
                 "\" x2=\"" + x + "\" y1=\"" + top + "\" y2=\"" + (bar ? lanesEnd : bottom) +
                 "\"/>\n";
        if (bar && clock < l.endClock) {
            s.out += "<text x=\"" + xOf(clock + 5) + "\" y=\"" + num(l.barNumbersTop + 11) + "\">" +
                     num(beat.bar) + "</text>\n";
        }
    }
}

}  // namespace

std::string svgOf(const Roll& roll) {
    Svg s{roll, layoutOf(roll), {}};
    head(s);
    legend(s);
    clocklessFindings(s);
    keys(s);
    bars(s);
    drawNotes(s.out, roll, s.layout);
    drawLanes(s.out, roll, s.layout);
    drawFindings(s.out, roll, s.layout);
    s.out += "</svg>\n";
    return s.out;
}

}  // namespace mkmid::roll

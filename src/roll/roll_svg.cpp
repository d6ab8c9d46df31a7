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

// Sixteen colours chosen to stay apart in lightness or hue for normal
// sight and under deuteranopia and protanopia alike (no two closer than 19
// in CIELAB in any of the three), dark enough to read on the keys' rows;
// each channel's colour is the farthest from those of the channels before
// it, so that the first few channels of a song differ the most.
constexpr std::array<std::string_view, kChannels + 1> kColours{
    "",        "#4488ff", "#ff8800", "#883344", "#0000ff", "#aa99bb",
    "#ee8866", "#880077", "#882200", "#2233bb", "#cc5511", "#ee7788",
    "#7766bb", "#88aaee", "#aa3377", "#aa5544", "#7744ff"};
// The style sheet gives it to .f, .fl and .ft, so the finding classes keep one red.
constexpr std::string_view kFindingColour = "#e00000";
// Levels 0 to 7 become the classes .o0 to .o7, where level n stands for an opacity of (n + 3) /
// 10.
constexpr int kOpacityLevels = 8;

// What the drawing steps share: the roll and layout they read and the text they append to. The
// roll is held by reference, so it must outlive this struct.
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
    // A change at clock 0 is the starting tempo itself and is not counted: changes at clocks 0,
    // 480 and 960 give "(2 tempo changes)".
    auto later = std::count_if(r.tempos.changes.begin(), r.tempos.changes.end(),
                               [](const smf::TempoChange& c) { return c.clock > 0; });
    if (later == 0) {
        return num(r.tempo);
    }
    return num(r.tempo) + " (" + num(later) + (later == 1 ? " tempo change)" : " tempo changes)");
}

// For text that comes from the input, such as names and reports; fixed markup is appended to `out`
// directly.
void text(Svg& s, std::string_view what) {
    appendEscaped(s.out, what);
}

// Serves both the description's wording and the choice to write the .r class, so a picture with
// nothing removed carries neither.
std::int64_t removedCount(const Roll& r) {
    return std::count_if(r.notes.begin(), r.notes.end(), [](const Note& n) { return n.removed; });
}

// A diff's picture says how it draws the notes removed; any other says
// nothing of them.
std::string removedText(const Roll& r) {
    std::int64_t removed = removedCount(r);
    if (removed == 0) {
        return {};
    }
    return "; " + num(removed) + (removed == 1 ? " note" : " notes") +
           " removed, drawn as outlines";
}

// Defines short classes that the shapes name instead of repeating their colours and opacities,
// which keeps a picture of many notes small.
void style(Svg& s) {
    s.out += "<style>\ntext{font:11px sans-serif;fill:#222}\n.h{font:bold 14px sans-serif}\n";
    s.out += ".w{fill:#fff}.k{fill:#e4e4e4}.bar{stroke:#888}.beat{stroke:#d0d0d0}";
    s.out += ".oct{stroke:#b0b0b0}line{shape-rendering:crispEdges}\n";
    // Starts at 1 because channels count from 1 and entry 0 of the colours is only a filler.
    for (std::size_t c = 1; c <= kChannels; ++c) {
        s.out +=
            ".c" + num(static_cast<std::int64_t>(c)) + "{fill:" + std::string(kColours[c]) + "}";
    }
    s.out += "\n";
    for (int level = 0; level < kOpacityLevels; ++level) {
        // Level 0 gives 0.3 and level 6 gives 0.9; level 7 reaches 10, which one digit after the
        // point cannot hold, so it is written as 1.
        std::string opacity = level + 3 < 10 ? "0." + num(level + 3) : "1";
        s.out += ".o" + num(level) + "{fill-opacity:" + opacity + "}";
    }
    // The non-scaling stroke keeps the edge one pixel wide even where a shape sits under a
    // transform that stretches it.
    s.out += "\n.d{fill-opacity:0.15;stroke:#000;stroke-width:1;stroke-dasharray:3 2;";
    s.out += "vector-effect:non-scaling-stroke}\n";
    if (removedCount(s.roll) != 0) {
        s.out += ".r{fill:none;stroke:#000;stroke-width:1;vector-effect:non-scaling-stroke}\n";
    }
    s.out += ".p{font:10px monospace}.t{fill-opacity:0}.box{fill:#fff;stroke:#bbb}";
    s.out += ".dl{font:9px sans-serif}\n";
    s.out += ".f{fill:" + std::string(kFindingColour) + "}.fl{fill:" + std::string(kFindingColour) +
             ";fill-opacity:0.5}.ft{fill:" + std::string(kFindingColour) + "}\n</style>\n";
}

// The first channel is tested before the last, so a single one gets no "and": lanes 1, 2 and 10
// give "1, 2 and 10", lane 3 alone gives "3".
std::string channelList(const Layout& l) {
    std::string list;
    for (std::size_t i = 0; i < l.lanes.size(); ++i) {
        list += (i == 0 ? "" : i + 1 == l.lanes.size() ? " and " : ", ") + num(l.lanes[i].channel);
    }
    return list.empty() ? "none" : list;
}

// Opens the root element, which svgOf closes, and writes what must come before the drawing: title,
// description, styles, background and heading.
void head(Svg& s) {
    const Roll& r = s.roll;
    const Layout& l = s.layout;
    s.out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    // The viewBox repeats the width and height, so one unit of the layout is one pixel at the
    // picture's natural size.
    s.out += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + num(l.width) + "\" height=\"" +
             num(l.height) + "\" viewBox=\"0 0 " + num(l.width) + " " + num(l.height) +
             "\">\n<title>Piano roll of ";
    text(s, r.source);
    auto dropped =
        std::count_if(r.notes.begin(), r.notes.end(), [](const Note& n) { return n.dropped; });
    // The first count covers every note of the roll, the dropped and removed ones included; the
    // later phrases count those again on their own.
    s.out += "</title>\n<desc>" + num(static_cast<std::int64_t>(r.notes.size())) +
             " notes on channels " + channelList(l) + " at tempo " + tempoText(r) + ", over " +
             num(l.bars) +
             (r.meters.changes.empty() ? " bars of 4/4 (480 listing clocks a bar); "
                                       : " bars in the listing's time signatures; ") +
             num(static_cast<std::int64_t>(r.findings.size())) + " " + r.findingWord +
             "s marked in red; " + num(dropped) +
             " notes dropped by a full store, drawn faint with a dashed edge" + removedText(r) +
             ".</desc>\n";
    style(s);
    // SVG paints in document order, so the background has to come before every shape that should
    // show on it.
    s.out += "<rect width=\"100%\" height=\"100%\" fill=\"#fafafa\"/>\n";
    s.out += "<text class=\"h\" x=\"8\" y=\"19\">";
    text(s, r.source);
    s.out += " \xE2\x80\x94 tempo " + tempoText(r) + ", " + num(l.bars) + " bars</text>\n";
}

// A text cut to `chars` characters (a whole UTF-8 sequence each), with an
// ellipsis where it was cut.
std::string cut(std::string_view what, std::size_t chars) {
    // Counts characters and not bytes, so a name of exactly `chars` characters stays whole even
    // with accented letters.
    if (labelChars(what) <= chars) {
        return std::string(what);
    }
    // Stops at the first byte of character number `chars`, so one character fewer is kept and the
    // ellipsis makes up the count: "abcdef" cut to 4 keeps "abc" and adds the ellipsis.
    std::size_t at = 0;
    for (std::size_t seen = 0; at < what.size(); ++at) {
        // Bytes of the form 10xxxxxx continue a UTF-8 character and any other byte starts one.
        // Stopping only at a start never splits a character.
        bool starts = (static_cast<unsigned char>(what[at]) & 0xC0) != 0x80;
        if (starts && ++seen == chars) {
            break;
        }
    }
    return std::string(what.substr(0, at)) + "\xE2\x80\xA6";
}

// Draws one line per lane from legendTop down. layoutOf reserved the height from the number of
// channels in use, which is also the number of lanes.
void legend(Svg& s) {
    const Layout& l = s.layout;
    int y = l.legendTop;
    for (const Lane& lane : l.lanes) {
        s.out += "<rect class=\"c" + num(lane.channel) + "\" x=\"8\" y=\"" + num(y + 3) +
                 "\" width=\"10\" height=\"10\"/><text x=\"24\" y=\"" + num(y + 12) + "\">";
        const std::string& name = s.roll.trackNames[static_cast<std::size_t>(lane.channel)];
        if (!name.empty()) {
            // The tooltip holds the whole name, since the visible one may be cut.
            s.out += "<title>";
            text(s, name);
            s.out += "</title>";
        }
        s.out += "Channel " + num(lane.channel);
        if (!name.empty()) {
            s.out += ": ";
            text(s, cut(name, kLegendNameChars));
        }
        s.out += "</text>\n";
        y += kTextLine;
    }
}

// `title` goes in as it stands and must arrive escaped, while `shown` must arrive raw because it
// is escaped here.
void reportLine(Svg& s, int y, const std::string& title, std::string_view shown) {
    s.out += "<text class=\"ft\" x=\"" + num(s.layout.boxLeft + 8) + "\" y=\"" + num(y + 12) +
             "\"><title>" + title + "</title>";
    text(s, shown);
    s.out += "</text>\n";
}

// The reports that name no time, in a box beside the legend: the first
// ones, each whole in its tooltip, and a line that counts the others with
// the next ones as its tooltip.
void reportsBox(Svg& s) {
    const Layout& l = s.layout;
    std::vector<const Finding*> reports = timelessFindings(s.roll);
    // layoutOf sets the box's width and height only when there are such reports, so without them
    // no box is drawn.
    if (reports.empty()) {
        return;
    }
    s.out += "<rect class=\"box\" x=\"" + num(l.boxLeft) + "\" y=\"" + num(l.legendTop) +
             "\" width=\"" + num(l.boxWidth) + "\" height=\"" + num(l.boxHeight) + "\"/>\n";
    // These 4 pixels are the upper half of the 8 that legendAndBox adds to the height of the
    // lines.
    int y = l.legendTop + 4;
    for (std::size_t i = 0; i < reports.size() && i < kBoxLines; ++i) {
        std::string title;
        appendEscaped(title, reports[i]->text);
        reportLine(s, y, title, cut(reports[i]->text, kBoxChars));
        y += kTextLine;
    }
    // The box has room for this line: legendAndBox counts up to kBoxLines + 1 lines.
    if (reports.size() > kBoxLines) {
        std::string title;
        // Lists at most kBoxLines further reports, which bounds the tooltip, while the visible
        // line counts all that are left. Were the limit 5, twelve reports would show 5, name the
        // next 5 here and say "and 7 more reports".
        for (std::size_t i = kBoxLines; i < reports.size() && i < 2 * kBoxLines; ++i) {
            title += i == kBoxLines ? "" : "\n";
            appendEscaped(title, reports[i]->text);
        }
        reportLine(
            s, y, title,
            "and " + num(static_cast<std::int64_t>(reports.size() - kBoxLines)) + " more reports");
    }
}

// A row for each drum of channel 10 that sounds, shaded one and one, its
// name beside it.
void drumLanes(Svg& s, const std::string& width) {
    const Layout& l = s.layout;
    for (std::size_t i = 0; i < l.drumKeys.size(); ++i) {
        // drumsTop counts from the roll's top, since these rows are drawn inside the group that
        // keys() moves there. The names' negative x puts them in the left margin.
        int top = l.drumsTop + static_cast<int>(i) * kDrumHeight;
        s.out += "<rect class=\"" + std::string(i % 2 == 0 ? "w" : "k") + "\" y=\"" + num(top) +
                 "\" width=\"" + width + "\" height=\"" + num(kDrumHeight) +
                 "\"/><text class=\"dl\" x=\"-4\" y=\"" + num(top + kDrumHeight - 2) +
                 "\" text-anchor=\"end\">" + drumName(l.drumKeys[i]) + "</text>\n";
    }
    // Parts the drums from the key rows above, so it is needed only when there are drum rows.
    if (!l.drumKeys.empty()) {
        s.out += "<line class=\"oct\" x1=\"0\" x2=\"" + width + "\" y1=\"" + num(l.drumsTop) +
                 "\" y2=\"" + num(l.drumsTop) + "\"/>\n";
    }
}

// Draws the rows in a group moved to the roll's corner: inside it x is 0 at clock 0 and y is 0 at
// the highest key. The group must be closed before bars() runs, which uses the whole picture's
// coordinates.
void keys(Svg& s) {
    const Layout& l = s.layout;
    std::string width = num(l.endClock / kClocksPerPixel);
    s.out += "<g transform=\"translate(" + num(kLeft) + "," + num(l.rollTop) + ")\">\n";
    for (int key = l.highKey; key >= l.lowKey; --key) {
        s.out += "<rect class=\"" + std::string(isBlackKey(key) ? "k" : "w") + "\" y=\"" +
                 num(keyRowOf(l, key)) + "\" width=\"" + width + "\" height=\"" + num(kRowHeight) +
                 "\"/>\n";
    }
    // keyRange sets lowKey to a multiple of 12 when there are pitched notes, so this step visits
    // each C and draws the octave's line under its row.
    for (int key = l.lowKey; key <= l.highKey; key += 12) {
        int bottom = keyRowOf(l, key) + kRowHeight;
        s.out += "<line class=\"oct\" x1=\"0\" x2=\"" + width + "\" y1=\"" + num(bottom) +
                 "\" y2=\"" + num(bottom) + "\"/><text x=\"-4\" y=\"" + num(bottom - 0) +
                 "\" text-anchor=\"end\">" + keyName(key) + "</text>\n";
    }
    drumLanes(s, width);
    s.out += "</g>\n";
}

// Drawn after the rows, which would otherwise hide the lines, and before the notes, which lie over
// them.
void bars(Svg& s) {
    const Layout& l = s.layout;
    std::string top = num(l.rollTop);
    std::string bottom = num(l.rollTop + l.rollHeight);
    // layoutOf leaves 8 pixels below the last lane, so bar lines stop where the lanes end; other
    // beats stop at the roll's foot.
    std::string lanesEnd = num(l.height - 8);
    for (const smf::BeatLine& beat : smf::beatLines(s.roll.meters, l.endClock)) {
        auto clock = static_cast<std::int32_t>(beat.clock);
        bool bar = beat.barStart;
        std::string x = xOf(clock);
        s.out += "<line class=\"" + std::string(bar ? "bar" : "beat") + "\" x1=\"" + x +
                 "\" x2=\"" + x + "\" y1=\"" + top + "\" y2=\"" + (bar ? lanesEnd : bottom) +
                 "\"/>\n";
        // A bar line at endClock would open a bar outside the picture, so it gets no number.
        if (bar && clock < l.endClock) {
            // 5 clocks are one pixel, which sets the number just right of its line.
            s.out += "<text x=\"" + xOf(clock + 5) + "\" y=\"" + num(l.barNumbersTop + 11) + "\">" +
                     num(beat.bar) + "</text>\n";
        }
    }
}

}  // namespace

// Expects a channel from 1 to 16. The view points into the constant table, so it stays valid.
std::string_view channelColour(int channel) {
    return kColours[static_cast<std::size_t>(channel)];
}

// One layout serves all steps, so they agree on every position. Their order is also the painting
// order: rows, then bar lines, then notes, lanes and findings on top.
std::string svgOf(const Roll& roll) {
    Svg s{roll, layoutOf(roll), {}};
    head(s);
    legend(s);
    reportsBox(s);
    keys(s);
    bars(s);
    drawNotes(s.out, roll, s.layout);
    drawLanes(s.out, roll, s.layout);
    drawFindings(s.out, roll, s.layout);
    s.out += "</svg>\n";
    return s.out;
}

}  // namespace mkmid::roll

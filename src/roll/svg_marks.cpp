// The notes, the channels' lanes and the findings of a piano roll's picture.

#include <algorithm>
#include <array>
#include <map>
#include <tuple>
#include <vector>

#include "roll/svg_layout.h"
#include "roll/svg_text.h"

namespace mkmid::roll {
namespace {

// One pixel less than the row, so that bars on neighbouring keys stay apart.
constexpr int kNoteHeight = kRowHeight - 1;
constexpr int kOpacityLevels = 8;
constexpr std::int32_t kPathClocks = 4 * kClocksPerBar;  // the notes a path starts in

std::string num(std::int64_t value) {
    return std::to_string(value);
}

// A note as drawn: notes shorter than a pixel that follow one another on
// one key of one channel are one bar.
struct Bar {
    // Points into the roll's own notes, so a bar is valid only while those stay in place. The key,
    // channel, dropped state and tooltip come from this note; start, end and velocity below cover
    // the notes merged into it as well.
    const Note* first;
    std::int32_t start;
    std::int32_t end;
    int velocity;
};

// Remembers the latest bar of each channel and key and either stretches it or starts a new one. A
// merge moves only the end, so notes of one key and channel are expected in order of start. Notes
// at clocks 100 to 103 and 105 to 108 become one bar from 100 to 108: the second lasts 3 clocks
// and the gap is 2, both below 5.
std::vector<Bar> barsOf(const Roll& roll, const Layout& layout) {
    std::vector<Bar> bars;
    // Indexes rather than pointers, since growing the vector of bars moves its elements. The
    // channel is used unshifted, hence the room for one more than kChannels.
    std::vector<std::size_t> last((kChannels + 1) * kKeys, SIZE_MAX);
    for (const Note& note : roll.notes) {
        std::int32_t end = note.hanging ? layout.endClock : note.end;
        std::size_t slot = static_cast<std::size_t>(note.channel * kKeys + note.key);
        std::size_t previous = last[slot];
        // Only the joining note has to be short; the bar it joins may have any length. Dropped and
        // kept notes stay separate because a bar has a single shade.
        bool merges = end - note.start < kClocksPerPixel && previous != SIZE_MAX &&
                      bars[previous].first->dropped == note.dropped &&
                      note.start - bars[previous].end < kClocksPerPixel;
        if (merges) {
            Bar& bar = bars[previous];
            bar.end = std::max(bar.end, end);
            bar.velocity = std::max(bar.velocity, note.velocity);
            continue;
        }
        // Taken before the push, so the size is the index the new bar will get.
        last[slot] = bars.size();
        bars.push_back({&note, note.start, end, note.velocity});
    }
    return bars;
}

void noteTitle(std::string& out, const Bar& bar) {
    const Note& n = *bar.first;
    out += "<title>" + keyName(n.key) + ", channel " + num(n.channel) + ", clocks " + num(n.start) +
           " to " + num(n.end) + ", velocity " + num(n.velocity);
    out += n.line != 0 ? ", line " + num(n.line) : "";
    out += n.hanging ? ", no note off" : "";
    out += n.dropped ? ", dropped by the full store" : "";
    out += "</title>";
}

// Velocities 0 to 127 fall into levels 0 to 7, 64 giving "o4". A dropped note has one shade
// whatever its velocity.
std::string shadeOf(const Bar& bar) {
    return bar.first->dropped ? "d" : "o" + num(bar.velocity * kOpacityLevels / 128);
}

// In clocks, not pixels: drawNotes scales the group, so the minimum of five clocks comes out as
// one pixel.
std::int32_t widthOf(const Bar& bar) {
    return std::max(bar.end - bar.start, kClocksPerPixel);
}

// A note of a small picture: a rectangle of its own, with its tooltip.
void noteRect(std::string& out, const Bar& bar, const Layout& layout) {
    const Note& n = *bar.first;
    out += "<rect class=\"c" + num(n.channel) + " " + shadeOf(bar) + "\" x=\"" + num(bar.start) +
           "\" y=\"" + num(rowOf(layout, n.key)) + "\" width=\"" + num(widthOf(bar)) +
           "\" height=\"" + num(kNoteHeight) + "\">";
    noteTitle(out, bar);
    out += "</rect>\n";
}

// The notes of a large picture: one path of rectangles for each channel,
// shade and stretch of bars, which a browser draws far faster than a
// rectangle for each note, and leaves alone while it is out of sight.
void notePaths(std::string& out, const std::vector<Bar>& bars, const Layout& layout) {
    // The map's order fixes the order of output and thus of painting: by stretch, then channel,
    // then shade, later paths lying over earlier ones.
    std::map<std::tuple<std::int32_t, int, std::string>, std::string> paths;
    for (const Bar& bar : bars) {
        // The start alone picks the stretch, so a bar that runs across a boundary stays whole in
        // the path where it begins.
        std::string& d = paths[{bar.start / kPathClocks, bar.first->channel, shadeOf(bar)}];
        std::string width = num(widthOf(bar));
        // Each bar is a closed subpath: move to its top left corner, then right, down, left and
        // close. One from 100 to 108 gives "M100,", its row, then "h8v5h-8z".
        d += "M" + num(bar.start) + "," + num(rowOf(layout, bar.first->key)) + "h" + width + "v" +
             num(kNoteHeight) + "h-" + width + "z";
    }
    for (const auto& [key, d] : paths) {
        const auto& [stretch, channel, shade] = key;
        out += "<path class=\"c" + num(channel) + " " + shade + "\" d=\"" + d + "\"/>\n";
    }
}

// Pedal bars from each pedal down to the next pedal up of the channel, or
// to the end; program changes as ticks with their number.
void lane(std::string& out, const Roll& roll, const Layout& l, int channel, int top) {
    std::string colour = "c" + num(channel);
    out += "<text x=\"" + num(kLeft - 4) + "\" y=\"" + num(top + 11) +
           "\" text-anchor=\"end\">Ch " + num(channel) + "</text>\n";
    // Doubles as the pedal's state: kNoClock means up, otherwise it holds the clock where the open
    // bar began.
    std::int32_t downAt = kNoClock;
    // Reads downAt for the title and both rectangles before resetting it, so it may be called only
    // while the pedal is down. The lanes lie outside the scaled group of the notes, hence pixels
    // and xOf here.
    auto pedalBar = [&](std::int32_t end) {
        out += "<g><title>channel " + num(channel) + ": pedal down, clocks " + num(downAt) +
               " to " + num(end) + "</title><rect class=\"" + colour + " o2\" x=\"" + xOf(downAt) +
               "\" y=\"" + num(top + 3) + "\" width=\"" +
               pixels(std::max(end - downAt, kClocksPerPixel)) + "\" height=\"8\"/><rect class=\"" +
               colour + "\" x=\"" + xOf(downAt) + "\" y=\"" + num(top + 2) +
               "\" width=\"1\" height=\"10\"/></g>\n";
        downAt = kNoClock;
    };
    // The marks are taken in the roll's order, which has to be by clock for downs and ups to pair.
    for (const Mark& m : roll.marks) {
        if (m.channel != channel) {
            continue;
        }
        if (m.kind == MarkKind::program) {
            // The number starts 15 clocks, or 3 pixels, after the tick's left edge, which leaves
            // one pixel free beside the tick of 2.
            out += "<g><title>channel " + num(channel) + ": program " + num(m.value) +
                   " at clock " + num(m.clock) + "</title><rect class=\"" + colour + "\" x=\"" +
                   xOf(m.clock) + "\" y=\"" + num(top + 1) +
                   "\" width=\"2\" height=\"12\"/><text x=\"" + xOf(m.clock + 15) + "\" y=\"" +
                   num(top + 11) + "\">" + num(m.value) + "</text></g>\n";
        } else if (m.kind == MarkKind::pedalDown && downAt == kNoClock) {
            // A second down while the pedal is held does not get here, so the bar keeps its first
            // clock; an up without a down is likewise passed over.
            downAt = m.clock;
        } else if (m.kind == MarkKind::pedalUp && downAt != kNoClock) {
            pedalBar(m.clock);
        }
    }
    if (downAt != kNoClock) {
        pedalBar(l.endClock);
    }
}

}  // namespace

void drawNotes(std::string& out, const Roll& roll, const Layout& layout) {
    // The translation stands before the scale, so the left margin is not shrunk. The scale of 0.2
    // lets notes use whole clocks as x and width, while y stays in pixels.
    out += "<g transform=\"translate(" + num(kLeft) + "," + num(layout.rollTop) + ") scale(" +
           pixels(1) + ",1)\">\n";
    // Counts notes before merging: 2000 still get tooltips, 2001 become paths without any.
    if (roll.notes.size() <= kTitledNotes) {
        for (const Bar& bar : barsOf(roll, layout)) {
            noteRect(out, bar, layout);
        }
    } else {
        notePaths(out, barsOf(roll, layout), layout);
    }
    out += "</g>\n";
}

void drawLanes(std::string& out, const Roll& roll, const Layout& layout) {
    int top = layout.lanesTop;
    for (int channel : layout.laneChannels) {
        lane(out, roll, layout, channel, top);
        top += kLaneHeight;
    }
}

void drawFindings(std::string& out, const Roll& roll, const Layout& layout) {
    // Findings at the same clock share one flag and one title, a line each, in the order the roll
    // holds them.
    std::map<std::int32_t, std::vector<const Finding*>> byClock;
    for (const Finding& f : roll.findings) {
        if (f.clock != kNoClock) {
            byClock[f.clock].push_back(&f);
        }
    }
    for (const auto& [clock, findings] : byClock) {
        out += "<g class=\"f\" transform=\"translate(" + xOf(clock) + ",0)\"><title>";
        for (std::size_t i = 0; i < findings.size(); ++i) {
            out += i == 0 ? "" : "\n";
            appendEscaped(out, findings[i]->text);
        }
        // The group's x of 0 is the clock itself: the flag is 10 pixels wide around it with its
        // point down, and the line starts half a pixel to the left to be centred.
        out += "</title><path d=\"M-5," + num(layout.findingsTop + 1) +
               "h10l-5,11z\"/><rect class=\"fl\" x=\"-0.5\" y=\"" + num(layout.rollTop) +
               "\" width=\"1\" height=\"" + num(layout.rollHeight) + "\"/></g>\n";
    }
}

}  // namespace mkmid::roll

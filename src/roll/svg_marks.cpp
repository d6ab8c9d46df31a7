// The notes and the findings of a piano roll's picture.

#include <algorithm>
#include <array>
#include <map>
#include <tuple>
#include <vector>

#include "roll/svg_layout.h"
#include "roll/svg_text.h"

namespace mkmid::roll {
namespace {

constexpr int kOpacityLevels = 8;
constexpr std::int32_t kPathClocks = 4 * kClocksPerBar;  // the notes a path starts in
constexpr std::size_t kTitleTexts = 5;  // the first texts of a merged mark's findings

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

std::vector<Bar> barsOf(const Roll& roll, const Layout& layout) {
    std::vector<Bar> bars;
    std::vector<std::size_t> last((kChannels + 1) * kKeys, SIZE_MAX);
    for (const Note& note : roll.notes) {
        std::int32_t end = note.hanging ? layout.endClock : note.end;
        std::size_t slot = static_cast<std::size_t>(note.channel * kKeys + note.key);
        std::size_t previous = last[slot];
        bool merges = end - note.start < kClocksPerPixel && previous != SIZE_MAX &&
                      bars[previous].first->dropped == note.dropped &&
                      bars[previous].first->removed == note.removed &&
                      note.start - bars[previous].end < kClocksPerPixel;
        if (merges) {
            Bar& bar = bars[previous];
            bar.end = std::max(bar.end, end);
            bar.velocity = std::max(bar.velocity, note.velocity);
            continue;
        }
        last[slot] = bars.size();
        bars.push_back({&note, note.start, end, note.velocity});
    }
    return bars;
}

std::string placeOf(const Roll& roll, std::int32_t clock) {
    return roll.barAndBeat != nullptr ? roll.barAndBeat(roll.meters, clock) : "clock " + num(clock);
}

void noteTitle(std::string& out, const Roll& roll, const Bar& bar) {
    const Note& n = *bar.first;
    out += "<title>" + noteName(n, roll.keys) + " on channel " + num(n.channel) + " at " +
           placeOf(roll, n.start) + ": velocity " + num(n.velocity) + ", " + num(n.end - n.start) +
           " clocks long (" + num(n.start) + " to " + num(n.end) + ")";
    out += n.line != 0 ? ", line " + num(n.line) : "";
    out += n.hanging ? ", no note off" : "";
    out += n.dropped ? ", dropped by the full store" : "";
    out += n.removed ? ", removed" : "";
    out += "</title>";
}

// A note stands a pixel short of its row, or of its drum lane.
int heightOf(const Note& note) {
    return (isDrum(note) ? kDrumHeight : kRowHeight) - 1;
}

std::string shadeOf(const Bar& bar) {
    if (bar.first->removed) {
        return "r";
    }
    return bar.first->dropped ? "d" : "o" + num(bar.velocity * kOpacityLevels / 128);
}

// In clocks, not pixels: drawNotes scales the group, so the minimum of five clocks comes out as
// one pixel.
std::int32_t widthOf(const Bar& bar) {
    return std::max(bar.end - bar.start, kClocksPerPixel);
}

// A note of a small picture: a rectangle of its own, with its tooltip.
void noteRect(std::string& out, const Roll& roll, const Bar& bar, const Layout& layout) {
    const Note& n = *bar.first;
    out += "<rect class=\"c" + num(n.channel) + " " + shadeOf(bar) + "\" x=\"" + num(bar.start) +
           "\" y=\"" + num(rowOf(layout, n)) + "\" width=\"" + num(widthOf(bar)) + "\" height=\"" +
           num(heightOf(n)) + "\">";
    noteTitle(out, roll, bar);
    out += "</rect>\n";
}

// The notes of a large picture: one path of rectangles for each channel,
// shade and stretch of bars, which a browser draws far faster than a
// rectangle for each note, and leaves alone while it is out of sight.
void notePaths(std::string& out, const std::vector<Bar>& bars, const Layout& layout) {
    std::map<std::tuple<std::int32_t, int, std::string>, std::string> paths;
    for (const Bar& bar : bars) {
        std::string& d = paths[{bar.start / kPathClocks, bar.first->channel, shadeOf(bar)}];
        std::string width = num(widthOf(bar));
        d += "M" + num(bar.start) + "," + num(rowOf(layout, *bar.first)) + "h" + width + "v" +
             num(heightOf(*bar.first)) + "h-" + width + "z";
    }
    for (const auto& [key, d] : paths) {
        const auto& [stretch, channel, shade] = key;
        out += "<path class=\"c" + num(channel) + " " + shade + "\" d=\"" + d + "\"/>\n";
    }
}

// What a large picture's notes that start in one bar on one row are.
struct BarNotes {
    const Note* first = nullptr;
    std::int64_t count = 0;
    int lowVelocity = 127;
    int highVelocity = 0;
    std::bitset<kChannels + 1> channels;
};

std::string channelsText(const std::bitset<kChannels + 1>& channels) {
    std::string text;
    for (std::size_t c = 1; c <= kChannels; ++c) {
        if (channels.test(c)) {
            text += text.empty() ? "" : ", ";
            text += num(static_cast<std::int64_t>(c));
        }
    }
    return text;
}

// A large picture's tooltips: one for each bar and row that has notes,
// an unseen rectangle over the bar on that row.
void barTitles(std::string& out, const Roll& roll, const Layout& layout) {
    std::map<std::pair<std::int32_t, int>, BarNotes> cells;  // by bar and row
    for (const Note& n : roll.notes) {
        BarNotes& c = cells[{n.start / kClocksPerBar, rowOf(layout, n)}];
        c.first = c.first == nullptr ? &n : c.first;
        c.count += 1;
        c.lowVelocity = std::min(c.lowVelocity, n.velocity);
        c.highVelocity = std::max(c.highVelocity, n.velocity);
        c.channels.set(static_cast<std::size_t>(n.channel));
    }
    for (const auto& [at, c] : cells) {
        int height = isDrum(*c.first) ? kDrumHeight : kRowHeight;
        out += "<rect class=\"t\" x=\"" + num(at.first * kClocksPerBar) + "\" y=\"" +
               num(at.second) + "\" width=\"" + num(kClocksPerBar) + "\" height=\"" + num(height) +
               "\"><title>" + noteName(*c.first, roll.keys) + " in bar " + num(at.first + 1) +
               ": " + num(c.count) + (c.count == 1 ? " note" : " notes") + " on channel" +
               (c.channels.count() == 1 ? " " : "s ") + channelsText(c.channels) + ", velocity " +
               num(c.lowVelocity) +
               (c.lowVelocity == c.highVelocity ? "" : " to " + num(c.highVelocity)) +
               "</title></rect>\n";
    }
}

// A finding's message with its numbers and quoted texts left out: the
// findings of one kind have one shape.
std::string kindOf(const Finding& f) {
    std::string kind;
    bool quoted = false;
    for (std::size_t i = std::min(f.messageAt, f.text.size()); i < f.text.size(); ++i) {
        char c = f.text[i];
        if (c == '"') {
            quoted = !quoted;
            kind += quoted ? "\"" : "";
        } else if (!quoted && !(c >= '0' && c <= '9' && !kind.empty() && kind.back() == '#')) {
            kind += c >= '0' && c <= '9' ? '#' : c;
        }
    }
    return kind;
}

void findingMark(std::string& out, const Layout& layout, std::int32_t clock, int offset,
                 const std::string& title) {
    out += "<g class=\"f\" transform=\"translate(" +
           pixels(std::int64_t{kLeft} * kClocksPerPixel + clock + offset * kClocksPerPixel) +
           ",0)\"><title>" + title + "</title><path d=\"M-5," + num(layout.findingsTop + 1) +
           "h10l-5,11z\"/><rect class=\"fl\" x=\"-0.5\" y=\"" + num(layout.rollTop) +
           "\" width=\"1\" height=\"" + num(layout.rollHeight) + "\"/></g>\n";
}

using Found = std::vector<const Finding*>;

// Beyond what one can read: a mark for each bar and kind, in the bar's
// first beat, one beside the other.
void mergedFindings(std::string& out, const Roll& roll, const Layout& layout) {
    std::map<std::int32_t, std::map<std::string, Found>> byBar;
    for (const Finding& f : roll.findings) {
        if (f.clock != kNoClock) {
            byBar[f.clock / kClocksPerBar][kindOf(f)].push_back(&f);
        }
    }
    for (const auto& [bar, kinds] : byBar) {
        int offset = 6;
        for (const auto& [kind, found] : kinds) {  // in the order of their shapes
            std::string title = num(static_cast<std::int64_t>(found.size())) + " " +
                                roll.findingWord + (found.size() == 1 ? "" : "s") +
                                " of one kind in bar " + num(bar + 1) + ":";
            for (std::size_t i = 0; i < found.size() && i < kTitleTexts; ++i) {
                title += "\n";
                appendEscaped(title, found[i]->text);
            }
            if (found.size() > kTitleTexts) {
                title +=
                    "\nand " + num(static_cast<std::int64_t>(found.size() - kTitleTexts)) + " more";
            }
            findingMark(out, layout, bar * kClocksPerBar, offset, title);
            offset += 12;
        }
    }
}

}  // namespace

void drawNotes(std::string& out, const Roll& roll, const Layout& layout) {
    out += "<g transform=\"translate(" + num(kLeft) + "," + num(layout.rollTop) + ") scale(" +
           pixels(1) + ",1)\">\n";
    if (roll.notes.size() <= kTitledNotes) {
        for (const Bar& bar : barsOf(roll, layout)) {
            noteRect(out, roll, bar, layout);
        }
    } else {
        notePaths(out, barsOf(roll, layout), layout);
    }
    out += "</g>\n";
    if (roll.notes.size() > kTitledNotes) {
        out += "<g transform=\"translate(" + num(kLeft) + "," + num(layout.rollTop) + ") scale(" +
               pixels(1) + ",1)\" class=\"tt\">\n";
        barTitles(out, roll, layout);
        out += "</g>\n";
    }
}

void drawFindings(std::string& out, const Roll& roll, const Layout& layout) {
    if (roll.findings.size() > kMarkedFindings) {
        mergedFindings(out, roll, layout);
        return;
    }
    std::map<std::int32_t, Found> byClock;
    for (const Finding& f : roll.findings) {
        if (f.clock != kNoClock) {
            byClock[f.clock].push_back(&f);
        }
    }
    for (const auto& [clock, findings] : byClock) {
        std::string title;
        for (std::size_t i = 0; i < findings.size(); ++i) {
            title += i == 0 ? "" : "\n";
            appendEscaped(title, findings[i]->text);
        }
        findingMark(out, layout, clock, 0, title);
    }
}

}  // namespace mkmid::roll

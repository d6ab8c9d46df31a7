// Each channel's lanes under the roll: its program changes named, its
// pedal, its notes' velocities and its controllers' curves.

#include <algorithm>
#include <vector>

#include "roll/svg_layout.h"
#include "roll/svg_text.h"

namespace mkmid::roll {
namespace {

constexpr std::int32_t kStemClocks = 2 * kClocksPerPixel;  // a velocity stem is 2 pixels wide

std::string num(std::int64_t value) {
    return std::to_string(value);
}

struct LaneDraw {
    std::string& out;
    const Roll& roll;
    const Layout& layout;
    const Lane& lane;
    std::string colour;
};

void programMark(LaneDraw& d, std::size_t index) {
    const Mark& m = d.roll.marks[index];
    std::string label = programLabel(m.value);
    int rowTop = d.lane.top + kPedalHeight + d.layout.labelRow[index] * kLaneHeight;
    d.out += "<g><title>channel " + num(d.lane.channel) + ": program ";
    appendEscaped(d.out, label);
    d.out += " at clock " + num(m.clock) + "</title><rect class=\"" + d.colour + "\" x=\"" +
             xOf(m.clock) + "\" y=\"" + num(d.lane.top + 1) + "\" width=\"2\" height=\"" +
             num(rowTop - d.lane.top + 12) + "\"/><text class=\"p\" x=\"" +
             xOf(m.clock + 4 * kClocksPerPixel) + "\" y=\"" + num(rowTop + 11) + "\">";
    appendEscaped(d.out, label);
    d.out += "</text></g>\n";
}

void pedalBar(LaneDraw& d, std::int32_t downAt, std::int32_t end) {
    int top = d.lane.top;
    d.out += "<g><title>channel " + num(d.lane.channel) + ": pedal down, clocks " + num(downAt) +
             " to " + num(end) + "</title><rect class=\"" + d.colour + " o2\" x=\"" + xOf(downAt) +
             "\" y=\"" + num(top + 1) + "\" width=\"" +
             pixels(std::max(end - downAt, kClocksPerPixel)) + "\" height=\"" +
             num(kPedalHeight - 2) + "\"/><rect class=\"" + d.colour + "\" x=\"" + xOf(downAt) +
             "\" y=\"" + num(top) + "\" width=\"1\" height=\"" + num(kPedalHeight) + "\"/></g>\n";
}

// Pedal bars from each pedal down to the next pedal up of the channel, or
// to the end; program changes as ticks with their name.
void marksLane(LaneDraw& d) {
    d.out += "<text x=\"" + num(kLeft - 4) + "\" y=\"" + num(d.lane.top + kPedalHeight + 11) +
             "\" text-anchor=\"end\">Ch " + num(d.lane.channel) + "</text>\n";
    std::int32_t downAt = kNoClock;
    for (std::size_t i = 0; i < d.roll.marks.size(); ++i) {
        const Mark& m = d.roll.marks[i];
        if (m.channel != d.lane.channel) {
            continue;
        }
        if (m.kind == MarkKind::program) {
            programMark(d, i);
        } else if (m.kind == MarkKind::pedalDown && downAt == kNoClock) {
            downAt = m.clock;
        } else if (m.kind == MarkKind::pedalUp && downAt != kNoClock) {
            pedalBar(d, downAt, m.clock);
            downAt = kNoClock;
        }
    }
    if (downAt != kNoClock) {
        pedalBar(d, downAt, d.layout.endClock);
    }
}

// A stem for each note from the lane's foot, as tall as its velocity: one
// path for the channel, the tallest stem standing for notes struck at one
// clock.
void velocityLane(LaneDraw& d) {
    int foot = d.lane.velocityTop + kVelocityHeight - 2;
    d.out += "<text x=\"" + num(kLeft - 4) + "\" y=\"" + num(foot) +
             "\" text-anchor=\"end\">velocity</text><line class=\"beat\" x1=\"" + num(kLeft) +
             "\" x2=\"" + xOf(d.layout.endClock) + "\" y1=\"" + num(foot) + "\" y2=\"" + num(foot) +
             "\"/>\n";
    std::vector<std::pair<std::int32_t, int>> stems;  // start, velocity
    for (const Note& n : d.roll.notes) {
        if (n.channel == d.lane.channel) {
            stems.emplace_back(n.start, n.velocity);
        }
    }
    std::sort(stems.begin(), stems.end());
    // Each stem starts from the foot where the one before started: the
    // path closes back there, and moves on by the clocks between them.
    std::string path;
    std::int32_t at = 0;
    for (std::size_t i = 0; i < stems.size(); ++i) {
        if (i + 1 < stems.size() && stems[i + 1].first == stems[i].first) {
            continue;  // the tallest of a clock comes last
        }
        std::string height = num(std::max(1, stems[i].second * kVelocityRange / 127));
        path += path.empty() ? "M" : "m";
        path += num(stems[i].first - at) + " 0v-" + height + "h" + num(kStemClocks) + "v" + height +
                "z";
        at = stems[i].first;
    }
    if (!path.empty()) {
        d.out += "<path class=\"" + d.colour + " v\" transform=\"translate(" + num(kLeft) + "," +
                 num(foot) + ") scale(" + pixels(1) + ",1)\" d=\"" + path + "\"/>\n";
    }
}

// A step curve as one path: each value holds from its point to the next,
// the last to the end of the song; the lane's name beside it and the
// channel, the controller and its values as its tooltip.
void curveLane(LaneDraw& d, const CurveLane& lane) {
    const Curve& curve = d.roll.curves[lane.curve];
    int foot = lane.top + kCurveHeight - 2;
    std::string_view name = curveName(curve.kind);
    d.out += "<text x=\"" + num(kLeft - 4) + "\" y=\"" + num(foot) + "\" text-anchor=\"end\">" +
             std::string(name) + "</text><line class=\"beat\" x1=\"" + num(kLeft) + "\" x2=\"" +
             xOf(d.layout.endClock) + "\" y1=\"" + num(foot) + "\" y2=\"" + num(foot) + "\"/>\n";
    // A point that the next one follows within its pixel gives way to it,
    // and one at the height of the point drawn before adds nothing: the
    // path holds at most a point for each pixel, however dense the curve.
    const std::vector<CurvePoint>& points = curve.points;
    std::string path;
    int drawnY = -1;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const CurvePoint& p = points[i];
        if (i + 1 < points.size() &&
            points[i + 1].clock / kClocksPerPixel == p.clock / kClocksPerPixel) {
            continue;
        }
        int y = foot - curveRise(curve.kind, p.value);
        if (y == drawnY) {
            continue;
        }
        drawnY = y;
        path += (path.empty() ? "M" + xOf(p.clock) + " " : "H" + xOf(p.clock) + "V") + num(y);
    }
    path += "H" + xOf(d.layout.endClock);
    d.out += "<g><title>channel " + num(d.lane.channel) + ": " + std::string(name) + ", " +
             num(static_cast<std::int64_t>(curve.points.size())) +
             (curve.points.size() == 1 ? " value" : " values") +
             "</title><path fill=\"none\" stroke-width=\"1.5\" stroke=\"" +
             std::string(channelColour(d.lane.channel)) + "\" d=\"" + path + "\"/></g>\n";
}

}  // namespace

void drawLanes(std::string& out, const Roll& roll, const Layout& layout) {
    for (const Lane& lane : layout.lanes) {
        LaneDraw d{out, roll, layout, lane, "c" + num(lane.channel)};
        marksLane(d);
        velocityLane(d);
        for (const CurveLane& curve : lane.curves) {
            curveLane(d, curve);
        }
    }
}

}  // namespace mkmid::roll

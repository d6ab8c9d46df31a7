#include "converter/note_tracker.h"

#include <algorithm>

#include "converter/listing_format.h"
#include "runtime/text.h"

namespace mkmid::converter {
namespace {

// The event a line holds, as the tracker follows it.
enum class Step : std::uint8_t { none, noteOn, noteOff, pedalDown, pedalUp };

Step stepOf(const LineNotes& n) {
    switch (n.kind) {
        case smf::kind::kNoteOn:
            return n.velocity.value == 0 ? Step::noteOff : Step::noteOn;
        case smf::kind::kNoteOff:
            return Step::noteOff;
        case smf::kind::kControlChange:
            return n.pedal.value == kPedalDownValue ? Step::pedalDown : Step::pedalUp;
        default:
            return Step::none;
    }
}

// A report's text is built in one string, which holds the longest without
// growing.
constexpr std::size_t kReportRoom = 128;

void appendChannel(std::string& text, std::size_t channel) {
    text += " on channel ";
    runtime::appendDecimal(text, static_cast<std::int64_t>(channel) + 1);
}

// "note N on channel C"
void appendNote(std::string& text, std::size_t channel, std::size_t note) {
    text += "note ";
    runtime::appendDecimal(text, static_cast<std::int64_t>(note));
    appendChannel(text, channel);
}

void appendBarAndBeat(std::string& text, const smf::MeterMap& meters, std::int32_t clocks) {
    smf::BarBeat at = smf::barBeatAt(meters, clocks);
    text += "bar ";
    runtime::appendDecimal(text, at.bar);
    text += ", beat ";
    runtime::appendDecimal(text, at.beat);
}

// The text of a note's finding: "<before>note N on channel C<what> at bar B,
// beat Q<after>".
std::string noteFindingText(const smf::MeterMap& meters, std::string_view before,
                            std::size_t channel, std::size_t note, std::string_view what,
                            std::int32_t clocks, std::string_view after) {
    std::string text;
    text.reserve(kReportRoom);
    text += before;
    appendNote(text, channel, note);
    text += what;
    text += " at ";
    appendBarAndBeat(text, meters, clocks);
    text += after;
    return text;
}

NoteFinding found(NoteTracker& t, NoteFindingKind kind, const Struck& at, std::string text) {
    t.counts[static_cast<std::size_t>(kind)] += 1;
    return {kind, at.line, at.column, at.clocks, std::move(text)};
}

// Each kind's summary: the count, and the words for one and for more.
struct SummaryWords {
    const char* one;
    const char* more;
};

constexpr std::array<SummaryWords, kNoteFindingKinds> kSummary = {{
    {"note struck again while it sounds", "notes struck again while they sound"},
    {"note off without a sounding note", "note offs without a sounding note"},
    {"note still sounding after the last line", "notes still sounding after the last line"},
    {"pedal still down after the last line", "pedals still down after the last line"},
}};

}  // namespace

std::string barAndBeat(std::int32_t clocks) {
    return barAndBeat(smf::MeterMap{}, clocks);
}

std::string barAndBeat(const smf::MeterMap& meters, std::int32_t clocks) {
    std::string text;
    appendBarAndBeat(text, meters, clocks);
    return text;
}

TrackStep trackLine(NoteTracker& t, std::uint32_t line, const LineNotes& n) {
    Step step = stepOf(n);
    if (step == Step::none) {
        return {};
    }
    // The channel the event plays on, 1..16.
    auto channel = static_cast<std::size_t>(n.channel.value - 1) % kTrackedChannels;
    std::int32_t clocks = std::max(n.time.value, 0);
    if (step == Step::pedalDown || step == Step::pedalUp) {
        t.pedals[channel] = step == Step::pedalDown
                                ? Struck{line, static_cast<std::uint16_t>(n.pedal.column), clocks}
                                : Struck{};
        return {};
    }
    auto note = static_cast<std::size_t>(n.number.value) % kTrackedNotes;
    Struck& sounding = t.notes[channel][note];
    Struck here{line, static_cast<std::uint16_t>(n.number.column), clocks};
    TrackStep found{false, NoteFindingKind::struckAgain, channel, note, here, sounding.line};
    if (step == Step::noteOn) {
        found.found = sounding.line != 0;
        sounding = here;
    } else {
        found.found = sounding.line == 0;
        found.kind = NoteFindingKind::notSounding;
        sounding = Struck{};
    }
    if (found.found) {
        t.counts[static_cast<std::size_t>(found.kind)] += 1;
    }
    return found;
}

NoteFinding findingOf(const NoteTracker& t, const TrackStep& s) {
    std::string text;
    if (s.kind == NoteFindingKind::struckAgain) {
        text = noteFindingText(t.meters, "", s.channel, s.note, " struck again", s.at.clocks,
                               ": it sounds since line ");
        runtime::appendDecimal(text, s.since);
    } else {
        text = noteFindingText(t.meters, "note off for ", s.channel, s.note, "", s.at.clocks,
                               ": the note is not sounding");
    }
    return {s.kind, s.at.line, s.at.column, s.at.clocks, std::move(text)};
}

std::vector<NoteFinding> finishTracking(NoteTracker& t) {
    std::vector<NoteFinding> findings;
    for (std::size_t channel = 0; channel < kTrackedChannels; ++channel) {
        for (std::size_t note = 0; note < kTrackedNotes; ++note) {
            const Struck& s = t.notes[channel][note];
            if (s.line != 0) {
                findings.push_back(
                    found(t, NoteFindingKind::stillSounding, s,
                          noteFindingText(t.meters, "", channel, note, " struck", s.clocks,
                                          " is still sounding after the last line")));
            }
        }
        const Struck& p = t.pedals[channel];
        if (p.line != 0) {
            std::string text = "pedal";
            appendChannel(text, channel);
            text += " pressed at ";
            appendBarAndBeat(text, t.meters, p.clocks);
            text += " is still down after the last line";
            findings.push_back(found(t, NoteFindingKind::pedalStillDown, p, std::move(text)));
        }
    }
    std::stable_sort(findings.begin(), findings.end(),
                     [](const NoteFinding& a, const NoteFinding& b) { return a.line < b.line; });
    return findings;
}

std::vector<std::string> trackingSummary(const NoteTracker& t) {
    std::vector<std::string> lines;
    for (std::size_t kind = 0; kind < kNoteFindingKinds; ++kind) {
        std::int64_t count = t.counts[kind];
        if (count > 0) {
            lines.push_back(std::to_string(count) + " " +
                            (count == 1 ? kSummary[kind].one : kSummary[kind].more));
        }
    }
    return lines;
}

}  // namespace mkmid::converter

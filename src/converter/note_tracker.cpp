#include "converter/note_tracker.h"

#include <algorithm>

#include "converter/listing_format.h"

namespace mkmid::converter {
namespace {

constexpr std::int32_t kBeatsPerBar = 4;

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

std::string channelText(std::size_t channel) {
    return " on channel " + std::to_string(channel + 1);
}

std::string noteText(std::size_t channel, std::size_t note) {
    return "note " + std::to_string(note) + channelText(channel);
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
    std::int32_t beats = std::max(clocks, 0) / kClocksPerQuarter;
    return "bar " + std::to_string(beats / kBeatsPerBar + 1) + ", beat " +
           std::to_string(beats % kBeatsPerBar + 1);
}

std::optional<NoteFinding> trackLine(NoteTracker& t, std::uint32_t line, const LineNotes& n) {
    Step step = stepOf(n);
    if (step == Step::none) {
        return std::nullopt;
    }
    // The channel the event plays on, 1..16.
    auto channel = static_cast<std::size_t>(n.channel.value - 1) % kTrackedChannels;
    std::int32_t clocks = std::max(n.time.value, 0);
    if (step == Step::pedalDown || step == Step::pedalUp) {
        t.pedals[channel] = step == Step::pedalDown
                                ? Struck{line, static_cast<std::uint16_t>(n.pedal.column), clocks}
                                : Struck{};
        return std::nullopt;
    }
    auto note = static_cast<std::size_t>(n.number.value) % kTrackedNotes;
    Struck& sounding = t.notes[channel][note];
    Struck here{line, static_cast<std::uint16_t>(n.number.column), clocks};
    std::optional<NoteFinding> finding;
    if (step == Step::noteOn) {
        if (sounding.line != 0) {
            finding = found(t, NoteFindingKind::struckAgain, here,
                            noteText(channel, note) + " struck again at " + barAndBeat(clocks) +
                                ": it sounds since line " + std::to_string(sounding.line));
        }
        sounding = here;
    } else {
        if (sounding.line == 0) {
            finding = found(t, NoteFindingKind::notSounding, here,
                            "note off for " + noteText(channel, note) + " at " +
                                barAndBeat(clocks) + ": the note is not sounding");
        }
        sounding = Struck{};
    }
    return finding;
}

std::vector<NoteFinding> finishTracking(NoteTracker& t) {
    std::vector<NoteFinding> findings;
    for (std::size_t channel = 0; channel < kTrackedChannels; ++channel) {
        for (std::size_t note = 0; note < kTrackedNotes; ++note) {
            const Struck& s = t.notes[channel][note];
            if (s.line != 0) {
                findings.push_back(found(t, NoteFindingKind::stillSounding, s,
                                         noteText(channel, note) + " struck at " +
                                             barAndBeat(s.clocks) +
                                             " is still sounding after the last line"));
            }
        }
        const Struck& p = t.pedals[channel];
        if (p.line != 0) {
            findings.push_back(found(t, NoteFindingKind::pedalStillDown, p,
                                     "pedal" + channelText(channel) + " pressed at " +
                                         barAndBeat(p.clocks) +
                                         " is still down after the last line"));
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

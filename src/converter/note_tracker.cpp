#include "converter/note_tracker.h"

#include <algorithm>
#include <limits>

#include "converter/listing_format.h"
#include "runtime/text.h"

namespace mkmid::converter {
namespace {

// The event a line holds, as the tracker follows it.
enum class Step : std::uint8_t { none, noteOn, noteOff, pedalDown, pedalUp };

Step stepOf(const LineNotes& n) {
    switch (n.kind) {
        case smf::kind::kNoteOn:
            // A note on with velocity 0 releases the note, as in MIDI.
            return n.velocity.value == 0 ? Step::noteOff : Step::noteOn;
        case smf::kind::kNoteOff:
            return Step::noteOff;
        case smf::kind::kControlChange:
            // Any value other than the one for pedal down counts as pedal up.
            return n.pedal.value == kPedalDownValue ? Step::pedalDown : Step::pedalUp;
        default:
            return Step::none;
    }
}

// A report's text is built in one string, which holds the longest without
// growing.
constexpr std::size_t kReportRoom = 128;

// Takes the table index, which counts from 0: index 9 reads "on channel 10".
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

void appendBarBeat(std::string& text, smf::BarBeat at) {
    text += "bar ";
    runtime::appendDecimal(text, at.bar);
    text += ", beat ";
    runtime::appendDecimal(text, at.beat);
}

void appendBarAndBeat(std::string& text, const smf::MeterMap& meters, std::int32_t clocks) {
    appendBarBeat(text, smf::barBeatAt(meters, clocks));
}

// The time the line wrote, where it was placed elsewhere; -1 for none.
std::int32_t writtenAt(const NoteTracker& t, std::uint32_t line) {
    auto at = std::lower_bound(t.writtenTimes.begin(), t.writtenTimes.end(), line,
                               [](const WrittenTime& w, std::uint32_t l) { return w.line < l; });
    return at != t.writtenTimes.end() && at->line == line ? at->clocks : -1;
}

// Where an event was placed, as bar and beat; and when its line wrote a
// time in another beat, that one too: "bar 2, beat 2 (written at bar 1,
// beat 3)".
void appendPlaced(std::string& text, const NoteTracker& t, const Struck& at) {
    smf::BarBeat placed = smf::barBeatAt(t.meters, at.clocks);
    appendBarBeat(text, placed);
    std::int32_t clocks = writtenAt(t, at.line);
    if (clocks < 0) {
        return;
    }
    smf::BarBeat written = smf::barBeatAt(t.meters, clocks);
    if (written.bar != placed.bar || written.beat != placed.beat) {
        text += " (written at ";
        appendBarBeat(text, written);
        text += ')';
    }
}

// The time a line wrote, in listing clocks: every digit of a time too wide
// for its columns, 0 for one below 0; -1 when it does not parse or is past
// what a clock count holds.
std::int32_t writtenClock(const FieldNote& time) {
    if (time.taken == FieldTaken::unreadable) {
        return -1;
    }
    if (time.taken != FieldTaken::extraDigits) {
        return std::max(time.value, 0);
    }
    std::int64_t clocks = 0;
    for (char c : time.text) {
        if (c < '0' || c > '9') {
            break;
        }
        clocks = clocks * 10 + (c - '0');
        if (clocks > std::numeric_limits<std::int32_t>::max()) {
            return -1;
        }
    }
    return static_cast<std::int32_t>(clocks);
}

// Drops the written times of the lines that no note still sounding and no
// pedal still down was struck on: only those are reported later. The room
// doubles with what is kept, so that each line is looked at a few times.
void keepSounding(NoteTracker& t) {
    std::vector<std::uint32_t> lines;
    for (const auto& channel : t.notes) {
        for (const Struck& s : channel) {
            lines.push_back(s.line);
        }
    }
    for (const Struck& p : t.pedals) {
        lines.push_back(p.line);
    }
    std::sort(lines.begin(), lines.end());
    std::erase_if(t.writtenTimes, [&lines](const WrittenTime& w) {
        return !std::binary_search(lines.begin(), lines.end(), w.line);
    });
    t.writtenRoom = std::max(kWrittenRoom, 2 * t.writtenTimes.size());
}

// Keeps the time a line wrote where its event was placed elsewhere: in
// `notes` (kWrittenInNotes), or as given (-1 for none).
[[gnu::cold, gnu::noinline]] void keepWritten(NoteTracker& t, std::uint32_t line,
                                              const LineNotes& n, std::int64_t written,
                                              std::int32_t placed) {
    std::int64_t clocks = written == kWrittenInNotes ? writtenClock(n.time) : written;
    if (clocks >= 0 && clocks != placed && clocks <= std::numeric_limits<std::int32_t>::max() &&
        (t.writtenTimes.empty() || t.writtenTimes.back().line < line)) {
        if (t.writtenTimes.size() >= t.writtenRoom) {
            keepSounding(t);
        }
        t.writtenTimes.push_back({line, static_cast<std::int32_t>(clocks)});
    }
}

// Where the conversion places the event of a line: at its time, or, when the
// time ran backwards, at the previous event's clock. The placed clock is
// kept for the next line.
Struck placedEvent(NoteTracker& t, std::uint32_t line, std::size_t column, const LineNotes& n,
                   std::int64_t written) {
    if (n.seenAsWritten) {
        t.lastClock = n.time.value;  // nearly every line: at its time, above 0, as written
        return {line, static_cast<std::uint16_t>(column), n.time.value};
    }
    std::int32_t clocks = n.timeMoved ? t.lastClock : std::max(n.time.value, 0);
    t.lastClock = clocks;
    bool mayDiffer = written == kWrittenInNotes
                         ? n.timeMoved || n.time.taken != FieldTaken::asWritten
                         : written >= 0;
    if (mayDiffer) {
        keepWritten(t, line, n, written, clocks);
    }
    return {line, static_cast<std::uint16_t>(column), clocks};
}

// The text of a note's finding: "<before>note N on channel C<what> at bar B,
// beat Q<after>".
std::string noteFindingText(const NoteTracker& t, std::string_view before, std::size_t channel,
                            std::size_t note, std::string_view what, const Struck& at,
                            std::string_view after) {
    std::string text;
    text.reserve(kReportRoom);
    text += before;
    appendNote(text, channel, note);
    text += what;
    text += " at ";
    appendPlaced(text, t, at);
    text += after;
    return text;
}

// Counts the finding as well as building it. It serves finishTracking; trackLine does its own
// counting.
NoteFinding found(NoteTracker& t, NoteFindingKind kind, const Struck& at, std::string text) {
    t.counts[static_cast<std::size_t>(kind)] += 1;
    return {kind, at.line, at.column, at.clocks, std::move(text)};
}

// Each kind's summary: the count, and the words for one and for more.
struct SummaryWords {
    const char* one;
    const char* more;
};

// Indexed by the value of NoteFindingKind, as the counts are, so the rows must stay in the order
// of that enum.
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

bool trackLine(NoteTracker& t, std::uint32_t line, const LineNotes& n, std::int64_t written) {
    Step step = stepOf(n);
    if (step == Step::none) {
        if (n.kind == smf::kind::kProgramChange) {
            placedEvent(t, line, 0, n, written);  // later times run backwards from it too
        }
        return false;
    }
    // The channel the event plays on, 1..16.
    auto channel = static_cast<std::size_t>(n.channel.value - 1) % kTrackedChannels;
    if (step == Step::pedalDown || step == Step::pedalUp) {
        Struck pressed = placedEvent(t, line, n.pedal.column, n, written);
        t.pedals[channel] = step == Step::pedalDown ? pressed : Struck{};
        return false;
    }
    auto note = static_cast<std::size_t>(n.number.value) % kTrackedNotes;
    Struck& sounding = t.notes[channel][note];
    Struck here = placedEvent(t, line, n.number.column, n, written);
    std::uint32_t since = sounding.line;
    bool on = step == Step::noteOn;
    sounding = on ? here : Struck{};
    if (on == (since == 0)) {
        return false;  // a note struck while silent, or released while it sounds
    }
    NoteFindingKind kind = on ? NoteFindingKind::struckAgain : NoteFindingKind::notSounding;
    t.counts[static_cast<std::size_t>(kind)] += 1;
    t.found = {kind, channel, note, here, since};
    return true;
}

NoteFinding findingOf(const NoteTracker& t, const TrackStep& s) {
    std::string text;
    if (s.kind == NoteFindingKind::struckAgain) {
        text = noteFindingText(t, "", s.channel, s.note, " struck again", s.at,
                               ": it sounds since line ");
        runtime::appendDecimal(text, s.since);
    } else {
        text = noteFindingText(t, "note off for ", s.channel, s.note, "", s.at,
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
                          noteFindingText(t, "", channel, note, " struck", s,
                                          " is still sounding after the last line")));
            }
        }
        const Struck& p = t.pedals[channel];
        if (p.line != 0) {
            std::string text = "pedal";
            appendChannel(text, channel);
            text += " pressed at ";
            appendPlaced(text, t, p);
            text += " is still down after the last line";
            findings.push_back(found(t, NoteFindingKind::pedalStillDown, p, std::move(text)));
        }
    }
    std::stable_sort(findings.begin(), findings.end(),
                     [](const NoteFinding& a, const NoteFinding& b) { return a.line < b.line; });
    return findings;
}

// Kinds with a count of 0 are left out. The two kinds about the last line are counted in
// finishTracking, so they are missing here until it has run.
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

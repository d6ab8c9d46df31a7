#include "converter/listing_check.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <string_view>

#include "converter/conversion.h"
#include "converter/full_decoder.h"
#include "converter/listing_diff.h"
#include "converter/listing_fix.h"
#include "converter/listing_format.h"
#include "converter/main_sequence.h"
#include "files/file_read.h"
#include "platform/os_calls.h"
#include "runtime/runtime.h"
#include "runtime/shown_text.h"
#include "runtime/text.h"
#include "runtime/text_file.h"

namespace mkmid::converter {
namespace {

constexpr std::string_view kUsage = "Usage:  mkmid --check <input kurl file> <options>";
constexpr std::string_view kMoved = "moved just after the previous event";
constexpr std::string_view kFix = "--fix";
constexpr std::string_view kSince = "--since";

// The line just taken: the decoder's count, read as the unsigned count that
// it wraps as.
std::uint32_t lineNumber(const ListingCheck& c) {
    return static_cast<std::uint32_t>(c.converter.decoder.lineCount);
}

// Appends the report's text, without its line end.
void appendFindingText(std::string& text, std::string_view name, const CheckFinding& finding) {
    text += runtime::shownName(name);
    if (finding.line != 0) {
        text += ':';
        runtime::appendDecimal(text, finding.line);
        text += ':';
        runtime::appendDecimal(text, static_cast<std::int64_t>(finding.column));
    }
    text += ": ";
    text += finding.text;
}

// A report on the listing as a whole.
bool listingReport(runtime::Runtime& rt, ListingCheck& c, std::string text) {
    return report(rt, c, {FindingSource::listing, 0, 0, -1, std::move(text)});
}

// The reports of one line, each "<column>: <message>", in column order.
struct LineReports {
    std::vector<CheckFinding> items;
    void add(std::size_t column, std::string message) {
        items.push_back({FindingSource::line, 0, column, -1, std::move(message)});
    }
    // `name "text" what`: the field, its text as written, and what a
    // conversion does with it.
    void field(const FieldNote& note, std::string_view name, std::string_view what) {
        std::string message(name);
        message.append(" ").append(runtime::shownField(note.text)).append(" ").append(what);
        add(note.column, message);
    }
};

// A text in quotes.
std::string quoted(std::string_view text) {
    return runtime::shownField(text);
}

std::string columnsAway(std::size_t column, std::size_t expected) {
    std::size_t distance = column > expected ? column - expected : expected - column;
    return std::to_string(distance) + (distance == 1 ? " column " : " columns ") +
           (column > expected ? "right" : "left");
}

void nearMiss(LineReports& r, const NearMiss& miss) {
    std::string message = quoted(markerText(miss.marker)) + " in column " +
                          std::to_string(miss.column) + ", not " + std::to_string(miss.expected) +
                          ": the line is shifted " + columnsAway(miss.column, miss.expected);
    if (miss.tab != 0) {
        message += " (the tab in column " + std::to_string(miss.tab) + " counts as one column)";
    }
    r.add(miss.column, message + " and is skipped");
}

void tempoLine(LineReports& r, const LineNotes& n) {
    const TempoNote& t = n.tempo;
    FieldNote value{FieldTaken::asWritten, t.text, columns::kTempoValue, t.tempo};
    std::string tempo = "tempo " + std::to_string(t.tempo);
    std::string outside = ", outside " + rangeText(ranges::kTempo) + ": ignored";
    switch (t.outcome) {
        case TempoOutcome::noTempoWord:
            if (!t.marked) {
                FieldNote kind{FieldTaken::unreadable, n.kindText, columns::kKind, 0};
                r.field(kind, "kind",
                        "is not " + std::string(markers::kNote) + ", " +
                            markerText(markers::kProgram) + " or " + markerText(markers::kSustain) +
                            ": line skipped");
            } else if (t.wordColumn != 0) {
                r.add(t.wordColumn,
                      quoted(markers::kTempoWord) + " in column " + std::to_string(t.wordColumn) +
                          ", not " + std::to_string(columns::kTempoWord) +
                          ": the tempo line is shifted " +
                          columnsAway(t.wordColumn, columns::kTempoWord) + " and is skipped");
            } else {
                r.add(columns::kTempoWord,
                      "no " + quoted(markers::kTempoWord) + " in " +
                          columnsText(columns::kTempoWord,
                                      columns::kTempoWord + columns::kTempoWordWidth - 1) +
                          ": the tempo line is skipped");
            }
            return;
        case TempoOutcome::late:
            r.field(value, "tempo", "after the first event with a time above 0: ignored");
            return;
        case TempoOutcome::notHexDigits:
            r.field(value, "tempo", "is not two hex digits 0-9, a-f: ignored");
            return;
        case TempoOutcome::sets:
        case TempoOutcome::outOfRange:
            break;
    }
    bool sets = t.outcome == TempoOutcome::sets;
    if (t.thirdDigit) {
        FieldNote written{FieldTaken::extraDigits, t.written, columns::kTempoValue, t.tempo};
        r.field(written, "tempo",
                "has more than two digits: read as " + quoted(t.text) + ", " + tempo +
                    (sets ? "" : outside));
    } else if (!sets) {
        r.field(value, "tempo", "is " + std::to_string(t.tempo) + outside);
    }
}

void time(LineReports& r, const LineNotes& n) {
    const FieldNote& t = n.time;
    std::string what;
    switch (t.taken) {
        case FieldTaken::unreadable:
            what = "does not parse: read as 0";
            break;
        case FieldTaken::belowRange:
            what = "is below 0: read as 0";
            break;
        case FieldTaken::extraDigits:
            what = "has more than five digits (at most " + std::to_string(ranges::kTime.last) +
                   "): read as " + std::to_string(t.value);
            break;
        default:
            if (n.timeMoved) {
                r.field(t, "time", "runs backwards: " + std::string(kMoved));
            }
            return;
    }
    r.field(t, "time", n.timeMoved ? what + ", " + std::string(kMoved) : what);
}

void channel(LineReports& r, const LineNotes& n, std::int16_t format) {
    if (n.channel.taken == FieldTaken::asWritten) {
        return;
    }
    std::string what = n.channel.taken == FieldTaken::unreadable
                           ? std::string("does not parse: ")
                           : "is outside " + rangeText(ranges::kChannel) + ": ";
    if (format == 1) {
        what += "goes to the track of channel " + std::to_string(n.store) + ", ";
    }
    r.field(n.channel, "channel", what + "played on channel " + std::to_string(n.channel.value));
}

// A note or program number that does not parse, or that the decoder held to
// its range.
void number(LineReports& r, const FieldNote& note, std::string_view name, const FieldRange& range) {
    if (note.taken == FieldTaken::asWritten) {
        return;
    }
    std::string what = note.taken == FieldTaken::unreadable
                           ? std::string("does not parse: ")
                           : "is outside " + rangeText(range) + ": ";
    r.field(note, name, what + std::string(name) + " " + std::to_string(note.value));
}

// The velocity the event carries, as a report ends.
std::string velocityUsed(const LineNotes& n) {
    std::string used = "velocity " + std::to_string(n.velocity.value);
    if (n.kind == smf::kind::kNoteOn && n.velocity.value == 0) {
        used += ", heard as a note off";
    }
    return used;
}

void velocity(LineReports& r, const LineNotes& n) {
    const FieldNote& v = n.velocity;
    if (v.taken == FieldTaken::asWritten) {
        return;
    }
    std::string used = velocityUsed(n);
    switch (v.taken) {
        case FieldTaken::missing:
            r.add(v.column,
                  "note on without a velocity (no " + quoted({&markers::kVelocity, 1}) + " in " +
                      columnsText(columns::kVelocitySearch, columns::kVelocitySearchLast) +
                      "): " + used);
            break;
        case FieldTaken::unreadable:
            r.field(v, "velocity", "does not parse: " + used);
            break;
        case FieldTaken::belowRange:
            r.field(v, "velocity", "is below 0: " + used);
            break;
        case FieldTaken::extraDigits:
            r.field(v, "velocity", "has more than two digits: " + used);
            break;
        case FieldTaken::blankAfterV:
            r.field(v, "velocity",
                    "has a blank after the " + quoted({&markers::kVelocity, 1}) + ": " + used);
            break;
        default:
            break;
    }
}

void eventLine(LineReports& r, const LineNotes& n, std::int16_t format) {
    time(r, n);
    channel(r, n, format);
    switch (n.kind) {
        case smf::kind::kProgramChange:
            number(r, n.number, "program", ranges::kProgram);
            break;
        case smf::kind::kControlChange:
            if (n.pedal.taken != FieldTaken::asWritten) {
                r.field(n.pedal, "pedal",
                        "is not " + quoted({&markers::kPedalDown, 1}) + ": pedal up");
            }
            break;
        default:
            if (n.onOff.taken != FieldTaken::asWritten) {
                r.field(n.onOff, "on/off",
                        "is neither " + quoted(markers::kOn) + " nor " + quoted(markers::kOff) +
                            ": read as a note off");
            }
            number(r, n.number, "note", ranges::kNote);
            velocity(r, n);
            break;
    }
}

// One line on the standard error.
void writeError(runtime::Runtime& rt, std::string line) {
    line += '\n';
    runtime::writeErrorLine(rt, line);
}

// Ends the check when its reports cannot be written: the reason on the
// standard error, exit code 2.
[[noreturn, gnu::noinline]] void failWriting(runtime::Runtime& rt, ListingCheck& c) {
    runtime::takeIoError(rt);
    writeError(rt, "mkmid --check: cannot write the reports: " +
                       std::string(std::strerror(c.reports.systemError != 0 ? c.reports.systemError
                                                                            : EIO)));
    runtime::halt(rt, kCheckFailed);
}

// Whether the decoder took the line as it stands: a line that is no event
// line and looks like none, or an event line whose every field was taken as
// written at its own time. Such a line has no report of its own.
bool takenAsWritten(const LineNotes& n) {
    if (n.seenAsWritten) {
        return true;  // nearly every event line
    }
    if (n.filter != LineFilter::eventLine) {
        return n.filter == LineFilter::skipped;
    }
    if (n.kind == smf::kind::kNoEvent || n.timeMoved) {
        return false;
    }
    // One test for the six fields: "as written" is 0, any other way is not.
    static_assert(static_cast<unsigned>(FieldTaken::asWritten) == 0);
    auto taken = [](const FieldNote& f) { return static_cast<unsigned>(f.taken); };
    return (taken(n.time) | taken(n.channel) | taken(n.onOff) | taken(n.number) |
            taken(n.velocity) | taken(n.pedal)) == 0;
}

// What the decoder did with the line, field by field.
LineReports lineReports(const ListingCheck& c, const LineNotes& notes) {
    LineReports r;
    if (notes.filter == LineFilter::nearMiss) {
        nearMiss(r, notes.nearMiss);
    } else if (notes.filter == LineFilter::eventLine && notes.kind == smf::kind::kNoEvent) {
        tempoLine(r, notes);
    } else if (notes.filter == LineFilter::eventLine) {
        eventLine(r, notes, c.converter.settings.format);
    }
    return r;
}

// The reports of the line just taken, in column order, each with the
// line's number and its event's time.
bool writeLineReports(runtime::Runtime& rt, ListingCheck& c, const LineNotes& notes,
                      LineReports& r) {
    if (r.items.size() > 1) {
        std::stable_sort(
            r.items.begin(), r.items.end(),
            [](const CheckFinding& a, const CheckFinding& b) { return a.column < b.column; });
    }
    bool event = notes.filter == LineFilter::eventLine && notes.kind != smf::kind::kNoEvent;
    for (CheckFinding& finding : r.items) {
        finding.line = lineNumber(c);
        finding.clocks = event ? std::max(notes.time.value, 0) : -1;
        if (!report(rt, c, finding)) {
            return false;
        }
    }
    return true;
}

// A finding of the notes followed across lines, as the check reports it.
CheckFinding noteReport(NoteFinding f) {
    return {FindingSource::notes, f.line, f.column, f.clocks, std::move(f.text)};
}

// The reports on a line: its own, unless it was taken as written, and what
// following the notes across lines found on it (`step`, null for nothing).
// Few lines have any, so the check's read loop, which inlines what it
// calls, leaves this one a call.
[[gnu::cold, gnu::noinline]] bool reportOnLine(runtime::Runtime& rt, ListingCheck& c,
                                               const LineNotes& notes, const TrackStep* step,
                                               bool asWritten) {
    CheckFinding noteFinding;
    if (step != nullptr) {
        noteFinding = noteReport(findingOf(c.tracker, *step));
    }
    if (asWritten) {
        return report(rt, c, noteFinding);  // the line's one report
    }
    LineReports r = lineReports(c, notes);
    if (step != nullptr) {
        r.items.push_back(std::move(noteFinding));
    }
    return writeLineReports(rt, c, notes, r);
}

// After the last line: the report of a listing without event lines, or the
// drop lines of the stores. False when one could not be written.
bool finishCheck(runtime::Runtime& rt, const smf::EventStore& store, ListingCheck& c) {
    if (c.converter.decoder.eventLineCount == 0) {
        return listingReport(rt, c, "no event lines");
    }
    for (NoteFinding& f : finishTracking(c.tracker)) {
        if (!report(rt, c, noteReport(std::move(f)))) {
            return false;
        }
    }
    for (std::string& line : trackingSummary(c.tracker)) {
        if (!report(rt, c, {FindingSource::notes, 0, 0, -1, std::move(line)})) {
            return false;
        }
    }
    for (std::string& line : droppedEventsLines(store, c.converter.settings.format)) {
        if (!listingReport(rt, c, std::move(line))) {
            return false;
        }
    }
    return true;
}

// The report of a listing that cannot be read, and the check's exit code.
int cannotRead(runtime::Runtime& rt, ListingCheck& c, std::string_view what) {
    if (!listingReport(rt, c, "cannot " + std::string(what))) {
        failWriting(rt, c);
    }
    return kCheckFailed;
}

// Reads the listing and reports on it; gives the exit code.
int readAndReport(runtime::Runtime& rt, smf::EventStore& store, ListingCheck& c) {
    return readChecked(rt, store, c, [](std::string_view, const LineNotes&) {});
}

// The mends, then the check of the listing as it stands: its reports and
// exit code.
int reportMendsAndCheck(runtime::Runtime& rt, smf::EventStore& store, ListingCheck& c,
                        const std::vector<Mend>& mends) {
    runtime::assignFile(c.reports, "");
    runtime::openForWriting(rt, c.reports);
    for (const Mend& m : mends) {
        if (!report(rt, c, {FindingSource::mend, m.line, m.column, -1, "mended: " + m.text})) {
            failWriting(rt, c);
        }
    }
    int code = readAndReport(rt, store, c);
    runtime::closeFile(rt, c.reports);
    if (rt.ioError != 0) {
        failWriting(rt, c);
    }
    return code;
}

// The line that says --fix ran out of memory.
std::string fixOutOfMemoryLine(std::string_view name) {
    return "mkmid --check --fix: " + runtime::shownName(name) +
           ": out of memory; the listing is as it was\n";
}

// The report of a listing that --fix could not read whole, and exit code 2.
int reportUnread(runtime::Runtime& rt, ListingCheck& c, const files::FileRead& read) {
    runtime::assignFile(c.reports, "");
    runtime::openForWriting(rt, c.reports);
    std::string what = read.outcome == files::ReadOutcome::openFailed ? "open: " : "read: ";
    cannotRead(rt, c, what + std::strerror(read.error));
    runtime::closeFile(rt, c.reports);
    if (rt.ioError != 0) {
        failWriting(rt, c);
    }
    return kCheckFailed;
}

// The listing read once and whole for --fix into `read`: 0; else the exit
// code, its reason told: a listing that cannot be replaced, a failed open
// or read. Ctrl-C ends the check; memory that runs out throws.
int readForFix(runtime::Runtime& rt, ListingCheck& c, files::FileRead& read) {
    read = files::readWholeFile(*rt.os, c.name, files::ReadFor::rewrite);
    if (read.outcome == files::ReadOutcome::whole) {
        return 0;
    }
    if (read.outcome == files::ReadOutcome::notRegular) {
        writeError(rt, "mkmid --check --fix: cannot replace " + runtime::shownName(c.name) +
                           ": not a regular file (a pipe, FIFO or device); nothing mended");
        return kCheckFailed;
    }
    if (read.error == EINTR) {
        runtime::checkBreak(rt);
    }
    if (read.error == ENOMEM) {
        throw std::bad_alloc();
    }
    return reportUnread(rt, c, read);
}

// A mended listing that cannot be replaced: the reason, exit code 2.
int cannotReplace(runtime::Runtime& rt, ListingCheck& c, int error) {
    if (error == EINTR) {
        runtime::checkBreak(rt);
    }
    if (error == ENOMEM) {
        throw std::bad_alloc();
    }
    writeError(rt, "mkmid --check --fix: cannot replace " + runtime::shownName(c.name) + ": " +
                       std::strerror(error) + "; the listing is as it was");
    return kCheckFailed;
}

// --fix: the listing read once and mended in memory; the mended listing
// written whole beside it; then the mends and the check's reports, from the
// mended bytes; and only then the mended listing put in its place, so that
// reports that cannot be written, or Ctrl-C before the end, leave the
// listing as it was.
int fixAndCheck(runtime::Runtime& rt, smf::EventStore& store, ListingCheck& c) {
    MendedListing mended;
    {
        files::FileRead read;
        int code = readForFix(rt, c, read);
        if (code != 0) {
            return code;
        }
        mended = mendListing(read.bytes);
    }
    if (mended.interrupted) {
        runtime::checkBreak(rt);
    }
    Replacement replacement;
    if (!mended.mends.empty()) {
        int error = prepareReplacement(rt, replacement, c.name, mended.bytes);
        if (error != 0) {
            return cannotReplace(rt, c, error);
        }
    }
    c.bytes = &mended.bytes;
    int code = reportMendsAndCheck(rt, store, c, mended.mends);
    c.bytes = nullptr;
    if (!mended.mends.empty()) {
        int error = commitReplacement(rt, replacement);
        if (error != 0) {
            return cannotReplace(rt, c, error);
        }
    }
    return code;
}

// "--since OLD" behind the listing: OLD taken out of the parameters, or
// empty without it. It mends nothing, so it does not go with --fix.
std::string takeSince(runtime::Runtime& rt, std::vector<std::string>& rest, bool fix) {
    auto at = std::find(rest.begin() + 1, rest.end(), kSince);
    if (at == rest.end()) {
        return {};
    }
    if (fix || at + 1 == rest.end() || at[1].empty()) {
        runtime::writeConsoleLine(rt, kUsage);
        runtime::halt(rt, kCheckFailed);
    }
    std::string old = at[1];
    rest.erase(at, at + 2);
    return old;
}

}  // namespace

// The check reports what the listing says, so it draws no jitter.
// ("--no-probe" and "--grid" never reach it: the program takes them out of
// every command line.)
void takeReadingOptions(runtime::Runtime& rt, ConverterSettings& settings,
                        const std::vector<std::string>& parameters, std::size_t paths,
                        std::string_view usage, int failCode) {
    for (std::size_t i = paths; i < parameters.size(); ++i) {
        if (!isOption(parameters[i])) {
            runtime::writeConsoleLine(rt, usage);
            runtime::halt(rt, failCode);
        }
    }
    OptionTexts texts;
    std::string message = readOptions(parameters, texts, settings);
    if (!message.empty()) {
        runtime::writeConsoleLine(rt, "*** ", message);  // the conversion's own message
        runtime::halt(rt, failCode);
    }
    settings.velocityJitter = 0;
    settings.timeJitter = 0;
}

std::string findingText(std::string_view name, const CheckFinding& finding) {
    std::string text;
    appendFindingText(text, name, finding);
    return text;
}

bool report(runtime::Runtime& rt, ListingCheck& c, const CheckFinding& finding) {
    (finding.source == FindingSource::mend ? c.mendCount : c.reportCount) += 1;
    if (c.collected != nullptr) {
        c.collected->push_back(finding);
    }
    if (c.collectOnly) {
        return true;
    }
    runtime::checkBreak(rt);  // nothing is reported after Ctrl-C
    c.written.clear();
    appendFindingText(c.written, c.name, finding);
    // The lines are for editors' jump lists, which read plain LF line ends;
    // the converter's own messages keep their CR LF.
    c.written += '\n';
    runtime::writeText(rt, c.reports, c.written);
    runtime::endWrite(rt, c.reports);
    return rt.ioError == 0;
}

bool reportLine(runtime::Runtime& rt, ListingCheck& c, const LineNotes& notes) {
    return reportOnLine(rt, c, notes, nullptr, false);
}

int checkListing(runtime::Runtime& rt, smf::EventStore& store, ListingCheck& c) {
    return reportMendsAndCheck(rt, store, c, {});
}

bool openChecked(runtime::Runtime& rt, ListingCheck& c) {
    if (c.bytes != nullptr) {
        runtime::assignFile(c.converter.settings.listing, c.name);
        runtime::openInMemory(rt, c.converter.settings.listing, *c.bytes);
        return true;
    }
    ListingOpen open = openListing(rt, c.converter.settings.listing, c.name);
    if (!open.opened) {
        runtime::checkBreak(rt);  // Ctrl-Break that ends an open that waits ends the check
        cannotRead(rt, c, "open: " + std::string(std::strerror(open.reason)));
    }
    return open.opened;
}

void checkLine(runtime::Runtime& rt, ListingCheck& c, const LineNotes& notes) {
    if (notes.filter != LineFilter::eventLine) {
        checkUntrackedLine(rt, c, notes);
        return;
    }
    bool found = trackLine(c.tracker, lineNumber(c), notes);
    bool asWritten = takenAsWritten(notes);
    if (!found && asWritten) {
        return;  // nearly every line of a listing
    }
    if (!reportOnLine(rt, c, notes, found ? &c.tracker.found : nullptr, asWritten)) {
        failWriting(rt, c);
    }
}

void checkFullLine(runtime::Runtime& rt, ListingCheck& c, const FullLineNotes& notes) {
    if (notes.meter) {
        smf::addMeter(c.tracker.meters, notes.clocks, notes.meterValue);
    }
    if (notes.microsPerQuarter != 0) {
        smf::addTempo(c.tempos, notes.clocks, notes.microsPerQuarter);
    }
    if (notes.key) {
        smf::addKey(c.keys, notes.clocks, notes.sharps);
    }
    bool found = notes.plain.kind != smf::kind::kNoEvent &&
                 trackLine(c.tracker, lineNumber(c), notes.plain, notes.written);
    if (notes.reports.empty() && !found) {
        return;
    }
    LineReports r;
    for (const FullReport& f : notes.reports) {
        r.add(f.column, f.text);
    }
    if (found) {
        r.items.push_back(noteReport(findingOf(c.tracker, c.tracker.found)));
    }
    std::stable_sort(
        r.items.begin(), r.items.end(),
        [](const CheckFinding& a, const CheckFinding& b) { return a.column < b.column; });
    for (CheckFinding& finding : r.items) {
        finding.line = lineNumber(c);
        finding.clocks = static_cast<std::int32_t>(
            std::min<std::int64_t>(notes.clocks, std::numeric_limits<std::int32_t>::max()));
        if (!report(rt, c, finding)) {
            failWriting(rt, c);
        }
    }
}

void checkUntrackedLine(runtime::Runtime& rt, ListingCheck& c, const LineNotes& notes) {
    if (!takenAsWritten(notes) && !reportOnLine(rt, c, notes, nullptr, false)) {
        failWriting(rt, c);
    }
}

[[gnu::noinline]] bool noticeFullLine(runtime::Runtime& rt, ListingCheck& c, std::string_view line,
                                      const LineNotes& notes) {
    if (!mayBeFullLine(notes) || !isFullOnlyLine(line)) {
        return false;
    }
    if (!c.fullNoticed) {
        c.fullNoticed = true;
        std::string kind(line.substr(columns::kKind - 1, columns::kKindWidth));
        CheckFinding f{FindingSource::line, lineNumber(c), columns::kKind, -1,
                       "\"" + markerText(kind) +
                           "\" is a line of the listing's full form, which --full reads; "
                           "without it such lines are skipped"};
        if (!report(rt, c, f)) {
            failWriting(rt, c);
        }
    }
    return true;
}

int finishChecked(runtime::Runtime& rt, const smf::EventStore& store, ListingCheck& c) {
    std::int16_t code = runtime::takeIoError(rt);
    if (code != 0) {
        return cannotRead(rt, c, "read: I/O error " + std::to_string(code));
    }
    if (!finishCheck(rt, store, c)) {
        failWriting(rt, c);
    }
    return c.reportCount > 0 ? kCheckReported : kCheckClean;
}

int fixAndCheckListing(runtime::Runtime& rt, smf::EventStore& store, ListingCheck& c) {
    try {
        return fixAndCheck(rt, store, c);
    } catch (const std::bad_alloc&) {
        std::string line = fixOutOfMemoryLine(c.name);
        static_cast<void>(rt.os->write(platform::kStdError, line.data(), line.size()));
        return kOutOfMemory;
    }
}

void runCheck(runtime::Runtime& rt, smf::EventStore& store,
              const std::vector<std::string>& parameters, bool grid, bool full) {
    if (parameters.empty()) {
        runtime::writeConsoleLine(rt, kUsage);
        runtime::halt(rt, kCheckFailed);
    }
    std::vector<std::string> rest = parameters;
    bool fix = rest[0] == kFix;
    if (fix) {
        rest.erase(rest.begin());
    }
    if (rest.empty()) {
        runtime::writeConsoleLine(rt, kUsage);
        runtime::halt(rt, kCheckFailed);
    }
    std::string since = takeSince(rt, rest, fix);
    ListingCheck check;
    check.name = rest[0];
    check.converter.settings.grid = grid;
    check.converter.settings.full = full;
    takeReadingOptions(rt, check.converter.settings, rest, 1, kUsage, kCheckFailed);
    if (!since.empty()) {
        runCheckSince(rt, store, check.converter.settings, check.name, since);
    }
    // --fix says its listing is as it was: the new file is removed as the
    // program ends.
    runtime::endOnMemoryExhausted(rt, fix ? runtime::MemoryEnd{fixOutOfMemoryLine(check.name),
                                                               platform::kStdError, kOutOfMemory}
                                          : runtime::MemoryEnd{"mkmid --check: out of memory\n",
                                                               platform::kStdError, kOutOfMemory});
    runtime::halt(rt, fix ? fixAndCheckListing(rt, store, check) : checkListing(rt, store, check));
}

}  // namespace mkmid::converter

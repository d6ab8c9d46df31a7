#include "converter/listing_check.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "converter/conversion.h"
#include "converter/listing_columns.h"
#include "converter/main_sequence.h"
#include "platform/os_calls.h"
#include "runtime/runtime.h"
#include "runtime/text_file.h"

namespace mkmid::converter {
namespace {

constexpr std::string_view kUsage = "Usage:  mkmid --check <input kurl file> <options>";
constexpr std::string_view kMoved = "moved just after the previous event";

// One report line. The lines are for editors' jump lists, which read plain
// LF line ends; the converter's own messages keep their CR LF. False when it
// could not be written.
bool writeReport(runtime::Runtime& rt, ListingCheck& c, std::string_view where,
                 std::string_view message) {
    if (c.collected != nullptr) {
        c.collected->push_back(c.name + std::string(where) + std::string(message));
        c.reportCount += 1;
        return true;
    }
    runtime::writeText(rt, c.reports, c.name);
    runtime::writeText(rt, c.reports, where);
    runtime::writeText(rt, c.reports, message);
    runtime::writeChar(rt, c.reports, '\n');
    runtime::endWrite(rt, c.reports);
    c.reportCount += 1;
    return rt.ioError == 0;
}

// The reports of one line, each "<column>: <message>", in column order.
struct LineReports {
    std::vector<std::pair<std::size_t, std::string>> items;
    void add(std::size_t column, std::string message) {
        items.emplace_back(column, std::move(message));
    }
    // `name "text" what`: the field, its text as written, and what a
    // conversion does with it.
    void field(const FieldNote& note, std::string_view name, std::string_view what) {
        std::string message(name);
        message.append(" \"").append(note.text).append("\" ").append(what);
        add(note.column, message);
    }
};

std::string columnsAway(std::size_t column, std::size_t expected) {
    std::size_t distance = column > expected ? column - expected : expected - column;
    return std::to_string(distance) + (distance == 1 ? " column " : " columns ") +
           (column > expected ? "right" : "left");
}

void nearMiss(LineReports& r, const NearMiss& miss) {
    std::string marker(miss.marker.substr(0, miss.marker.find_last_not_of(' ') + 1));
    std::string message = "\"" + marker + "\" in column " + std::to_string(miss.column) + ", not " +
                          std::to_string(miss.expected) + ": the line is shifted " +
                          columnsAway(miss.column, miss.expected);
    if (miss.tab != 0) {
        message += " (the tab in column " + std::to_string(miss.tab) + " counts as one column)";
    }
    r.add(miss.column, message + " and is skipped");
}

void tempoLine(LineReports& r, const LineNotes& n) {
    const TempoNote& t = n.tempo;
    FieldNote value{FieldTaken::asWritten, t.text, columns::kTempoValue, t.tempo};
    std::string tempo = "tempo " + std::to_string(t.tempo);
    std::string outside = ", outside 10..1000: ignored";
    switch (t.outcome) {
        case TempoOutcome::kNoTempoWord:
            if (!t.marked) {
                FieldNote kind{FieldTaken::unreadable, n.kindText, columns::kKind, 0};
                r.field(kind, "kind", "is not note, pgm or sus: line skipped");
            } else if (t.wordColumn != 0) {
                r.add(t.wordColumn,
                      "\"tempo\" in column " + std::to_string(t.wordColumn) + ", not " +
                          std::to_string(columns::kTempoWord) + ": the tempo line is shifted " +
                          columnsAway(t.wordColumn, columns::kTempoWord) + " and is skipped");
            } else {
                r.add(columns::kTempoWord,
                      "no \"tempo\" in columns 36 to 40: the tempo line is skipped");
            }
            return;
        case TempoOutcome::kLate:
            r.field(value, "tempo", "after the first event with a time above 0: ignored");
            return;
        case TempoOutcome::kNotHexDigits:
            r.field(value, "tempo", "is not two hex digits 0-9, a-f: ignored");
            return;
        case TempoOutcome::kSets:
        case TempoOutcome::kOutOfRange:
            break;
    }
    bool sets = t.outcome == TempoOutcome::kSets;
    if (t.thirdDigit) {
        FieldNote written{FieldTaken::extraDigits, t.written, columns::kTempoValue, t.tempo};
        r.field(written, "tempo",
                "has more than two digits: read as \"" + std::string(t.text) + "\", " + tempo +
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
            what = "has more than five digits (at most 99999): read as " + std::to_string(t.value);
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
    std::string what =
        n.channel.taken == FieldTaken::unreadable ? "does not parse: " : "is outside 1..16: ";
    if (format == 1) {
        what += "goes to the track of channel " + std::to_string(n.store) + ", ";
    }
    r.field(n.channel, "channel", what + "played on channel " + std::to_string(n.channel.value));
}

// A note or program number that does not parse, or that the decoder held to
// its range.
void number(LineReports& r, const FieldNote& note, std::string_view name, std::string_view range) {
    if (note.taken == FieldTaken::asWritten) {
        return;
    }
    std::string what = note.taken == FieldTaken::unreadable
                           ? std::string("does not parse: ")
                           : "is outside " + std::string(range) + ": ";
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
            r.add(v.column, "note on without a velocity (no \"v\" in columns 69 to 79): " + used);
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
            r.field(v, "velocity", "has a blank after the \"v\": " + used);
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
            number(r, n.number, "program", "1..128");
            break;
        case smf::kind::kControlChange:
            if (n.pedal.taken != FieldTaken::asWritten) {
                r.field(n.pedal, "pedal", "is not \"p\": pedal up");
            }
            break;
        default:
            if (n.onOff.taken != FieldTaken::asWritten) {
                r.field(n.onOff, "on/off", "is neither \"on\" nor \"off\": read as a note off");
            }
            number(r, n.number, "note", "0..127");
            velocity(r, n);
            break;
    }
}

// Ends the check when its reports cannot be written: the reason on the
// standard error, exit code 2.
[[noreturn]] void failWriting(runtime::Runtime& rt, ListingCheck& c) {
    runtime::takeIoError(rt);
    std::string line = "mkmid --check: cannot write the reports: ";
    line.append(std::strerror(c.reports.systemError != 0 ? c.reports.systemError : EIO)) += '\n';
    static_cast<void>(rt.os->write(platform::kStdError, line.data(), line.size()));
    runtime::halt(rt, kCheckFailed);
}

struct Listened {
    runtime::Runtime& rt;
    ListingCheck& check;
};

void heard(void* context, std::string_view line, const LineNotes& notes) {
    auto* listened = static_cast<Listened*>(context);
    if (listened->rt.ioError != 0) {
        return;  // a read failed: the listing ends here, and the check says so
    }
    const LineListener& also = listened->check.alsoHeard;
    if (also.heard != nullptr) {
        also.heard(also.context, line, notes);
    }
    if (!reportLine(listened->rt, listened->check, notes)) {
        failWriting(listened->rt, listened->check);
    }
}

// After the last line: the report of a listing without event lines, or the
// drop lines of the stores. False when one could not be written.
bool finishCheck(runtime::Runtime& rt, const smf::EventStore& store, ListingCheck& c) {
    if (c.converter.decoder.eventLineCount == 0) {
        return writeReport(rt, c, ": ", "no event lines");
    }
    for (const std::string& line : droppedEventsLines(store, c.converter.settings.format)) {
        if (!writeReport(rt, c, ": ", line)) {
            return false;
        }
    }
    return true;
}

// The report of a listing that cannot be read, and the check's exit code.
int cannotRead(runtime::Runtime& rt, ListingCheck& c, std::string_view what) {
    if (!writeReport(rt, c, ": cannot ", what)) {
        failWriting(rt, c);
    }
    return kCheckFailed;
}

// Reads the listing and reports on it; gives the exit code.
int readAndReport(runtime::Runtime& rt, smf::EventStore& store, ListingCheck& c) {
    ListingOpen open = openListing(rt, c.converter.settings.listing, c.name);
    if (!open.opened) {
        return cannotRead(rt, c, "open: " + std::string(std::strerror(open.reason)));
    }
    Listened listened{rt, c};
    readListing(rt, store, c.converter, {heard, &listened});
    std::int16_t code = runtime::takeIoError(rt);
    if (code != 0) {
        return cannotRead(rt, c, "read: I/O error " + std::to_string(code));
    }
    if (!finishCheck(rt, store, c)) {
        failWriting(rt, c);
    }
    return c.reportCount > 0 ? kCheckReported : kCheckClean;
}

// The converter's options, as a conversion takes them; the check reports
// what the listing says, so it draws no jitter. Any other parameter behind
// the listing is a usage fault. ("--no-probe" never reaches the check: the
// program takes it out of every command line.)
void takeParameters(runtime::Runtime& rt, ListingCheck& c,
                    const std::vector<std::string>& parameters) {
    for (std::size_t i = 1; i < parameters.size(); ++i) {
        bool option = parameters[i].size() >= 2 && parameters[i][0] == '-';
        if (!option) {
            runtime::writeConsoleLine(rt, kUsage);
            runtime::halt(rt, kCheckFailed);
        }
    }
    OptionTexts texts;
    std::string message = readOptions(parameters, texts, c.converter.settings);
    if (!message.empty()) {
        runtime::writeConsoleLine(rt, "*** ", message);  // the conversion's own message
        runtime::halt(rt, kCheckFailed);
    }
    c.converter.settings.velocityJitter = 0;
    c.converter.settings.timeJitter = 0;
}

}  // namespace

bool reportLine(runtime::Runtime& rt, ListingCheck& c, const LineNotes& notes) {
    c.lineCount += 1;
    LineReports r;
    if (notes.filter == LineFilter::nearMiss) {
        nearMiss(r, notes.nearMiss);
    } else if (notes.filter == LineFilter::eventLine && notes.kind == smf::kind::kNoEvent) {
        tempoLine(r, notes);
    } else if (notes.filter == LineFilter::eventLine) {
        eventLine(r, notes, c.converter.settings.format);
    }
    if (r.items.empty()) {
        return true;
    }
    std::string line = ":" + std::to_string(c.lineCount) + ":";
    for (const auto& [column, message] : r.items) {
        if (!writeReport(rt, c, line + std::to_string(column) + ": ", message)) {
            return false;
        }
    }
    return true;
}

int reportListing(runtime::Runtime& rt, smf::EventStore& store, ListingCheck& c) {
    return readAndReport(rt, store, c);
}

int checkListing(runtime::Runtime& rt, smf::EventStore& store, ListingCheck& c) {
    runtime::assignFile(c.reports, "");
    runtime::openForWriting(rt, c.reports);
    int code = readAndReport(rt, store, c);
    runtime::closeFile(rt, c.reports);
    if (rt.ioError != 0) {
        failWriting(rt, c);
    }
    return code;
}

void runCheck(runtime::Runtime& rt, smf::EventStore& store,
              const std::vector<std::string>& parameters) {
    if (parameters.empty()) {
        runtime::writeConsoleLine(rt, kUsage);
        runtime::halt(rt, kCheckFailed);
    }
    ListingCheck check;
    check.name = parameters[0];
    takeParameters(rt, check, parameters);
    runtime::halt(rt, checkListing(rt, store, check));
}

}  // namespace mkmid::converter

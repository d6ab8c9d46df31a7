#include "converter/listing_check.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "converter/conversion.h"
#include "converter/main_sequence.h"
#include "runtime/number.h"
#include "runtime/runtime.h"
#include "runtime/text.h"
#include "runtime/text_file.h"

namespace mkmid::converter {
namespace {

constexpr std::uint8_t kLastChannelByte = 15;

// One report line. The lines are for editors' jump lists, which read plain
// LF line ends; the converter's own messages keep their CR LF.
void writeReport(runtime::Runtime& rt, ListingCheck& c, std::string_view where,
                 std::string_view message) {
    runtime::writeText(rt, rt.output, c.name);
    runtime::writeText(rt, rt.output, where);
    runtime::writeText(rt, rt.output, message);
    runtime::writeChar(rt, rt.output, '\n');
    runtime::endWrite(rt, rt.output);
    c.reports += 1;
}

void reportLine(runtime::Runtime& rt, ListingCheck& c, std::string_view message) {
    writeReport(rt, c, ":" + std::to_string(c.lineCount) + ": ", message);
}

// `name "text" what`: the field, its text as read, and what a conversion
// does with it.
void reportField(runtime::Runtime& rt, ListingCheck& c, std::string_view name,
                 std::string_view text, std::string_view what) {
    std::string message(name);
    message.append(" \"").append(text).append("\" ").append(what);
    reportLine(rt, c, message);
}

// A reading of 0 is either the number 0 or a text that does not parse.
bool parses(const FieldReading& reading) {
    return reading.value != 0 || runtime::parseInteger(reading.text).errorPos == 0;
}

void checkTempoLine(runtime::Runtime& rt, ListingCheck& c, std::string_view line,
                    const TempoReading& tempo) {
    switch (tempo.outcome) {
        case TempoOutcome::kSets:
            return;
        case TempoOutcome::kNoTempoWord:
            reportField(rt, c, "kind", kindText(line), "is not note, pgm or sus: line skipped");
            return;
        case TempoOutcome::kLate:
            reportField(rt, c, "tempo", tempo.text,
                        "after the first event with a time above 0: ignored");
            return;
        case TempoOutcome::kNotHexDigits:
            reportField(rt, c, "tempo", tempo.text, "is not two hex digits 0-9, a-f: ignored");
            return;
        case TempoOutcome::kOutOfRange:
            reportField(rt, c, "tempo", tempo.text,
                        "is " + std::to_string(tempo.tempo) + ", outside 10..1000: ignored");
            return;
    }
}

void checkTime(runtime::Runtime& rt, ListingCheck& c, const FieldReading& time,
               std::int32_t previous) {
    constexpr std::string_view kMoved = "moved just after the previous event";
    bool moved = listingTime(time.value, c.settings.clockLength) < previous;
    std::string what;
    if (!parses(time)) {
        what = "does not parse: read as 0";
    } else if (time.value < 0) {
        what = "is below 0: read as 0";
    } else if (moved) {
        reportField(rt, c, "time", time.text, "runs backwards: " + std::string(kMoved));
        return;
    } else {
        return;
    }
    if (moved) {
        what.append(", ").append(kMoved);
    }
    reportField(rt, c, "time", time.text, what);
}

// A channel byte above 15 is written as channel 1; in format 1 the event
// joins the store the decoder selected for it.
void checkChannel(runtime::Runtime& rt, ListingCheck& c, const FieldReading& channel,
                  int storeNumber) {
    if (c.decoder.currentEvent.channel <= kLastChannelByte) {
        return;
    }
    std::string what = parses(channel) ? "is outside 1..16: " : "does not parse: ";
    if (c.settings.format == 1) {
        what += "goes to the track of channel " + std::to_string(storeNumber) + ", ";
    }
    reportField(rt, c, "channel", channel.text, what + "played on channel 1");
}

// A note or program number that does not parse, or that the decoder held to
// its range; `used` is the number the event carries.
void checkNumber(runtime::Runtime& rt, ListingCheck& c, std::string_view name,
                 const FieldReading& number, int used, std::string_view range) {
    bool readable = parses(number);
    if (readable && number.value == used) {
        return;
    }
    std::string what = readable ? "is outside " + std::string(range) + ": " : "does not parse: ";
    reportField(rt, c, name, number.text, what + std::string(name) + " " + std::to_string(used));
}

// The velocity the event carries, as a report ends.
std::string velocityUsed(const smf::ChannelEvent& event) {
    std::string used = "velocity " + std::to_string(event.data2);
    if (event.kind == smf::kind::kNoteOn && event.data2 == 0) {
        used += ", heard as a note off";
    }
    return used;
}

void checkVelocity(runtime::Runtime& rt, ListingCheck& c, std::string_view line,
                   const VelocityReading& velocity) {
    const smf::ChannelEvent& event = c.decoder.currentEvent;
    if (!velocity.found) {
        if (event.kind == smf::kind::kNoteOn) {
            reportLine(rt, c,
                       "note on without a velocity (no \"v\" in columns 69 to 79): " +
                           velocityUsed(event));
        }
        return;
    }
    const FieldReading& read = velocity.field;
    std::string_view written = writtenVelocity(line, velocity);
    if (!parses(read)) {
        reportField(rt, c, "velocity", read.text, "does not parse: " + velocityUsed(event));
    } else if (read.value < 0) {
        reportField(rt, c, "velocity", read.text, "is below 0: " + velocityUsed(event));
    } else if (written.size() > read.text.size()) {
        reportField(rt, c, "velocity", written, "has more than two digits: " + velocityUsed(event));
    }
}

void checkDataBytes(runtime::Runtime& rt, ListingCheck& c, std::string_view line,
                    const EventFields& fields) {
    const smf::ChannelEvent& event = c.decoder.currentEvent;
    switch (event.kind) {
        case smf::kind::kProgramChange:
            checkNumber(rt, c, "program", fields.data.number, event.data1 + 1, "1..128");
            break;
        case smf::kind::kControlChange:
            break;  // any character but "p" is the pedal up
        default:
            checkNumber(rt, c, "note", fields.data.number, event.data1, "0..127");
            checkVelocity(rt, c, line, fields.data.velocity);
            break;
    }
}

// The drop lines of a conversion, behind the listing's name.
void reportDrops(runtime::Runtime& rt, const smf::EventStore& store, ListingCheck& c) {
    for (int n = 1; n <= smf::kChannelStores; ++n) {
        std::string line = droppedEventsLine(store, c.settings.format, n);
        if (!line.empty()) {
            writeReport(rt, c, ": ", line);
        }
    }
}

// The converter's options, as a conversion takes them; the check reports
// what the listing says, so it draws no jitter.
void takeOptions(runtime::Runtime& rt, ListingCheck& c,
                 const std::vector<std::string>& parameters) {
    OptionTexts options;
    std::string message = readOptions(parameters, options, c.settings);
    if (!message.empty()) {
        runtime::writeConsoleLine(rt, "*** ", message);  // the conversion's own message
        runtime::halt(rt, kCheckFailed);
    }
    c.settings.velocityJitter = 0;
    c.settings.timeJitter = 0;
}

// The reason the system gives for a listing that does not open.
std::string openFailure(runtime::Runtime& rt, const std::string& path) {
    int handle = path.empty() ? -ENOENT : rt.os->openRead(path);
    if (handle >= 0) {
        rt.os->close(handle);
        return std::strerror(EIO);
    }
    return std::strerror(-handle);
}

// The listing opened as a conversion opens it.
void openCheckedListing(runtime::Runtime& rt, ListingCheck& c) {
    if (openListing(rt, c.settings.listing, c.name)) {
        return;
    }
    writeReport(rt, c, ": cannot open: ", openFailure(rt, c.name));
    runtime::halt(rt, kCheckFailed);
}

void readListing(runtime::Runtime& rt, smf::EventStore& store, ListingCheck& c) {
    if (c.settings.format == 0) {
        smf::selectChannel(rt, store, 1);  // every event goes to store 1
    }
    while (!runtime::atEnd(rt, c.settings.listing)) {
        checkLine(rt, store, c,
                  runtime::readLineView(rt, c.settings.listing, runtime::kListingLineCapacity));
    }
    std::int16_t code = runtime::takeIoError(rt);
    if (code != 0) {
        writeReport(rt, c, ": cannot read: I/O error ", std::to_string(code));
        runtime::halt(rt, kCheckFailed);
    }
}

}  // namespace

// Every call inside is inlined, as the conversion's one caller of the
// decoder gets them: on a million lines the calls alone would cost the check
// a third more work.
[[gnu::flatten]] void checkLine(runtime::Runtime& rt, smf::EventStore& store, ListingCheck& c,
                                std::string_view line) {
    c.lineCount += 1;
    if (!isEventLine(line)) {
        return;
    }
    Decoder decoder{rt, store, c.settings, c.decoder};
    std::uint8_t kind = eventKind(line);
    if (kind == smf::kind::kNoEvent) {
        checkTempoLine(rt, c, line, readTempoLine(decoder, line));
        decodeLine(decoder, line);
        return;
    }
    EventFields fields = readEventFields(line, kind);
    std::int32_t previous = c.decoder.lastTime;
    takeEvent(decoder, fields);
    checkTime(rt, c, fields.time, previous);
    checkChannel(rt, c, fields.channel, store.current);
    checkDataBytes(rt, c, line, fields);
}

void finishCheck(runtime::Runtime& rt, const smf::EventStore& store, ListingCheck& c) {
    if (c.decoder.eventLineCount == 0) {
        writeReport(rt, c, ": ", "no event lines");
        return;
    }
    reportDrops(rt, store, c);
}

void runCheck(runtime::Runtime& rt, smf::EventStore& store,
              const std::vector<std::string>& parameters) {
    if (parameters.empty()) {
        runtime::writeConsoleLine(rt, "Usage:  mkmid --check <input kurl file> <options>");
        runtime::halt(rt, kCheckFailed);
    }
    ListingCheck check;
    check.name = parameters[0];
    takeOptions(rt, check, parameters);
    openCheckedListing(rt, check);
    readListing(rt, store, check);
    finishCheck(rt, store, check);
    runtime::halt(rt, check.reports > 0 ? kCheckReported : kCheckClean);
}

}  // namespace mkmid::converter

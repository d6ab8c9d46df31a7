#pragma once
// The listing check against a conversion, line by line on the same listing:
// the check's decoder, which notes what it does with each line, makes the
// same events as the conversion's; every event holds the values its columns
// say where the notes say a field was taken as written, and the value the
// notes name where they say it was not; and the check reports a line exactly
// when the notes hold something to report.
//
// The columns are this file's own reading of the listing format, written
// apart from the decoder's, so that both are held to each other.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "converter/conversion.h"
#include "converter/decoder.h"
#include "converter/listing_check.h"
#include "converter/settings.h"
#include "fuzz_support.h"
#include "platform/clock.h"
#include "runtime/number.h"
#include "runtime/runtime.h"
#include "runtime/text.h"
#include "runtime/text_file.h"
#include "smf/event_store.h"
#include "test_util.h"

namespace mkmid::fuzz {

// Columns `first` to `last` (from 1), cut where the line ends.
inline std::string_view columns(std::string_view line, std::size_t first, std::size_t last) {
    return first > line.size() ? std::string_view() : line.substr(first - 1, last - first + 1);
}

inline std::string_view withoutBlanks(std::string_view text) {
    std::size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The text behind the first "v" of columns 69 to 79: two characters when the
// second is a digit, else one; nothing without a "v".
inline std::string_view velocityColumns(std::string_view line, bool& found) {
    std::string_view search = columns(line, 69, 79);
    std::size_t at = search.find('v');
    found = at != std::string_view::npos;
    if (!found) {
        return {};
    }
    std::size_t column = 69 + at;
    bool two = column + 2 <= line.size() && line[column + 1] >= '0' && line[column + 1] <= '9';
    return columns(line, column + 1, column + (two ? 2 : 1));
}

inline void requireParserValue(const converter::FieldReading& reading, const char* what) {
    runtime::ParseResult parsed = runtime::parseInteger(reading.text);
    require(reading.value == parsed.value, what);
}

inline void checkFieldReaders(std::string_view line) {
    converter::EventFields note = converter::readEventFields(line, smf::kind::kNoteOn);
    requireParserValue(note.time, "time reader differs from the parser");
    requireParserValue(note.channel, "channel reader differs from the parser");
    requireParserValue(note.data.number, "note reader differs from the parser");
    requireParserValue(note.data.velocity.field, "velocity reader differs from the parser");
    requireParserValue(converter::readEventFields(line, smf::kind::kProgramChange).data.number,
                       "program reader differs from the parser");
}

/// A field of the notes against the event: taken as written, its columns
/// parse to the value the event carries, within first..last; taken otherwise,
/// the notes name the value the event carries.
inline void checkField(const converter::FieldNote& note, std::string_view text,
                       std::int32_t carried, std::int32_t first, std::int32_t last) {
    if (note.taken == converter::FieldTaken::asWritten) {
        runtime::ParseResult parsed = runtime::parseInteger(text);
        require(
            parsed.errorPos == 0 && parsed.value == carried && carried >= first && carried <= last,
            "a field taken as written holds another value");
    } else {
        require(note.value == carried, "the notes name another value than the event's");
    }
}

inline bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

/// The two sides of the agreement and what the listener needs of them.
struct Agreement {
    Agreement(runtime::Runtime& runtime, MemoryOs& memory, smf::EventStore& conversions,
              smf::EventStore& checks)
        : rt(runtime), os(memory), converted(conversions), checked(checks) {}
    runtime::Runtime& rt;
    MemoryOs& os;
    smf::EventStore& converted;             // the conversion's store
    smf::EventStore& checked;               // the check's own
    converter::ConverterSettings settings;  // the conversion's
    converter::DecoderState state;
    converter::Decoder decoder{rt, converted, settings, state};
    converter::ListingCheck check;
};

inline void checkTime(const Agreement& a, const converter::LineNotes& n, std::string_view line,
                      std::int32_t previous, std::int16_t clockLength) {
    std::int32_t time = a.state.currentEvent.time;
    runtime::ParseResult parsed = runtime::parseInteger(columns(line, 41, 45));
    std::int64_t face = parsed.errorPos == 0 ? std::max(parsed.value, 0) * clockLength : 0;
    require(n.timeMoved == (face < previous), "a time moved or not moved against the rule");
    require(time == (n.timeMoved ? previous + 1 : face), "a time is not the one its columns say");
    bool run = line.size() >= 41 && isDigit(line[39]) && isDigit(line[40]);
    require((n.time.taken == converter::FieldTaken::extraDigits) == run, "six-digit time");
    if (!run) {
        require((n.time.taken == converter::FieldTaken::unreadable) == (parsed.errorPos != 0),
                "an unreadable time");
    }
}

inline void checkEvent(const Agreement& a, const converter::LineNotes& n, std::string_view line,
                       std::int32_t previous, std::int16_t clockLength) {
    const smf::ChannelEvent& e = a.state.currentEvent;
    checkTime(a, n, line, previous, clockLength);
    checkField(n.channel, columns(line, 51, 52), e.channel > 15 ? 1 : e.channel + 1, 1, 16);
    if (n.channel.taken == converter::FieldTaken::asWritten) {
        require(e.channel <= 15, "a channel taken as written plays elsewhere");
    }
    if (e.kind == smf::kind::kProgramChange) {
        checkField(n.number, withoutBlanks(columns(line, 61, 64)), e.data1 + 1, 1, 128);
    } else if (e.kind == smf::kind::kControlChange) {
        require((e.data2 == 127) == (columns(line, 63, 63) == "p"), "the pedal");
    } else {
        require((e.kind == smf::kind::kNoteOn) == (columns(line, 59, 60) == "on"), "on or off");
        require((n.onOff.taken == converter::FieldTaken::asWritten) ==
                    (e.kind == smf::kind::kNoteOn || columns(line, 59, 61) == "off"),
                "a note off that is not written \"off\"");
        checkField(n.number, withoutBlanks(columns(line, 63, 65)), e.data1, 0, 127);
        bool found = false;
        std::string_view velocity = velocityColumns(line, found);
        if (!found) {
            require(e.data2 == 0, "a note without a velocity has one");
            require((n.velocity.taken == converter::FieldTaken::missing) ==
                        (e.kind == smf::kind::kNoteOn),
                    "no-velocity note");
        } else {
            checkField(n.velocity, velocity, e.data2, 0, 127);
        }
    }
}

// Whether the notes hold anything the check reports.
inline bool worthAReport(const converter::LineNotes& n) {
    using converter::FieldTaken;
    if (n.filter != converter::LineFilter::eventLine) {
        return n.filter == converter::LineFilter::nearMiss;
    }
    if (n.kind == smf::kind::kNoEvent) {
        return n.tempo.outcome != converter::TempoOutcome::sets || n.tempo.thirdDigit;
    }
    for (const converter::FieldNote* f :
         {&n.time, &n.channel, &n.onOff, &n.number, &n.velocity, &n.pedal}) {
        if (f->taken != FieldTaken::asWritten) {
            return true;
        }
    }
    return n.timeMoved;
}

// After each line of the check's read: the conversion's decoder takes the
// same line, and both, the notes and the reports are held to each other.
inline void heard(Agreement& a, std::string_view line, const converter::LineNotes& notes) {
    require(line.size() <= runtime::kListingLineCapacity, "a listing line above 80");
    checkFieldReaders(line);
    bool eventLine = (line.size() >= 53 && line[52] == ':') || columns(line, 9, 12) == ": fd";
    require((notes.filter == converter::LineFilter::eventLine) == eventLine, "the filter");
    std::size_t from = a.os.stdoutBytes.size();
    require(converter::reportLine(a.rt, a.check, notes), "a report was not written");
    require((a.os.stdoutBytes.size() > from) == worthAReport(notes),
            "a line reported without a cause, or not reported with one");
    require(!notes.seenAsWritten || !worthAReport(notes),
            "a line seen as written holds something to report");
    std::int32_t previous = a.state.lastTime;
    std::int16_t clockLength = a.settings.clockLength;
    converter::takeLine(a.decoder, line);
    const smf::ChannelEvent& mine = a.state.currentEvent;
    const smf::ChannelEvent& theirs = a.check.converter.decoder.currentEvent;
    require(std::memcmp(&mine, &theirs, sizeof mine) == 0, "the check made another event");
    require(a.converted.current == a.checked.current, "the check chose another store");
    require(a.settings.tempo == a.check.converter.settings.tempo, "the check set another tempo");
    if (notes.kind != smf::kind::kNoEvent) {
        require(notes.store == a.converted.current, "the notes name another store");
        checkEvent(a, notes, line, previous, clockLength);
    }
}

/// The buffers of the two files a check uses and the rings of its two
/// stores, lent to each run: a fuzzer that allocated them anew for every
/// input would spend its time on them.
struct CheckFiles {
    runtime::TextFile listing;
    runtime::TextFile reports;
    smf::EventStore converted;
    smf::EventStore checked;
};

/// Reads the listing through the check and hands every line to a
/// jitter-free conversion beside it. The listing is lent to the run and
/// given back as it was.
inline void checkAgreement(std::string& listing, std::int16_t format, std::int16_t tempo,
                           CheckFiles& files) {
    MemoryOs os;
    std::swap(os.listing, listing);
    test::ScriptedConsole console;
    platform::VirtualClock clock;
    runtime::Runtime rt;
    startRuntimeKeepingSignals(rt, os, console, clock);
    Agreement a(rt, os, files.converted, files.checked);
    smf::restartEventStore(a.converted);
    smf::restartEventStore(a.checked);
    a.settings.format = a.check.converter.settings.format = format;
    a.settings.tempo = a.check.converter.settings.tempo = tempo;
    a.settings.clockLength = a.check.converter.settings.clockLength =
        converter::clockLengthFor(tempo);
    a.check.name = "listing.txt";
    std::swap(a.check.converter.settings.listing, files.listing);
    std::swap(a.check.reports, files.reports);
    runtime::assignFile(a.check.reports, "");
    runtime::openForWriting(rt, a.check.reports);
    require(converter::openListing(rt, a.check.converter.settings.listing, a.check.name).opened,
            "the listing did not open");
    converter::startListing(a.decoder);
    converter::readListingNoting(
        rt, a.checked, a.check.converter,
        [&a](std::string_view line, const converter::LineNotes& notes) { heard(a, line, notes); });
    require(rt.ioError == 0, "reading the listing left an I/O error");
    std::swap(a.check.converter.settings.listing, files.listing);
    std::swap(a.check.reports, files.reports);
    std::swap(os.listing, listing);
}

}  // namespace mkmid::fuzz

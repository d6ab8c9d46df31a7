#pragma once
// The listing check against a conversion, line by line on the same listing:
// every event the conversion stores comes from a line the check passed, and
// then holds the values its columns say, or from a line the check reported
// with the value the conversion used. The decoder's field readers give the
// integer parser's value of the text they read.
//
// The columns are this file's own reading of the listing format, written
// apart from the decoder's, so that both are held to each other.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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
    require(reading.value == runtime::parseInteger(reading.text).value, what);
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

// The report of one field among a line's reports, or none.
inline std::string_view reportOn(const std::vector<std::string_view>& reports,
                                 std::string_view field) {
    for (std::string_view report : reports) {
        if (report.starts_with(field)) {
            return report;
        }
    }
    return {};
}

// The number a report ends in: "note 127" gives 127, "velocity 0, heard as
// a note off" 0.
inline std::int32_t lastNumber(std::string_view report) {
    constexpr std::string_view kHeardAsOff = ", heard as a note off";
    if (report.ends_with(kHeardAsOff)) {
        report.remove_suffix(kHeardAsOff.size());
    }
    std::size_t start = report.find_last_not_of("0123456789") + 1;
    return runtime::parseInteger(report.substr(start)).value;
}

// One field: without a report, the value its columns say; with one, the
// value the report names.
inline void checkValue(const std::vector<std::string_view>& reports, std::string_view field,
                       std::string_view text, std::int32_t stored, std::int32_t face) {
    std::string_view report = reportOn(reports, field);
    if (report.empty()) {
        runtime::ParseResult parsed = runtime::parseInteger(text);
        require(parsed.errorPos == 0 && parsed.value == face, "a field changed without a report");
    } else {
        require(lastNumber(report) == stored, "a report names another value than the one stored");
    }
}

struct Agreement {
    smf::EventStore converted;  // the conversion's store
    smf::EventStore checked;    // the check's own
    converter::ConverterSettings settings;
    converter::DecoderState state;
    converter::ListingCheck check;
};

inline void checkTime(const Agreement& a, const std::vector<std::string_view>& reports,
                      std::string_view line, std::int32_t previous, std::int16_t clockLength) {
    std::int32_t stored = a.state.currentEvent.time;
    std::string_view report = reportOn(reports, "time \"");
    if (report.empty()) {
        runtime::ParseResult parsed = runtime::parseInteger(columns(line, 41, 45));
        require(parsed.errorPos == 0 && parsed.value >= 0, "a bad time without a report");
        require(stored == parsed.value * clockLength, "a time changed without a report");
    } else if (report.ends_with("moved just after the previous event")) {
        require(stored == previous + 1, "a moved time is not just after the previous one");
    } else {
        require(stored == 0, "a time read as 0 is not 0");
    }
}

inline void checkEvent(const Agreement& a, const std::vector<std::string_view>& reports,
                       std::string_view line, std::int32_t previous, std::int16_t clockLength) {
    const smf::ChannelEvent& e = a.state.currentEvent;
    checkTime(a, reports, line, previous, clockLength);
    std::string_view channel = reportOn(reports, "channel \"");
    if (channel.empty()) {
        checkValue(reports, "channel \"", columns(line, 51, 52), e.channel, e.channel + 1);
    } else {
        require(e.channel > 15, "a reported channel plays on its own channel");
    }
    if (e.kind == smf::kind::kProgramChange) {
        checkValue(reports, "program \"", withoutBlanks(columns(line, 61, 64)), e.data1 + 1,
                   e.data1 + 1);
    } else if (e.kind != smf::kind::kControlChange) {
        checkValue(reports, "note \"", withoutBlanks(columns(line, 63, 65)), e.data1, e.data1);
        bool found = false;
        std::string_view velocity = velocityColumns(line, found);
        std::string_view missing = reportOn(reports, "note on without a velocity");
        if (!found) {
            require(e.data2 == 0, "a note without a velocity has one");
            require(missing.empty() == (e.kind != smf::kind::kNoteOn), "no-velocity report");
        } else {
            checkValue(reports, "velocity \"", velocity, e.data2, e.data2);
        }
    }
}

// The reports the check wrote since `from`, without their "<listing>:<line>: ".
inline std::vector<std::string_view> reportsSince(const std::string& output, std::size_t from) {
    std::vector<std::string_view> reports;
    std::string_view rest = std::string_view(output).substr(from);
    while (!rest.empty()) {
        std::size_t end = rest.find('\n');
        std::string_view report = rest.substr(0, end);
        report.remove_prefix(report.find(": ") + 2);
        reports.push_back(report);
        rest.remove_prefix(end + 1);
    }
    return reports;
}

/// Reads the listing once and hands every line to a jitter-free
/// conversion and to the check.
/// The records appended to all stores so far: it grows when a line gave an
/// event.
inline std::int64_t receivedInAll(const smf::EventStore& store) {
    std::int64_t received = 0;
    for (const smf::ChannelStore& channel : store.stores) {
        received += channel.received;
    }
    return received;
}

inline void checkAgreement(const std::string& listing, std::int16_t format, std::int16_t tempo) {
    MemoryOs os;
    os.listing = listing;
    test::ScriptedConsole console;
    platform::VirtualClock clock;
    runtime::Runtime rt;
    startRuntimeKeepingSignals(rt, os, console, clock);
    Agreement a;
    smf::initEventStore(a.converted);
    smf::initEventStore(a.checked);
    a.settings.format = a.check.settings.format = format;
    a.settings.tempo = a.check.settings.tempo = tempo;
    a.settings.clockLength = a.check.settings.clockLength = converter::clockLengthFor(tempo);
    a.check.name = "listing.txt";
    if (format == 0) {
        smf::selectChannel(rt, a.converted, 1);
        smf::selectChannel(rt, a.checked, 1);
    }
    converter::Decoder decoder{rt, a.converted, a.settings, a.state};
    runtime::TextFile file;
    runtime::assignFile(file, "listing.txt");
    runtime::openForReading(rt, file);
    while (!runtime::atEnd(rt, file)) {
        std::string_view line = runtime::readLineView(rt, file, runtime::kListingLineCapacity);
        checkFieldReaders(line);
        std::size_t from = os.stdoutBytes.size();
        converter::checkLine(rt, a.checked, a.check, line);
        if (!converter::isEventLine(line)) {
            require(os.stdoutBytes.size() == from, "a line that is no event line was reported");
            continue;
        }
        std::int32_t previous = a.state.lastTime;
        std::int16_t clockLength = a.settings.clockLength;
        std::int64_t receivedBefore = receivedInAll(a.converted);
        converter::decodeLine(decoder, line);
        if (receivedInAll(a.converted) != receivedBefore) {
            checkEvent(a, reportsSince(os.stdoutBytes, from), line, previous, clockLength);
        }
    }
    smf::releaseEventStore(rt, a.converted);
    smf::releaseEventStore(rt, a.checked);
}

}  // namespace mkmid::fuzz

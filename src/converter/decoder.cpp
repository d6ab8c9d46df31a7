#include "converter/decoder.h"

#include <algorithm>
#include <cstddef>
#include <limits>

#include "converter/listing_columns.h"
#include "runtime/number.h"
#include "runtime/random.h"
#include "runtime/runtime.h"

namespace mkmid::converter {
namespace {

constexpr std::uint8_t kSustainController = 64;
constexpr std::int32_t kMaxDataByte = 127;
constexpr std::int32_t kMaxCount = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMaxTime = std::numeric_limits<std::int32_t>::max();

// The columns of a field, as a view into the line: `width` columns from
// `column` (1 or more) on, fewer where the line ends sooner, none when it
// ends before the column. The substring rule of runtime::substringView for
// the decoder's positive columns; that general form, with its wide
// positions, made a million lines about 5% slower.
std::string_view field(std::string_view line, std::size_t column, std::size_t width) {
    if (column > line.size()) {
        return {};
    }
    return {line.data() + column - 1, std::min(width, line.size() - column + 1)};
}

// The character in a column; 0 for a column beyond the end of the line,
// which matches no character test.
char columnChar(std::string_view line, std::size_t column) {
    return column > line.size() ? '\0' : line[column - 1];
}

// The parsed value of a field; a field that does not parse gives 0.
// Nearly every field of a listing is blanks and a few decimal digits; those
// are read here directly, with the value the integer parser would give. Any
// other field, or one long enough to overflow, goes to the parser itself.
std::int32_t fieldValue(std::string_view text) {
    constexpr std::size_t kSafeDigits = 9;  // 999999999 fits 32 bits
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') {
        ++i;
    }
    if (i == text.size() || text.size() - i > kSafeDigits) {
        return runtime::parseInteger(text).value;
    }
    std::int32_t value = 0;
    for (; i < text.size(); ++i) {
        auto digit = static_cast<unsigned char>(text[i] - '0');
        if (digit > 9) {
            return runtime::parseInteger(text).value;
        }
        value = value * 10 + digit;
    }
    return value;
}

bool isDecimalDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isTempoDigit(char c) {
    return isDecimalDigit(c) || (c >= 'a' && c <= 'f');
}

// The text without the blanks (code 32) at both ends; tabs stay.
std::string_view trimBlanks(std::string_view text) {
    while (!text.empty() && text.front() == ' ') {
        text.remove_prefix(1);
    }
    while (!text.empty() && text.back() == ' ') {
        text.remove_suffix(1);
    }
    return text;
}

// 0..9 for "0".."9", the character code minus 87 for any other character.
int hexDigitValue(char c) {
    if (isDecimalDigit(c)) {
        return c - '0';
    }
    return static_cast<unsigned char>(c) - 87;
}

// A random whole number in -n..n; 0 for a bound of 0, without a draw.
std::int16_t jitter(runtime::Runtime& rt, std::int16_t n) {
    if (n == 0) {
        return 0;
    }
    return static_cast<std::int16_t>(runtime::randomScaled(rt.random, n));
}

void showProgress(runtime::Runtime& rt, std::int32_t lineCount) {
    runtime::writeText(rt, rt.output, "Lines: ");
    runtime::writeInteger(rt, rt.output, lineCount, 7);
    runtime::writeChar(rt, rt.output, '\r');
    runtime::endWrite(rt, rt.output);
}

void takeTempoLine(Decoder& d, std::string_view line) {
    TempoReading reading = readTempoLine(d, line);
    if (reading.outcome == TempoOutcome::kSets) {
        d.settings.tempo = reading.tempo;
        d.settings.clockLength = clockLengthFor(reading.tempo);
    }
}

// The time in units of 10 microseconds: never below 0, and never before the
// previous event (an earlier time becomes one unit after it).
std::int32_t eventTime(Decoder& d, std::int32_t clocks) {
    std::int64_t jittered = std::int64_t{clocks} + jitter(d.rt, d.settings.timeJitter);
    std::int32_t time = listingTime(jittered, d.settings.clockLength);
    if (time < d.state.lastTime) {
        // One unit after the previous event; at the largest time, that time.
        time = d.state.lastTime == kMaxTime ? kMaxTime : d.state.lastTime + 1;
    }
    return time;
}

// Program numbers 1..128 become 0..127; numbers outside are held to that
// range, an unreadable one counts as 1.
std::uint8_t programByte(std::int32_t program) {
    return static_cast<std::uint8_t>(std::clamp(program, 1, 128) - 1);
}

// Note numbers are held to 0..127.
std::uint8_t noteByte(std::int32_t note) {
    return static_cast<std::uint8_t>(std::clamp(note, 0, kMaxDataByte));
}

// A velocity field below 0 counts as 0; a line without a "v" has velocity
// 0. A note on above 0 gets the velocity jitter, its result held to 1..127.
std::uint8_t velocityByte(Decoder& d, const VelocityReading& reading, bool noteOn) {
    if (!reading.found) {
        return 0;
    }
    std::int32_t velocity = std::max(reading.field.value, 0);
    if (!noteOn) {
        return static_cast<std::uint8_t>(velocity);
    }
    // The draw is made for every note on with a velocity, so that later
    // draws stay where they are; a note on of velocity 0 is a note off and
    // keeps it, and a sounding note never jitters down to silence.
    std::int32_t jittered = velocity + jitter(d.rt, d.settings.velocityJitter);
    if (velocity == 0) {
        return 0;
    }
    return static_cast<std::uint8_t>(std::clamp(jittered, 1, kMaxDataByte));
}

void fillDataBytes(Decoder& d, const DataFields& fields) {
    smf::ChannelEvent& event = d.state.currentEvent;
    switch (event.kind) {
        case smf::kind::kProgramChange:
            event.data1 = programByte(fields.number.value);  // data2 keeps its value
            break;
        case smf::kind::kControlChange:
            event.data1 = kSustainController;
            event.data2 = fields.pedalDown ? 127 : 0;
            break;
        default:
            event.data1 = noteByte(fields.number.value);
            event.data2 = velocityByte(d, fields.velocity, event.kind == smf::kind::kNoteOn);
            break;
    }
}

FieldReading fieldReading(std::string_view text) {
    return {text, fieldValue(text)};
}

// The "v" stands near the start of its columns: a plain search finds it
// sooner than a call to memchr. The velocity is one digit wide, or two when
// the second column behind the "v" holds a decimal digit.
VelocityReading velocityField(std::string_view line) {
    std::string_view search = field(line, columns::kVelocitySearch, columns::kVelocitySearchWidth);
    auto at = std::find(search.begin(), search.end(), 'v');
    if (at == search.end()) {
        return {};
    }
    std::size_t column = columns::kVelocitySearch + static_cast<std::size_t>(at - search.begin());
    std::size_t width = isDecimalDigit(columnChar(line, column + 2)) ? 2 : 1;
    return {true, fieldReading(field(line, column + 1, width))};
}

void countEventLine(DecoderState& state) {
    // Only whether there were event lines matters, so the count stops at its
    // largest value rather than wrap back to 0.
    if (state.eventLineCount < kMaxCount) {
        state.eventLineCount += 1;
    }
}

FieldReading timeReading(std::string_view line) {
    return fieldReading(field(line, columns::kTime, columns::kTimeWidth));
}

FieldReading channelReading(std::string_view line) {
    return fieldReading(field(line, columns::kChannel, columns::kChannelWidth));
}

DataFields readDataFields(std::string_view line, std::uint8_t kind) {
    DataFields data;
    if (kind == smf::kind::kProgramChange) {
        data.number =
            fieldReading(trimBlanks(field(line, columns::kProgram, columns::kProgramWidth)));
    } else if (kind == smf::kind::kControlChange) {
        data.pedalDown = columnChar(line, columns::kSustain) == 'p';
    } else {
        data.number = fieldReading(trimBlanks(field(line, columns::kNote, columns::kNoteWidth)));
        data.velocity = velocityField(line);
    }
    return data;
}

// The steps every event takes first: it is counted, and gets its kind, time
// and channel.
void startEvent(Decoder& d, std::uint8_t kind, std::int32_t clocks, std::int32_t channel) {
    countEventLine(d.state);
    smf::ChannelEvent& event = d.state.currentEvent;
    event.tag = 1;
    event.kind = kind;
    event.time = eventTime(d, clocks);
    d.state.lastTime = event.time;
    // The channel byte is kept modulo 256: an unreadable channel gives 255.
    event.channel = static_cast<std::uint8_t>(channel - 1);
}

// In format 1 each channel goes to its own store, selected whenever the
// channel changes. A channel byte outside 0..15 selects store 1 and keeps its
// byte; as the store follows from the channel byte alone, comparing channel
// bytes still tells when to select.
void handOver(Decoder& d) {
    smf::ChannelEvent& event = d.state.currentEvent;
    if (d.settings.format == 1 && event.channel != d.state.lastChannel) {
        smf::selectChannel(d.rt, d.store, event.channel + 1);
    }
    smf::appendEvent(d.rt, d.store, event);
    d.state.lastChannel = event.channel;
}

}  // namespace

void takeLine(Decoder& d, std::string_view line) {
    // The count wraps like a 32-bit counter instead of overflowing; it only
    // feeds the progress line, whose 512-line rhythm the wrap keeps.
    d.state.lineCount =
        static_cast<std::int32_t>(static_cast<std::uint32_t>(d.state.lineCount) + 1);
    if (d.state.lineCount % kProgressInterval == 0) {
        showProgress(d.rt, d.state.lineCount);
    }
    if (isEventLine(line)) {
        decodeLine(d, line);
    }
}

void decodeLine(Decoder& d, std::string_view line) {
    std::uint8_t kind = eventKind(line);
    if (kind == smf::kind::kNoEvent) {
        countEventLine(d.state);
        takeTempoLine(d, line);
        return;
    }
    // The time and channel are read as they are taken, not kept in a record
    // first: on a million lines that record cost 1% more work.
    startEvent(d, kind, timeReading(line).value, channelReading(line).value);
    fillDataBytes(d, readDataFields(line, kind));
    handOver(d);
}

void takeEvent(Decoder& d, const EventFields& fields) {
    startEvent(d, fields.kind, fields.time.value, fields.channel.value);
    fillDataBytes(d, fields.data);
    handOver(d);
}

bool isEventLine(std::string_view line) {
    return columnChar(line, columns::kEventMarker) == ':' ||
           field(line, columns::kTempoMarker, columns::kTempoMarkerWidth) == ": fd";
}

std::string_view kindText(std::string_view line) {
    return field(line, columns::kKind, columns::kKindWidth);
}

std::uint8_t eventKind(std::string_view line) {
    std::string_view text = kindText(line);
    if (text == "note") {
        return field(line, columns::kOn, 2) == "on" ? smf::kind::kNoteOn : smf::kind::kNoteOff;
    }
    if (text == "sus ") {
        return smf::kind::kControlChange;
    }
    if (text == "pgm ") {
        return smf::kind::kProgramChange;
    }
    return smf::kind::kNoEvent;
}

// A tempo line changes the tempo only before the first event with a time
// above 0, and only when both digits are hexadecimal and the tempo is one the
// option would accept; any other tempo line changes nothing. So the clock
// length is never divided by zero and never leaves its 16-bit range.
TempoReading readTempoLine(const Decoder& d, std::string_view line) {
    TempoReading reading;
    reading.text = field(line, columns::kTempoValue, 2);
    if (field(line, columns::kTempoWord, 5) != "tempo") {
        reading.outcome = TempoOutcome::kNoTempoWord;
        return reading;
    }
    if (d.state.lastTime != 0) {
        reading.outcome = TempoOutcome::kLate;
        return reading;
    }
    char high = columnChar(line, columns::kTempoValue);
    char low = columnChar(line, columns::kTempoValue + 1);
    if (!isTempoDigit(high) || !isTempoDigit(low)) {
        reading.outcome = TempoOutcome::kNotHexDigits;
        return reading;
    }
    int tempo = 16 * hexDigitValue(high) + hexDigitValue(low);
    reading.tempo = static_cast<std::int16_t>(tempo);
    reading.outcome =
        tempo < kMinTempo || tempo > kMaxTempo ? TempoOutcome::kOutOfRange : TempoOutcome::kSets;
    return reading;
}

EventFields readEventFields(std::string_view line, std::uint8_t kind) {
    return {kind, timeReading(line), channelReading(line), readDataFields(line, kind)};
}

std::string_view writtenVelocity(std::string_view line, const VelocityReading& velocity) {
    std::string_view text = velocity.field.text;
    if (text.empty()) {
        return text;
    }
    auto start = static_cast<std::size_t>(text.data() - line.data());
    std::size_t end = start + text.size();
    while (text.size() == 2 && end < line.size() && isDecimalDigit(line[end])) {
        ++end;
    }
    return line.substr(start, end - start);
}

std::int32_t listingTime(std::int64_t clocks, std::int16_t clockLength) {
    // Five-digit times, a 16-bit jitter and a clock length of at most 5000
    // stay far inside 32 bits.
    auto time = static_cast<std::int32_t>(clocks * clockLength);
    return std::max(time, 0);
}

}  // namespace mkmid::converter

#include "converter/decoder.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>

#include "converter/listing_format.h"
#include "converter/near_miss.h"
#include "runtime/number.h"
#include "runtime/random.h"
#include "runtime/runtime.h"
#include "smf/smf_writer.h"

namespace mkmid::converter {
namespace {

constexpr std::int32_t kMaxDataByte = 127;  // of a MIDI data byte
constexpr std::int32_t kMaxCount = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMaxTime = std::numeric_limits<std::int32_t>::max();

// The columns of a field, as a view into the line: `width` columns from
// `column` (1 or more) on, fewer where the line ends sooner, none when it
// ends before the column. The substring rule of runtime::substringView for
// the decoder's columns, which are never below 1.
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

FieldReading fieldReading(std::string_view text) {
    return {text, fieldValue(text)};
}

// Whether the field parsed, for a report: the parser gives 0 for a text it
// does not take, so only a value of 0 needs its word.
bool parsed(const FieldReading& reading) {
    return reading.value != 0 || runtime::parseInteger(reading.text).errorPos == 0;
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

std::string_view kindText(std::string_view line) {
    return field(line, columns::kKind, columns::kKindWidth);
}

// Note on or off, control change (sustain), program change, or kNoEvent for
// any other event line.
std::uint8_t eventKind(std::string_view line) {
    std::string_view text = kindText(line);
    if (text == markers::kNote) {
        return field(line, columns::kOn, columns::kOnWidth) == markers::kOn ? smf::kind::kNoteOn
                                                                            : smf::kind::kNoteOff;
    }
    if (text == markers::kSustain) {
        return smf::kind::kControlChange;
    }
    if (text == markers::kProgram) {
        return smf::kind::kProgramChange;
    }
    return smf::kind::kNoEvent;
}

// A tempo line changes the tempo only before the first event with a time
// above 0, and only when both digits are hexadecimal and the tempo is one the
// option would accept; any other tempo line changes nothing. So the clock
// length is never divided by zero and never leaves its 16-bit range.
TempoNote readTempoLine(const Decoder& d, std::string_view line) {
    TempoNote reading;
    reading.text = field(line, columns::kTempoValue, columns::kTempoValueWidth);
    if (field(line, columns::kTempoWord, columns::kTempoWordWidth) != markers::kTempoWord) {
        reading.outcome = TempoOutcome::noTempoWord;
        return reading;
    }
    if (d.state.lastTime != 0) {
        reading.outcome = TempoOutcome::late;
        return reading;
    }
    char high = columnChar(line, columns::kTempoValue);
    char low = columnChar(line, columns::kTempoValue + 1);
    if (!isTempoDigit(high) || !isTempoDigit(low)) {
        reading.outcome = TempoOutcome::notHexDigits;
        return reading;
    }
    int tempo = 16 * hexDigitValue(high) + hexDigitValue(low);
    reading.tempo = static_cast<std::int16_t>(tempo);
    reading.outcome = ranges::kTempo.holds(tempo) ? TempoOutcome::sets : TempoOutcome::outOfRange;
    return reading;
}

// What a tempo line holds beyond what sets the tempo: its marker, a third
// digit, and where "tempo" stands when not in its columns.
void noteTempoLine(std::string_view line, TempoNote& note) {
    note.marked = field(line, columns::kTempoMarker, columns::kTempoMarkerWidth) == markers::kTempo;
    note.thirdDigit = isTempoDigit(columnChar(line, columns::kTempoValue + 2));
    if (note.thirdDigit) {
        note.written = field(line, columns::kTempoValue, 3);
    }
    std::size_t word = line.find(markers::kTempoWord);
    if (note.outcome == TempoOutcome::noTempoWord && word != std::string_view::npos) {
        note.wordColumn = word + 1;
    }
}

}  // namespace

std::int32_t listingTime(std::int64_t clocks, std::int16_t clockLength) {
    // Five-digit times, a 16-bit jitter and a clock length of at most 5000
    // stay far inside 32 bits.
    auto time = static_cast<std::int32_t>(clocks * clockLength);
    return std::max(time, 0);
}

namespace {

// The tick of a clock on the exact grid; a clock before the latest one an
// event stood at lands on the previous event's tick, and is moved.
std::int32_t gridTime(DecoderState& state, std::int64_t clocks, bool& moved) {
    clocks = std::max<std::int64_t>(clocks, 0);
    moved = clocks < state.lastClock;
    if (moved) {
        return state.lastTime;
    }
    state.lastClock = static_cast<std::int32_t>(clocks);
    return static_cast<std::int32_t>(gridTick(clocks));
}

// The time in units of 10 microseconds (ticks on the grid): never below 0,
// and never before the previous event (an earlier time becomes one unit
// after it, and is moved).
std::int32_t eventTime(Decoder& d, std::int32_t clocks, bool& moved) {
    std::int64_t jittered = std::int64_t{clocks} + jitter(d.rt, d.settings.timeJitter);
    if (d.settings.grid) {
        return gridTime(d.state, jittered, moved);
    }
    std::int32_t time = listingTime(jittered, d.settings.clockLength);
    moved = time < d.state.lastTime;
    if (moved) {
        // One unit after the previous event; at the largest time, that time.
        time = d.state.lastTime == kMaxTime ? kMaxTime : d.state.lastTime + 1;
    }
    return time;
}

// Program numbers are held to their range; an unreadable one (0) counts as
// the lowest.
std::int32_t programNumber(std::int32_t program) {
    return ranges::kProgram.clamp(program);
}

// Program numbers as the listing counts them become data bytes from 0.
std::uint8_t programByte(std::int32_t program) {
    return static_cast<std::uint8_t>(programNumber(program) - ranges::kProgram.first);
}

// Note numbers are held to their range.
std::uint8_t noteByte(std::int32_t note) {
    return static_cast<std::uint8_t>(ranges::kNote.clamp(note));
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

// The "v" stands near the start of its columns: a plain search finds it
// sooner than a call to memchr. The velocity is one digit wide, or two when
// the second column behind the "v" holds a decimal digit.
VelocityReading velocityField(std::string_view line) {
    std::string_view search = field(line, columns::kVelocitySearch, columns::kVelocitySearchWidth);
    auto at = std::find(search.begin(), search.end(), markers::kVelocity);
    if (at == search.end()) {
        return {};
    }
    std::size_t column = columns::kVelocitySearch + static_cast<std::size_t>(at - search.begin());
    std::size_t width = isDecimalDigit(columnChar(line, column + 2)) ? columns::kVelocityWidth : 1;
    return {true, fieldReading(field(line, column + 1, width))};
}

void countEventLine(DecoderState& state) {
    // Only whether there were event lines matters, so the count stops at its
    // largest value rather than wrap back to 0.
    if (state.eventLineCount < kMaxCount) {
        state.eventLineCount += 1;
    }
}

std::string_view timeColumns(std::string_view line) {
    return field(line, columns::kTime, columns::kTimeWidth);
}

// The time of an event line. Most lines share their time with the line
// before (the notes of a chord, the channels of one step), and then take
// the value read there without parsing the columns again.
FieldReading timeReading(DecoderState& state, std::string_view line) {
    std::string_view text = timeColumns(line);
    if (text.size() != columns::kTimeWidth) {
        return fieldReading(text);
    }
    static_assert(columns::kTimeWidth <= sizeof(std::uint64_t));
    std::uint64_t bytes = 0;
    std::memcpy(&bytes, text.data(), columns::kTimeWidth);
    if (state.lastTimeRead && bytes == state.lastTimeText) {
        return {text, state.lastTimeValue};
    }
    state.lastTimeText = bytes;
    state.lastTimeRead = true;
    state.lastTimeValue = fieldValue(text);
    return {text, state.lastTimeValue};
}

std::string_view channelColumns(std::string_view line) {
    return field(line, columns::kChannel, columns::kChannelWidth);
}

FieldReading programReading(std::string_view line) {
    return fieldReading(trimBlanks(field(line, columns::kProgram, columns::kProgramWidth)));
}

FieldReading noteReading(std::string_view line) {
    return fieldReading(trimBlanks(field(line, columns::kNote, columns::kNoteWidth)));
}

// The column where a text taken from the line begins; `column` for an
// empty text.
std::size_t columnOf(std::string_view line, std::string_view text, std::size_t column) {
    return text.empty() ? column : static_cast<std::size_t>(text.data() - line.data()) + 1;
}

// How many columns from `column` on hold a blank, or a decimal digit.
std::size_t blanksFrom(std::string_view line, std::size_t column) {
    std::size_t n = 0;
    while (columnChar(line, column + n) == ' ') {
        ++n;
    }
    return n;
}

std::size_t digitsFrom(std::string_view line, std::size_t column) {
    std::size_t n = 0;
    while (isDecimalDigit(columnChar(line, column + n))) {
        ++n;
    }
    return n;
}

// A number field held to its range, its text beginning in `column`; `used`
// is the value the event carries. Most fields are as written, and their note
// needs no more.
FieldNote rangeNote(const FieldReading& reading, const FieldRange& range, std::size_t column,
                    std::int32_t used) {
    FieldTaken taken = FieldTaken::asWritten;
    if (!parsed(reading)) {
        taken = FieldTaken::unreadable;
    } else if (reading.value < range.first) {
        taken = FieldTaken::belowRange;
    } else if (reading.value > range.last) {
        taken = FieldTaken::aboveRange;
    }
    return {taken, reading.text, column, used};
}

// A time holds at most five digits: digits that run on from column 41 into
// column 40 and before are not read.
FieldNote timeNote(std::string_view line, const FieldReading& reading) {
    FieldNote note = rangeNote(reading, ranges::kTime, columns::kTime, reading.value);
    if (isDecimalDigit(columnChar(line, columns::kTime - 1)) &&
        isDecimalDigit(columnChar(line, columns::kTime))) {
        std::size_t first = columns::kTime - 1;
        while (first > 1 && isDecimalDigit(columnChar(line, first - 1))) {
            --first;
        }
        note.taken = FieldTaken::extraDigits;
        note.text = field(line, first, columns::kTime + columns::kTimeWidth - first);
        note.column = first;
    }
    return note;
}

// The velocity as written: a blank right after the "v" moves its digits out
// of the columns read, and only two digits are read.
FieldNote velocityNote(std::string_view line, const VelocityReading& velocity, std::uint8_t kind,
                       std::int32_t used) {
    if (!velocity.found) {
        FieldTaken taken = kind == smf::kind::kNoteOn ? FieldTaken::missing : FieldTaken::asWritten;
        return {taken, {}, columns::kVelocitySearch, used};
    }
    const FieldReading& read = velocity.field;
    // The columns behind the "v"; none when the "v" ends the line.
    std::size_t column = columnOf(line, read.text, line.size() + 1);
    FieldNote note = rangeNote(read, ranges::kVelocity, column, used);
    std::size_t blanks = blanksFrom(line, column);
    std::size_t spaced = blanks == 0 ? 0 : blanks + digitsFrom(line, column + blanks);
    if (blanks > 0 && spaced > blanks && spaced > read.text.size()) {
        note.taken = FieldTaken::blankAfterV;
        note.text = field(line, column, spaced);
    } else if (note.taken == FieldTaken::asWritten && read.text.size() == columns::kVelocityWidth) {
        std::size_t more = digitsFrom(line, column + columns::kVelocityWidth);
        if (more > 0) {
            note.taken = FieldTaken::extraDigits;
            note.text = field(line, column, columns::kVelocityWidth + more);
        }
    }
    return note;
}

// A note line's columns 59 to 61 hold "on" or "off"; anything else is read
// as a note off.
FieldNote onOffNote(std::string_view line, std::uint8_t kind) {
    std::string_view text = field(line, columns::kOn, columns::kOnOffWidth);
    bool misread = kind == smf::kind::kNoteOff && text != markers::kOff;
    return {misread ? FieldTaken::unreadable : FieldTaken::asWritten, text, columns::kOn, 0};
}

// Column 63 of a sustain line: "p" is the pedal down, anything else up; a
// letter other than "p" is taken for a misspelt one.
FieldNote pedalNote(std::string_view line, char state, std::int32_t used) {
    bool letter = (state >= 'a' && state <= 'z') || (state >= 'A' && state <= 'Z');
    FieldTaken taken =
        letter && state != markers::kPedalDown ? FieldTaken::unreadable : FieldTaken::asWritten;
    return {taken, field(line, columns::kSustain, 1), columns::kSustain, used};
}

DataFields readDataFields(std::string_view line, std::uint8_t kind) {
    DataFields data;
    if (kind == smf::kind::kProgramChange) {
        data.number = programReading(line);
    } else if (kind == smf::kind::kControlChange) {
        data.pedalDown = columnChar(line, columns::kSustain) == markers::kPedalDown;
    } else {
        data.number = noteReading(line);
        data.velocity = velocityField(line);
    }
    return data;
}

// The fields of an event line of the given kind, its time as read.
EventFields eventFields(std::string_view line, std::uint8_t kind, const FieldReading& time) {
    return {kind, time, fieldReading(channelColumns(line)), readDataFields(line, kind)};
}

void fillDataBytes(Decoder& d, const DataFields& fields) {
    smf::ChannelEvent& event = d.state.currentEvent;
    switch (event.kind) {
        case smf::kind::kProgramChange:
            event.data1 = programByte(fields.number.value);  // data2 keeps its value
            break;
        case smf::kind::kControlChange:
            event.data1 = smf::controller::kSustainPedal;
            event.data2 = fields.pedalDown ? kPedalDownValue : 0;
            break;
        default:
            event.data1 = noteByte(fields.number.value);
            event.data2 = velocityByte(d, fields.velocity, event.kind == smf::kind::kNoteOn);
            break;
    }
}

// The steps every event takes first: it is counted, and gets its kind, time
// and channel. True when its time ran backwards and was moved.
bool startEvent(Decoder& d, std::uint8_t kind, std::int32_t clocks, std::int32_t channel) {
    countEventLine(d.state);
    smf::ChannelEvent& event = d.state.currentEvent;
    event.tag = 1;
    event.kind = kind;
    bool moved = false;
    event.time = eventTime(d, clocks, moved);
    d.state.lastTime = event.time;
    // The channel byte is kept modulo 256: an unreadable channel gives 255.
    event.channel = static_cast<std::uint8_t>(channel - 1);
    return moved;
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

// An event line of no event kind: a tempo line, or nothing.
TempoNote takeTempoLine(Decoder& d, std::string_view line) {
    countEventLine(d.state);
    TempoNote reading = readTempoLine(d, line);
    if (reading.outcome == TempoOutcome::sets) {
        d.settings.tempo = reading.tempo;
        d.settings.clockLength = clockLengthFor(reading.tempo);
    }
    return reading;
}

// What a conversion notes of a line: nothing. The decoder's steps take it
// where the check's reading takes a LineNotes, so that both run the same
// code; every noting step for it is empty.
struct NoNotes {};

void noteTempo(std::string_view, const TempoNote&, NoNotes&) {}

[[gnu::cold, gnu::noinline]] void noteTempo(std::string_view line, const TempoNote& tempo,
                                            LineNotes& notes) {
    notes = LineNotes{};
    notes.filter = LineFilter::eventLine;
    notes.tempo = tempo;
    noteTempoLine(line, notes.tempo);
    notes.kindText = kindText(line);
}

void noteStore(const Decoder&, NoNotes&) {}

void noteStore(const Decoder& d, LineNotes& notes) {
    notes.store = d.store.current;
}

// What the fields of an event line were taken as, beside the event they
// made. Every member that holds for an event line is written here, so that
// the most common line needs no cleared record first.
void noteEvent(const Decoder& d, std::string_view line, const EventFields& fields, bool moved,
               LineNotes& notes) {
    const smf::ChannelEvent& event = d.state.currentEvent;
    notes.filter = LineFilter::eventLine;
    notes.kind = event.kind;
    notes.timeMoved = moved;
    notes.seenAsWritten = false;
    notes.time = timeNote(line, fields.time);
    notes.channel = rangeNote(fields.channel, ranges::kChannel, columns::kChannel,
                              smf::playedChannel(event.channel) + 1);
    // The fields of the other kinds are empty.
    switch (event.kind) {
        case smf::kind::kProgramChange:
            notes.onOff = {};
            notes.number = rangeNote(fields.data.number, ranges::kProgram,
                                     columnOf(line, fields.data.number.text, columns::kProgram),
                                     programNumber(fields.data.number.value));
            notes.velocity = {};
            notes.pedal = {};
            break;
        case smf::kind::kControlChange:
            notes.onOff = {};
            notes.number = {};
            notes.velocity = {};
            notes.pedal = pedalNote(line, columnChar(line, columns::kSustain), event.data2);
            break;
        default:
            notes.onOff = onOffNote(line, event.kind);
            notes.number =
                rangeNote(fields.data.number, ranges::kNote,
                          columnOf(line, fields.data.number.text, columns::kNote), event.data1);
            notes.velocity = velocityNote(line, fields.data.velocity, event.kind, event.data2);
            notes.pedal = {};
            break;
    }
}

// The column where a text taken from the line begins, the text not empty.
std::size_t columnOfText(std::string_view line, std::string_view text) {
    return static_cast<std::size_t>(text.data() - line.data()) + 1;
}

// Whether a value lies in its range, 0 left out: the reader gives 0 for a
// field that does not parse as well, which only the full noting tells apart.
// One unsigned comparison: a value below the lowest wraps to above the rest.
bool aboveZeroInRange(std::int32_t value, const FieldRange& range) {
    auto lowest = static_cast<std::uint32_t>(std::max(range.first, 1));
    return static_cast<std::uint32_t>(value) - lowest <=
           static_cast<std::uint32_t>(range.last) - lowest;
}

// Whether the velocity behind the "v" was taken as written: one or two
// digits right behind it, with no third digit after two.
bool velocityAsRead(std::string_view line, const VelocityReading& velocity) {
    const FieldReading& read = velocity.field;
    if (!aboveZeroInRange(read.value, ranges::kVelocity) || !isDecimalDigit(read.text.front())) {
        return false;
    }
    return read.text.size() == 1 ||
           !isDecimalDigit(columnChar(line, columnOfText(line, read.text) + 2));
}

// Whether the data fields of a line of the given kind were taken as written.
bool dataAsRead(std::string_view line, const DataFields& data, std::uint8_t kind) {
    switch (kind) {
        case smf::kind::kProgramChange:
            return aboveZeroInRange(data.number.value, ranges::kProgram);
        case smf::kind::kControlChange: {
            char state = columnChar(line, columns::kSustain);
            bool letter = (state >= 'a' && state <= 'z') || (state >= 'A' && state <= 'Z');
            return !letter || state == markers::kPedalDown;
        }
        default:
            break;
    }
    bool onOff = kind == smf::kind::kNoteOn ||
                 field(line, columns::kOn, columns::kOnOffWidth) == markers::kOff;
    bool velocity =
        data.velocity.found ? velocityAsRead(line, data.velocity) : kind != smf::kind::kNoteOn;
    return onOff && velocity && aboveZeroInRange(data.number.value, ranges::kNote);
}

// The cheap test that nearly every line passes: every field of the event
// line taken as written, at its own time. A line that fails it may still
// have been taken as written (a field of value 0, a digit in column 40
// beside a blank in 41); noteEvent tells.
bool takenAsRead(std::string_view line, const EventFields& fields, std::uint8_t kind, bool moved) {
    bool time = aboveZeroInRange(fields.time.value, ranges::kTime) &&
                !isDecimalDigit(columnChar(line, columns::kTime - 1));
    return !moved && time && aboveZeroInRange(fields.channel.value, ranges::kChannel) &&
           dataAsRead(line, fields.data, kind);
}

// The notes of a line that passed takenAsRead: each field as written, with
// its text, column and the value the event carries, as noteEvent notes them.
// Each member is written once, in the case of its kind.
void noteAsRead(const Decoder& d, std::string_view line, const EventFields& fields,
                LineNotes& notes) {
    const smf::ChannelEvent& event = d.state.currentEvent;
    const FieldReading& number = fields.data.number;
    notes.filter = LineFilter::eventLine;
    notes.kind = event.kind;
    notes.timeMoved = false;
    notes.seenAsWritten = true;
    notes.time = {FieldTaken::asWritten, fields.time.text, columns::kTime, fields.time.value};
    // In range, the channel plays as written, and the note number is the
    // data byte.
    notes.channel = {FieldTaken::asWritten, fields.channel.text, columns::kChannel,
                     fields.channel.value};
    switch (event.kind) {
        case smf::kind::kProgramChange:
            notes.onOff = {};
            notes.number = {FieldTaken::asWritten, number.text, columnOfText(line, number.text),
                            number.value};
            notes.velocity = {};
            notes.pedal = {};
            break;
        case smf::kind::kControlChange:
            notes.onOff = {};
            notes.number = {};
            notes.velocity = {};
            notes.pedal = {FieldTaken::asWritten, field(line, columns::kSustain, 1),
                           columns::kSustain, event.data2};
            break;
        default: {
            notes.onOff = {FieldTaken::asWritten, field(line, columns::kOn, columns::kOnOffWidth),
                           columns::kOn, 0};
            notes.number = {FieldTaken::asWritten, number.text, columnOfText(line, number.text),
                            number.value};
            const FieldReading& velocity = fields.data.velocity.field;
            std::size_t column = fields.data.velocity.found ? columnOfText(line, velocity.text)
                                                            : columns::kVelocitySearch;
            notes.velocity = {FieldTaken::asWritten, velocity.text, column, event.data2};
            notes.pedal = {};
            break;
        }
    }
}

void noteLine(const Decoder&, std::string_view, const EventFields&, bool, NoNotes&) {}

// The notes of a line that failed takenAsRead, every field weighed. Few
// lines come here: kept out of line, it reads the fields again (the same
// readings, from the same columns) rather than have the common line keep
// them in memory for it.
[[gnu::cold, gnu::noinline]] void noteEveryField(const Decoder& d, std::string_view line,
                                                 bool moved, LineNotes& notes) {
    noteEvent(d, line, readEventFields(line, d.state.currentEvent.kind), moved, notes);
}

// The notes of an event line: the cheap ones for a line that passed the
// cheap test, else every field weighed.
void noteLine(const Decoder& d, std::string_view line, const EventFields& fields, bool moved,
              LineNotes& notes) {
    if (takenAsRead(line, fields, d.state.currentEvent.kind, moved)) {
        noteAsRead(d, line, fields, notes);
    } else {
        noteEveryField(d, line, moved, notes);
    }
}

// Decodes one event line: a note, sustain or program change goes to the
// event store, an early tempo line sets the tempo; `notes` hears what was
// done with the line.
template <typename Notes>
void decodeLine(Decoder& d, std::string_view line, Notes& notes) {
    std::uint8_t kind = eventKind(line);
    if (kind == smf::kind::kNoEvent) {
        noteTempo(line, takeTempoLine(d, line), notes);
        return;
    }
    EventFields fields = eventFields(line, kind, timeReading(d.state, line));
    bool moved = startEvent(d, kind, fields.time.value, fields.channel.value);
    fillDataBytes(d, fields.data);
    noteLine(d, line, fields, moved, notes);
    handOver(d);
    noteStore(d, notes);
}

void noteSkipped(std::string_view, NoNotes&) {}

// A line that is no event line: whether it is a near miss.
[[gnu::cold, gnu::noinline]] void noteSkipped(std::string_view line, LineNotes& notes) {
    notes = LineNotes{};
    notes.nearMiss = findNearMiss(line);
    notes.filter = notes.nearMiss.marker.empty() ? LineFilter::skipped : LineFilter::nearMiss;
}

// The count wraps like a 32-bit counter instead of overflowing, which keeps
// the 512-line rhythm of the progress line.
void countLine(DecoderState& state) {
    state.lineCount = static_cast<std::int32_t>(static_cast<std::uint32_t>(state.lineCount) + 1);
}

// The steps of both kinds of reading. Every call below is inlined into
// each of its two forms (bench/README.md gives the figures).
template <typename Notes>
[[gnu::flatten]] void takeLineWith(Decoder& d, std::string_view line, Notes& notes) {
    countLine(d.state);
    if (isEventLine(line)) {
        decodeLine(d, line, notes);
    } else {
        noteSkipped(line, notes);
    }
}

}  // namespace

smf::TimeUnit timeUnitOf(const ConverterSettings& settings) {
    return settings.grid ? smf::TimeUnit::ticks : smf::TimeUnit::tenMicroseconds;
}

void startListing(Decoder& d) {
    d.state = DecoderState{};
    if (d.settings.format == 0) {
        smf::selectChannel(d.rt, d.store, 1);  // every event goes to store 1
    }
}

void takeLine(Decoder& d, std::string_view line) {
    NoNotes none;
    takeLineWith(d, line, none);
}

// Kept a call in the check's read loop, which inlines everything else
// (readListingNoting).
[[gnu::noinline]] void takeLineNoting(Decoder& d, std::string_view line, LineNotes& notes) {
    takeLineWith(d, line, notes);
}

bool isEventLine(std::string_view line) {
    return columnChar(line, columns::kEventMarker) == markers::kEvent ||
           field(line, columns::kTempoMarker, columns::kTempoMarkerWidth) == markers::kTempo;
}

EventFields readEventFields(std::string_view line, std::uint8_t kind) {
    return eventFields(line, kind, fieldReading(timeColumns(line)));
}

}  // namespace mkmid::converter

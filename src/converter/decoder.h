#pragma once
// The listing line decoder: counts the listing's lines, picks out the event
// lines and turns note, sustain and program-change lines into channel events
// for the event store. Tempo lines at the head of the listing set the tempo.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "converter/settings.h"
#include "smf/event_store.h"
#include "smf/smf_writer.h"

namespace mkmid::runtime {
struct Runtime;
}

namespace mkmid::converter {

struct DecoderState {
    std::int32_t lineCount = 0;       // listing lines read so far
    std::int32_t eventLineCount = 0;  // lines that passed the filter
    std::int32_t lastTime = 0;      // time of the previous event: 10 us units, or ticks on the grid
    std::int32_t lastClock = 0;     // on the grid: the latest clock an event stood at
    std::int16_t lastChannel = -1;  // channel byte of the previous event
    // The time columns of the latest event line that held all five (their
    // bytes in one number, to compare in one step), and their value: the
    // next line with the same columns takes that value.
    std::uint64_t lastTimeText = 0;
    bool lastTimeRead = false;
    std::int32_t lastTimeValue = 0;
    smf::ChannelEvent currentEvent;  // the one record filled line after line
};

/// Everything the decoder works on; a test builds its own.
struct Decoder {
    runtime::Runtime& rt;
    smf::EventStore& store;
    ConverterSettings& settings;
    DecoderState& state;
};

/// Counts one listing line and decodes it when it is an event line.
void takeLine(Decoder& decoder, std::string_view line);

/// Whether a line is an event line: ":" in column 53 or ": fd" in columns 9
/// to 12.
bool isEventLine(std::string_view line);

// What the decoder reads from an event line, field by field, as text and
// value.

/// A field as the decoder reads it: its columns (trimmed where the decoder
/// trims them) and the value it takes from them, 0 when they do not parse.
struct FieldReading {
    std::string_view text;
    std::int32_t value = 0;
};

/// The velocity of a note line: `found` is false when columns 69 to 79 hold
/// no "v"; else `field` is the one or two columns read behind it.
struct VelocityReading {
    bool found = false;
    FieldReading field;
};

/// The data fields of a note, sustain or program-change line.
struct DataFields {
    FieldReading number;       // note: 63 to 65, program: 61 to 64, both trimmed
    VelocityReading velocity;  // note lines
    bool pedalDown = false;    // sustain lines: "p" in column 63
};

/// The fields of a note, sustain or program-change line.
struct EventFields {
    std::uint8_t kind = smf::kind::kNoEvent;
    FieldReading time;     // columns 41 to 45, in listing clocks
    FieldReading channel;  // columns 51 and 52
    DataFields data;
};

/// Reads the fields of an event line of the given kind (not kNoEvent).
EventFields readEventFields(std::string_view line, std::uint8_t kind);

// What the decoder did with a line, beside the event it made: a conversion
// has no use for it, a report on the listing is made from it alone.

/// What the filter made of a line.
enum class LineFilter : std::uint8_t {
    skipped,    // no event line, and nothing on it looks like one
    nearMiss,   // no event line, but the marker of one stands elsewhere on it
    eventLine,  // ":" in column 53 or ": fd" in columns 9 to 12
};

/// The marker of an event or tempo line away from its columns.
struct NearMiss {
    std::string_view marker;   // ":note", ":pgm ", ":sus " or ": fd"
    std::size_t column = 0;    // where it stands
    std::size_t expected = 0;  // where the filter looks for it
    std::size_t tab = 0;       // the line's first tab, which counts as one column; 0 for none
};

/// How a field of an event line was taken.
enum class FieldTaken : std::uint8_t {
    asWritten,    // as it stands
    unreadable,   // it does not parse, or holds no text the decoder knows
    belowRange,   // below its range: held to the lowest value
    aboveRange,   // above its range: held to the highest
    missing,      // a note on without a velocity
    extraDigits,  // digits beside the columns read, which are left unread
    blankAfterV,  // a blank right after the "v", then the velocity's digits
};

/// One field as taken: its text as written, the column where it begins and
/// the value the event carries (a program or channel as the listing counts
/// them, from 1).
struct FieldNote {
    FieldTaken taken = FieldTaken::asWritten;
    std::string_view text;
    std::size_t column = 0;
    std::int32_t value = 0;
};

/// What a line of no event kind does to the tempo.
enum class TempoOutcome {
    sets,          // the tempo changes to `tempo`
    noTempoWord,   // no "tempo" in columns 36 to 40: no tempo line
    late,          // after the first event with a time above 0: ignored
    notHexDigits,  // columns 14 and 15 are not both 0-9 or a-f: ignored
    outOfRange,    // `tempo` outside 10..1000: ignored
};

struct TempoNote {
    TempoOutcome outcome = TempoOutcome::noTempoWord;
    bool marked = false;         // ": fd" in columns 9 to 12
    bool thirdDigit = false;     // a hexadecimal digit in column 16 as well, left unread
    std::size_t wordColumn = 0;  // where "tempo" stands when not in 36 to 40; 0 for nowhere
    std::string_view text;       // columns 14 and 15
    std::string_view written;    // columns 14 to 16 when column 16 holds a third digit
    std::int16_t tempo = 0;      // the value of columns 14 and 15
};

/// What the decoder did with one line. `nearMiss` holds for a near miss,
/// `kindText` and `tempo` for an event line of no kind, and are left as
/// they were on any other line; every other member holds for every line.
struct LineNotes {
    LineFilter filter = LineFilter::skipped;
    NearMiss nearMiss;
    std::uint8_t kind = smf::kind::kNoEvent;  // the event made, kNoEvent for none
    std::string_view kindText;                // columns 54 to 57 of an event line of no kind
    TempoNote tempo;                          // an event line of no kind
    FieldNote time;                           // `value`: the listing clocks read
    bool timeMoved = false;                   // the time ran backwards and was moved
    FieldNote channel;                        // `value`: the channel the file plays it on
    int store = 0;                            // the store the event went to
    FieldNote onOff;                          // note lines: columns 59 to 61
    FieldNote number;                         // the note or program number
    FieldNote velocity;                       // note lines
    FieldNote pedal;                          // sustain lines: column 63
    // An event line whose every field the decoder saw taken as written, at
    // its own time, by a cheap test that nearly every such line passes; a
    // line that fails it may still be one, as its fields tell.
    bool seenAsWritten = false;
};

/// takeLine that also tells in `notes` what it did with the line, for a
/// report on the listing; the event, the store and the counts are the same.
void takeLineNoting(Decoder& decoder, std::string_view line, LineNotes& notes);

/// The start values of the decoder state before the first line of a
/// listing; in format 0 store 1 is selected, where every event goes.
void startListing(Decoder& decoder);

/// The time unit of the events that the settings make.
smf::TimeUnit timeUnitOf(const ConverterSettings& settings);

/// A time in listing clocks in units of 10 microseconds, never below 0.
std::int32_t listingTime(std::int64_t clocks, std::int16_t clockLength);

}  // namespace mkmid::converter

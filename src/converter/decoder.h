#pragma once
// The listing line decoder: counts the listing's lines, shows progress, picks
// out the event lines and turns note, sustain and program-change lines into
// channel events for the event store. Tempo lines at the head of the listing
// set the tempo.

#include <cstdint>
#include <string_view>

#include "converter/settings.h"
#include "smf/event_store.h"

namespace mkmid::runtime {
struct Runtime;
}

namespace mkmid::converter {

/// A progress line is shown after every this many lines.
inline constexpr std::int32_t kProgressInterval = 512;

struct DecoderState {
    std::int32_t lineCount = 0;       // listing lines read so far
    std::int32_t eventLineCount = 0;  // lines that passed the filter
    std::int32_t lastTime = 0;        // time of the previous event, 10 us units
    std::int16_t lastChannel = -1;    // channel byte of the previous event
    smf::ChannelEvent currentEvent;   // the one record filled line after line
};

/// Everything the decoder works on; a test builds its own.
struct Decoder {
    runtime::Runtime& rt;
    smf::EventStore& store;
    ConverterSettings& settings;
    DecoderState& state;
};

/// Counts one listing line, shows the progress line every 512 lines, and
/// decodes the line when it is an event line.
void takeLine(Decoder& decoder, std::string_view line);

/// Decodes one event line: a note, sustain or program change goes to the
/// event store, an early tempo line sets the tempo.
void decodeLine(Decoder& decoder, std::string_view line);

/// Whether a line is an event line: ":" in column 53 or ": fd" in columns 9
/// to 12.
bool isEventLine(std::string_view line);

// What the decoder reads from an event line, field by field, as text and
// value. decodeLine reads an event line's fields once and takes the event
// from them; a report of what a conversion makes of a line reads the same.

/// A field as the decoder reads it: its columns (trimmed where the decoder
/// trims them) and the value it takes from them, 0 when they do not parse.
struct FieldReading {
    std::string_view text;
    std::int32_t value = 0;
};

/// The kind columns 54 to 57, as they stand.
std::string_view kindText(std::string_view line);

/// Note on or off, control change (sustain), program change, or kNoEvent for
/// any other event line.
std::uint8_t eventKind(std::string_view line);

/// What a line of no event kind does to the tempo.
enum class TempoOutcome {
    kSets,          // the tempo changes to `tempo`
    kNoTempoWord,   // no "tempo" in columns 36 to 40: no tempo line
    kLate,          // after the first event with a time above 0: ignored
    kNotHexDigits,  // columns 14 and 15 are not both 0-9 or a-f: ignored
    kOutOfRange,    // `tempo` outside 10..1000: ignored
};

struct TempoReading {
    TempoOutcome outcome = TempoOutcome::kNoTempoWord;
    std::string_view text;  // columns 14 and 15
    std::int16_t tempo = 0;
};

/// The tempo line's outcome with the decoder in its present state.
TempoReading readTempoLine(const Decoder& decoder, std::string_view line);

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

/// Turns the fields into the current event, as decodeLine does, counts the
/// event line and hands the event to the store.
void takeEvent(Decoder& decoder, const EventFields& fields);

/// The velocity as written: its columns read and any digits behind them,
/// which the decoder leaves unread.
std::string_view writtenVelocity(std::string_view line, const VelocityReading& velocity);

/// A time in listing clocks in units of 10 microseconds, never below 0.
std::int32_t listingTime(std::int64_t clocks, std::int16_t clockLength);

}  // namespace mkmid::converter

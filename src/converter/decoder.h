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

/// The text without the blanks (code 32) at both ends; tabs stay.
std::string_view trimBlanks(std::string_view text);

/// 0..9 for "0".."9", the character code minus 87 for any other character.
int hexDigitValue(char c);

/// A random whole number in -n..n; 0 for a bound of 0, without a draw.
std::int16_t jitter(runtime::Runtime& rt, std::int16_t n);

}  // namespace mkmid::converter

#pragma once
// The decoder of the listing's full form, beside the plain decoder: with
// `--full` the read loop hands it every line first, and it takes the event
// lines of every kind of the full form (note, pgm and sus among them, read
// with ten-digit times and three-digit velocities) into the full store. A
// line it does not take (a tempo line, a line that is no event line) goes
// on to the plain decoder.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "converter/decoder.h"
#include "converter/settings.h"
#include "smf/full_store.h"
#include "smf/musical_time.h"

namespace mkmid::runtime {
struct Runtime;
}

namespace mkmid::converter {

/// What a `more` line continues: nothing, the bytes of a meta line, the
/// bytes of a sysx line that has not yet ended in f7, or the text of a text
/// line.
enum class OpenEvent : std::uint8_t { none, bytes, sysex, text };

struct FullDecoderState {
    std::int64_t lastClock = 0;  // the latest clock an event stood at
    OpenEvent open = OpenEvent::none;
    // The time columns of the last line whose time was read as written, and
    // its value: most lines share their time with the line before.
    bool timeKept = false;
    std::uint64_t timeHead = 0;  // columns 36 to 43
    std::uint16_t timeTail = 0;  // columns 44 and 45
    std::int64_t timeValue = 0;
};

/// Everything the full decoder works on. `state` is the plain decoder's, so
/// that both count the same lines and a tempo line sees the same times.
struct FullDecoder {
    runtime::Runtime& rt;
    smf::FullStore& store;
    ConverterSettings& settings;
    DecoderState& state;
    FullDecoderState& full;
};

/// One report on a full-form line: its column and text.
struct FullReport {
    std::size_t column = 0;
    std::string text;
};

/// What the full decoder did with a line, for the check and the picture.
struct FullLineNotes {
    bool taken = false;         // a full-form line, taken here
    LineNotes plain;            // a note, pgm or sus line as the plain decoder notes one
    std::int64_t clocks = -1;   // the event's clock; -1 for none
    std::int64_t written = -1;  // a time that ran backwards, as written; -1 for none
    std::vector<FullReport> reports;
    bool meter = false;  // a time signature was taken
    smf::Meter meterValue;
    std::int32_t microsPerQuarter = 0;  // a tempo of the first track was taken; 0 for none
    std::int32_t trackTempo = 0;        // a tempo of another track (format 1), which plays too
    bool key = false;                   // a key signature was taken
    std::int32_t sharps = 0;            // its sharps; below 0, flats
    // A control change or pitch bend taken (the picture's curves), with
    // `plain`'s channel and time: its controller, or kBendNoted for a bend.
    int controller = kNoController;
    int controlValue = 0;  // 0..127; a bend -8192..8191
    // A key or channel pressure taken, with `plain`'s channel and time: its
    // status kind (0 for none), its key (key pressure) and its value.
    std::uint8_t pressure = 0;
    int pressureKey = 0;
    int pressureValue = 0;
    // A text, sysex or other meta event taken (not a tempo, meter or key):
    // its status (smf::status::kMeta, kSysex or kSysexEnd; 0 for none), its
    // meta type, the track it goes to and its bytes (a sysex's with its
    // first byte). On a more line taken: `continued`, and the bytes it adds.
    std::uint8_t dataStatus = 0;
    std::uint8_t metaType = 0;
    int dataTrack = 0;
    std::string data;
    bool continued = false;
    static constexpr int kNoController = -1;
    static constexpr int kBendNoted = 128;
};

/// Whether the line is an event line of a kind only the full form has
/// (not note, pgm or sus): what the plain form reads as no event.
bool isFullOnlyLine(std::string_view line);

/// The start values before the first line of a listing.
void startFullListing(FullDecoder& decoder);

/// Takes a full-form event line into the full store and counts it; false,
/// with nothing done, for any other line. `notes`, when given, hears what
/// was done with it.
bool takeFullLine(FullDecoder& decoder, std::string_view line, FullLineNotes* notes);

}  // namespace mkmid::converter

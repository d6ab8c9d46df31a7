#pragma once
// The converter's settings: taken once from the command line, afterwards
// changed only by a tempo line at the head of the listing.

#include <cstdint>
#include <string>

#include "converter/listing_format.h"
#include "runtime/text_file.h"

namespace mkmid::converter {

inline constexpr std::int16_t kDefaultFormat = 1;
inline constexpr std::int16_t kDefaultTempo = 120;

struct ConverterSettings {
    std::int16_t format = kDefaultFormat;
    std::int16_t tempo = kDefaultTempo;  // quarter notes per minute
    std::int16_t velocityJitter = 0;     // note-on velocities move by up to +/- this
    std::int16_t timeJitter = 0;         // event times move by up to +/- this many clocks
    std::int16_t clockLength = clockLengthFor(kDefaultTempo);
    bool grid = false;          // event times on the exact grid: stored as ticks
    bool full = false;          // the listing's full form: every event kind, exact ticks
    bool strict = false;        // no file when the check of the listing reports anything
    std::string outputName;     // parameter 2
    runtime::TextFile listing;  // parameter 1, open for reading
};

/// The raw value texts of the options T, F, V and E; empty when not given.
struct OptionTexts {
    std::string tempo;
    std::string format;
    std::string velocityJitter;
    std::string timeJitter;
};

}  // namespace mkmid::converter

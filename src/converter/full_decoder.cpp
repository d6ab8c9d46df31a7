#include "converter/full_decoder.h"

#include <algorithm>
#include <array>
#include <limits>

#include "converter/listing_format.h"
#include "runtime/number.h"
#include "runtime/random.h"
#include "runtime/runtime.h"
#include "smf/smf_format.h"

namespace mkmid::converter {
namespace {

namespace fc = full::columns;
namespace fm = full::markers;
namespace fr = full::ranges;

constexpr std::int32_t kMaxCount = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kBendCentre = 8192;

enum class Kind : std::uint8_t {
    note,
    keyPressure,
    control,
    program,
    channelPressure,
    bend,
    sustain,
    sysex,
    more,
    tempo,
    meter,
    key,
    text,
    meta,
    end,
    head,
    unknown,
};

struct KindWord {
    std::string_view word;
    Kind kind;
};

constexpr std::array<KindWord, 23> kKinds{{
    {markers::kNote, Kind::note},
    {fm::kKeyPressure, Kind::keyPressure},
    {fm::kControl, Kind::control},
    {markers::kProgram, Kind::program},
    {fm::kChannelPressure, Kind::channelPressure},
    {fm::kBend, Kind::bend},
    {markers::kSustain, Kind::sustain},
    {fm::kSysex, Kind::sysex},
    {fm::kMore, Kind::more},
    {fm::kTempo, Kind::tempo},
    {fm::kMeter, Kind::meter},
    {fm::kKey, Kind::key},
    {fm::kText, Kind::text},
    {fm::kCopyright, Kind::text},
    {fm::kLyric, Kind::text},
    {fm::kMarker, Kind::text},
    {fm::kCue, Kind::text},
    {fm::kTrackName, Kind::text},
    {fm::kInstrument, Kind::text},
    {fm::kMeta, Kind::meta},
    {fm::kEnd, Kind::end},
    {fm::kHead, Kind::head},
    {"", Kind::unknown},
}};

// The columns of a field: `width` from `column` (1 or more), fewer where the
// line ends sooner, none beyond it.
std::string_view cols(std::string_view line, std::size_t column, std::size_t width) {
    if (column > line.size()) {
        return {};
    }
    return line.substr(column - 1, width);
}

char at(std::string_view line, std::size_t column) {
    return column > line.size() || column == 0 ? '\0' : line[column - 1];
}

std::string_view trimmed(std::string_view text) {
    std::size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The kind word; a word of three letters that ends the line ("end", "cue",
// "ctl" once an editor took the blanks at the line's end) counts with its
// blank.
Kind kindOf(std::string_view line) {
    std::string_view word = cols(line, columns::kKind, columns::kKindWidth);
    bool cut = word.size() == columns::kKindWidth - 1 && line.size() == columns::kKind + 2;
    for (const KindWord& k : kKinds) {
        if (k.word == word || (cut && k.word.back() == ' ' && k.word.starts_with(word))) {
            return k.kind;
        }
    }
    return Kind::unknown;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// A whole number with an optional sign; false when the text is no number or
// has more than 12 digits.
bool parseNumber(std::string_view text, std::int64_t& value) {
    bool negative = !text.empty() && text[0] == '-';
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
        text.remove_prefix(1);
    }
    if (text.empty() || text.size() > 12) {
        return false;
    }
    value = 0;
    for (char c : text) {
        if (!isDigit(c)) {
            return false;
        }
        value = value * 10 + (c - '0');
    }
    value = negative ? -value : value;
    return true;
}

// The reports go to the notes only when there are notes: a conversion
// makes no text.
struct Reporter {
    FullLineNotes* notes;
    bool any() const { return notes != nullptr; }
    void add(std::size_t column, std::string text) const {
        if (notes != nullptr) {
            notes->reports.push_back({column, std::move(text)});
        }
    }
    void field(std::size_t column, std::string_view name, std::string_view written,
               std::string_view what) const {
        if (notes != nullptr) {
            add(column,
                std::string(name) + " \"" + std::string(written) + "\" " + std::string(what));
        }
    }
};

std::string rangeOf(std::int64_t first, std::int64_t last) {
    return std::to_string(first) + ".." + std::to_string(last);
}

// A number field held to its range, reported where it does not parse (then
// `fallback`) or lies outside.
std::int64_t numberField(std::string_view line, std::size_t column, std::size_t width,
                         std::string_view name, std::int64_t first, std::int64_t last,
                         std::int64_t fallback, const Reporter& r) {
    std::string_view written = cols(line, column, width);
    std::string_view text = trimmed(written);
    std::int64_t value = 0;
    if (!parseNumber(text, value)) {
        r.field(column, name, written, "does not parse: read as " + std::to_string(fallback));
        return fallback;
    }
    if (value < first || value > last) {
        std::int64_t held = std::clamp(value, first, last);
        r.field(column, name, written,
                "is outside " + rangeOf(first, last) + ": read as " + std::to_string(held));
        return held;
    }
    return value;
}

std::int64_t rangedField(std::string_view line, std::size_t column, std::size_t width,
                         std::string_view name, const FieldRange& range, std::int64_t fallback,
                         const Reporter& r) {
    return numberField(line, column, width, name, range.first, range.last, fallback, r);
}

// The value behind the "v" (searched in columns 69 to 79 as on a plain
// line): up to three digits. -1 when there is no "v".
std::int64_t valueField(std::string_view line, std::string_view name, const FieldRange& range,
                        const Reporter& r) {
    std::string_view search = cols(line, columns::kVelocitySearch, columns::kVelocitySearchWidth);
    std::size_t v = search.find(markers::kVelocity);
    if (v == std::string_view::npos) {
        return -1;
    }
    std::size_t column = columns::kVelocitySearch + v + 1;
    std::size_t width = 0;
    while (width < fc::kValueWidth && isDigit(at(line, column + width))) {
        ++width;
    }
    if (width == 0) {
        r.field(column, name, cols(line, column, fc::kValueWidth), "does not parse: read as 0");
        return 0;
    }
    if (isDigit(at(line, column + width))) {
        r.field(column, name, cols(line, column, width + 1),
                "has more than three digits: the fourth is not read");
    }
    return rangedField(line, column, width, name, range, 0, r);
}

int hexValue(char c) {
    return runtime::hexDigit(c);
}

// Hex bytes from `column`, one blank between, up to 16, ending at the first
// blank pair; false (reported) for a pair that is not two hex digits.
bool hexBytes(std::string_view line, std::size_t column, std::string& out, const Reporter& r) {
    for (std::size_t i = 0; i < fc::kBytesPerLine; ++i) {
        std::size_t c = column + i * fc::kByteStep;
        char high = at(line, c);
        char low = at(line, c + 1);
        if (high == '\0' || high == ' ') {
            return true;
        }
        if (hexValue(high) < 0 || hexValue(low) < 0 ||
            (at(line, c + 2) != ' ' && at(line, c + 2) != '\0')) {
            r.field(c, "byte", cols(line, c, 3), "is not two hex digits: line skipped");
            return false;
        }
        out += static_cast<char>(hexValue(high) * 16 + hexValue(low));
    }
    return true;
}

// A text in double quotes from `column`, with \" \\ and \xNN; false
// (reported) without its closing quote or with a bad escape.
bool quotedText(std::string_view line, std::size_t column, std::string& out, const Reporter& r) {
    if (at(line, column) != fm::kQuote) {
        r.field(column, "text", cols(line, column, 1), "does not start with '\"': line skipped");
        return false;
    }
    for (std::size_t c = column + 1; c <= line.size(); ++c) {
        char ch = at(line, c);
        if (ch == fm::kQuote) {
            return true;
        }
        if (ch != fm::kEscape) {
            out += ch;
            continue;
        }
        char next = at(line, c + 1);
        if (next == fm::kQuote || next == fm::kEscape) {
            out += next;
            c += 1;
        } else if (next == 'x' && hexValue(at(line, c + 2)) >= 0 &&
                   hexValue(at(line, c + 3)) >= 0) {
            out += static_cast<char>(hexValue(at(line, c + 2)) * 16 + hexValue(at(line, c + 3)));
            c += 3;
        } else {
            r.field(c, "escape", cols(line, c, 2), "is not \\\", \\\\ or \\xNN: line skipped");
            return false;
        }
    }
    r.add(column, "text has no closing '\"': line skipped");
    return false;
}

std::uint8_t textType(std::string_view line) {
    std::string_view word = cols(line, columns::kKind, columns::kKindWidth);
    for (std::uint8_t type = 1; type <= 7; ++type) {
        if (full::textKindWord(type) == word) {
            return type;
        }
    }
    return full::metaType::kText;
}

void countLine(DecoderState& state) {
    state.lineCount = static_cast<std::int32_t>(static_cast<std::uint32_t>(state.lineCount) + 1);
    if (state.eventLineCount < kMaxCount) {
        state.eventLineCount += 1;
    }
}

// The line's clock: ten digits in columns 36 to 45, jittered, never before
// the previous event's.
std::int64_t lineClock(FullDecoder& d, std::string_view line, const Reporter& r) {
    std::int64_t clock =
        numberField(line, fc::kTime, fc::kTimeWidth, "time", 0, fr::kLastTime, 0, r);
    if (d.settings.timeJitter != 0) {
        clock += runtime::randomScaled(d.rt.random, d.settings.timeJitter);
        clock = std::max<std::int64_t>(clock, 0);
    }
    if (clock < d.full.lastClock) {
        r.add(fc::kTime, "time runs backwards: moved to the previous event's clock " +
                             std::to_string(d.full.lastClock));
        clock = d.full.lastClock;
    }
    d.full.lastClock = clock;
    d.state.lastTime = static_cast<std::int32_t>(std::min<std::int64_t>(clock, kMaxCount));
    return clock;
}

// The channel of a channel event, 1..16 (1 for a bad one, reported).
int channelOf(std::string_view line, const Reporter& r) {
    return static_cast<int>(rangedField(line, columns::kChannel, columns::kChannelWidth, "channel",
                                        ranges::kChannel, 1, r));
}

// The track of a meta or sysex event: blank for the conductor track, else
// its channel's.
int dataTrackOf(std::string_view line, const Reporter& r) {
    if (trimmed(cols(line, columns::kChannel, columns::kChannelWidth)).empty()) {
        return smf::kConductorTrack;
    }
    return channelOf(line, r);
}

struct Placed {
    std::int64_t clock;
    int track;
};

int trackFor(const FullDecoder& d, int track) {
    return d.settings.format == 0 ? smf::kConductorTrack : track;
}

void noteChannel(FullLineNotes* n, std::uint8_t kind, std::int64_t clock, int channel, int track) {
    if (n == nullptr) {
        return;
    }
    n->plain.kind = kind;
    n->plain.time.value = static_cast<std::int32_t>(std::min<std::int64_t>(clock, kMaxCount));
    n->plain.channel.value = channel;
    n->plain.store = track == 0 ? 1 : track;
}

void channelEvent(FullDecoder& d, std::int64_t clock, int channel, std::uint8_t status,
                  std::int64_t data1, std::int64_t data2) {
    smf::addChannelEvent(d.store, trackFor(d, channel), clock,
                         static_cast<std::uint8_t>(status | (channel - 1)),
                         static_cast<std::uint8_t>(data1), static_cast<std::uint8_t>(data2));
}

// A note on's velocity with the jitter, held to 1..127; 0 stays 0.
std::int64_t jitteredVelocity(FullDecoder& d, std::int64_t velocity) {
    if (d.settings.velocityJitter == 0 || velocity <= 0) {
        return velocity;
    }
    std::int64_t moved = velocity + runtime::randomScaled(d.rt.random, d.settings.velocityJitter);
    return std::clamp<std::int64_t>(moved, 1, 127);
}

void takeNote(FullDecoder& d, std::string_view line, std::int64_t clock, const Reporter& r) {
    int channel = channelOf(line, r);
    std::string_view onOff = cols(line, fc::kOnOff, fc::kOnOffWidth);
    bool on = cols(line, columns::kOn, columns::kOnWidth) == markers::kOn;
    if (!on && onOff != markers::kOff) {
        r.field(fc::kOnOff, "on/off", onOff, "is neither \"on\" nor \"off\": read as a note off");
    }
    std::int64_t note =
        rangedField(line, fc::kNumber, fc::kNumberWidth, "note", ranges::kNote, 0, r);
    std::int64_t velocity = valueField(line, "velocity", fr::kVelocity, r);
    if (velocity < 0) {
        if (on) {
            r.add(columns::kVelocitySearch,
                  "note on without a velocity (no \"v\" in columns 69 to 79): velocity 0");
        }
        velocity = 0;
    }
    if (on) {
        velocity = jitteredVelocity(d, velocity);
    }
    channelEvent(d, clock, channel, on ? smf::status::kNoteOn : smf::status::kNoteOff, note,
                 velocity);
    if (r.any()) {
        noteChannel(r.notes, on ? smf::kind::kNoteOn : smf::kind::kNoteOff, clock, channel,
                    trackFor(d, channel));
        r.notes->plain.number = {
            FieldTaken::asWritten, {}, fc::kNumber, static_cast<std::int32_t>(note)};
        r.notes->plain.velocity = {
            FieldTaken::asWritten, {}, fc::kValue, static_cast<std::int32_t>(velocity)};
    }
}

void takeNumberAndValue(FullDecoder& d, std::string_view line, std::int64_t clock,
                        std::uint8_t status, std::string_view numberName,
                        std::string_view valueName, const Reporter& r) {
    int channel = channelOf(line, r);
    std::int64_t number =
        rangedField(line, fc::kNumber, fc::kNumberWidth, numberName, fr::kController, 0, r);
    std::int64_t value = valueField(line, valueName, fr::kValue, r);
    if (value < 0) {
        r.add(columns::kVelocitySearch,
              std::string(valueName) + ": no \"v\" in columns 69 to 79: read as 0");
        value = 0;
    }
    channelEvent(d, clock, channel, status, number, value);
}

void takeProgram(FullDecoder& d, std::string_view line, std::int64_t clock, const Reporter& r) {
    int channel = channelOf(line, r);
    std::int64_t program = rangedField(line, columns::kProgram, columns::kProgramWidth, "program",
                                       ranges::kProgram, 1, r);
    channelEvent(d, clock, channel, smf::status::kProgramChange, program - 1, 0);
    noteChannel(r.notes, smf::kind::kProgramChange, clock, channel, trackFor(d, channel));
    if (r.any()) {
        r.notes->plain.number.value = static_cast<std::int32_t>(program);
    }
}

void takeChannelPressure(FullDecoder& d, std::string_view line, std::int64_t clock,
                         const Reporter& r) {
    int channel = channelOf(line, r);
    std::int64_t value = valueField(line, "pressure", fr::kValue, r);
    if (value < 0) {
        r.add(columns::kVelocitySearch, "pressure: no \"v\" in columns 69 to 79: read as 0");
        value = 0;
    }
    channelEvent(d, clock, channel, smf::status::kChannelPressure, value, 0);
}

void takeBend(FullDecoder& d, std::string_view line, std::int64_t clock, const Reporter& r) {
    int channel = channelOf(line, r);
    std::int64_t bend =
        rangedField(line, fc::kBend, fc::kBendWidth, "bend", fr::kBend, 0, r) + kBendCentre;
    channelEvent(d, clock, channel, smf::status::kPitchBend, bend & 0x7F, bend >> 7);
}

void takeSustain(FullDecoder& d, std::string_view line, std::int64_t clock, const Reporter& r) {
    int channel = channelOf(line, r);
    bool down = at(line, columns::kSustain) == markers::kPedalDown;
    std::uint8_t value = down ? kPedalDownValue : 0;
    channelEvent(d, clock, channel, smf::status::kControlChange, smf::controller::kSustainPedal,
                 value);
    noteChannel(r.notes, smf::kind::kControlChange, clock, channel, trackFor(d, channel));
    if (r.any()) {
        r.notes->plain.pedal = {FieldTaken::asWritten, {}, columns::kSustain, value};
    }
}

void dataEvent(FullDecoder& d, std::string_view line, std::int64_t clock, std::uint8_t status,
               std::uint8_t type, std::string_view bytes, OpenEvent open, const Reporter& r) {
    smf::addDataEvent(d.store, trackFor(d, dataTrackOf(line, r)), clock, status, type, bytes);
    d.full.open = open;
}

void takeSysex(FullDecoder& d, std::string_view line, std::int64_t clock, const Reporter& r) {
    std::string bytes;
    if (!hexBytes(line, fc::kBytes, bytes, r)) {
        return;
    }
    auto first = bytes.empty() ? 0 : static_cast<std::uint8_t>(bytes[0]);
    if (first != smf::status::kSysex && first != smf::status::kSysexEnd) {
        r.add(fc::kBytes, "a sysx line starts with f0 or f7: line skipped");
        return;
    }
    dataEvent(d, line, clock, first, 0, std::string_view(bytes).substr(1), OpenEvent::bytes, r);
}

void takeMeta(FullDecoder& d, std::string_view line, std::int64_t clock, const Reporter& r) {
    std::string type;
    std::string data;
    if (!hexBytes(cols(line, 1, fc::kMetaType + 1), fc::kMetaType, type, r) || type.size() != 1 ||
        !hexBytes(line, fc::kMetaData, data, r)) {
        if (type.size() != 1) {
            r.add(fc::kMetaType,
                  "a meta line has its type in hex in columns 59 and 60: line skipped");
        }
        return;
    }
    auto t = static_cast<std::uint8_t>(type[0]);
    // An end of track amid a track would end it there; a type above 7f is
    // no meta event's.
    if (t == full::metaType::kEndOfTrack) {
        r.field(fc::kMetaType, "meta type", cols(line, fc::kMetaType, 2),
                "is an end of track, which an end line gives: line skipped");
        return;
    }
    if (t >= 0x80) {
        r.field(fc::kMetaType, "meta type", cols(line, fc::kMetaType, 2),
                "is above 7f: line skipped");
        return;
    }
    dataEvent(d, line, clock, smf::status::kMeta, t, data, OpenEvent::bytes, r);
}

void takeTempo(FullDecoder& d, std::string_view line, std::int64_t clock, const Reporter& r) {
    std::int64_t micros =
        rangedField(line, fc::kTempo, fc::kTempoWidth, "tempo", fr::kTempo, 500000, r);
    std::string data{static_cast<char>(micros >> 16), static_cast<char>(micros >> 8),
                     static_cast<char>(micros)};
    dataEvent(d, line, clock, smf::status::kMeta, full::metaType::kTempo, data, OpenEvent::none, r);
}

void takeMeter(FullDecoder& d, std::string_view line, std::int64_t clock, const Reporter& r) {
    std::int64_t num =
        rangedField(line, fc::kNumerator, fc::kNumeratorWidth, "numerator", fr::kNumerator, 4, r);
    if (at(line, fc::kSlash) != fm::kSlash) {
        r.field(fc::kSlash, "meter", cols(line, fc::kSlash, 1),
                "has no '/' in column 62: line skipped");
        return;
    }
    std::string_view denText = cols(line, fc::kDenominator, fc::kDenominatorWidth);
    std::int64_t den = rangedField(line, fc::kDenominator, fc::kDenominatorWidth, "denominator",
                                   fr::kDenominator, 4, r);
    int power = 0;
    while ((std::int64_t{1} << power) < den) {
        ++power;
    }
    if ((std::int64_t{1} << power) != den) {
        r.field(fc::kDenominator, "denominator", denText, "is not a power of two: line skipped");
        return;
    }
    auto optional = [&](std::size_t column, std::size_t width, std::string_view name,
                        const FieldRange& range, std::int64_t fallback) {
        if (trimmed(cols(line, column, width)).empty()) {
            return fallback;
        }
        return rangedField(line, column, width, name, range, fallback, r);
    };
    std::int64_t click = optional(fc::kClick, fc::kClickWidth, "clocks per click", fr::kClick, 24);
    std::int64_t thirtySeconds = optional(fc::kThirtySeconds, fc::kThirtySecondsWidth,
                                          "32nds per quarter", fr::kThirtySeconds, 8);
    std::string data{static_cast<char>(num), static_cast<char>(power), static_cast<char>(click),
                     static_cast<char>(thirtySeconds)};
    dataEvent(d, line, clock, smf::status::kMeta, full::metaType::kMeter, data, OpenEvent::none, r);
    if (r.any()) {
        r.notes->meter = true;
        r.notes->meterValue = {static_cast<std::int32_t>(num), static_cast<std::int32_t>(den)};
    }
}

void takeKey(FullDecoder& d, std::string_view line, std::int64_t clock, const Reporter& r) {
    std::int64_t sharps =
        rangedField(line, fc::kSharps, fc::kSharpsWidth, "sharps or flats", fr::kSharps, 0, r);
    std::string_view mode = cols(line, fc::kMode, fc::kModeWidth);
    if (mode != fm::kMajor && mode != fm::kMinor) {
        r.field(fc::kMode, "mode", mode, "is neither \"major\" nor \"minor\": line skipped");
        return;
    }
    std::string data{static_cast<char>(sharps), static_cast<char>(mode == fm::kMinor ? 1 : 0)};
    dataEvent(d, line, clock, smf::status::kMeta, full::metaType::kKey, data, OpenEvent::none, r);
}

void takeText(FullDecoder& d, std::string_view line, std::int64_t clock, const Reporter& r) {
    std::string text;
    if (!quotedText(line, fc::kText, text, r)) {
        return;
    }
    dataEvent(d, line, clock, smf::status::kMeta, textType(line), text, OpenEvent::text, r);
}

void takeMore(FullDecoder& d, std::string_view line, const Reporter& r) {
    std::string bytes;
    bool read = d.full.open == OpenEvent::text ? quotedText(line, fc::kText, bytes, r)
                                               : hexBytes(line, fc::kBytes, bytes, r);
    if (d.full.open == OpenEvent::none) {
        r.add(columns::kKind,
              "a more line follows only a sysx, meta, text or more line: line skipped");
        return;
    }
    if (!read || !smf::continueDataEvent(d.store, bytes)) {
        d.full.open = OpenEvent::none;  // what follows a skipped piece would join the wrong place
    }
}

void takeEnd(FullDecoder& d, std::string_view line, std::int64_t clock, const Reporter& r) {
    smf::endTrackAt(d.store, trackFor(d, dataTrackOf(line, r)), clock);
}

void takeHead(FullDecoder& d, std::string_view line, const Reporter& r) {
    if (cols(line, fc::kHeadWord, fc::kHeadWordWidth) != fm::kDivision) {
        r.field(fc::kHeadWord, "head", cols(line, fc::kHeadWord, fc::kHeadWordWidth),
                "is not \"division\": line skipped");
        return;
    }
    d.store.division =
        static_cast<std::int32_t>(rangedField(line, fc::kDivision, fc::kDivisionWidth, "division",
                                              fr::kDivision, full::kDefaultDivision, r));
}

void takeEvent(FullDecoder& d, Kind kind, std::string_view line, const Reporter& r) {
    std::int64_t clock = lineClock(d, line, r);
    if (r.any()) {
        r.notes->clocks = clock;
    }
    switch (kind) {
        case Kind::note:
            return takeNote(d, line, clock, r);
        case Kind::keyPressure:
            return takeNumberAndValue(d, line, clock, smf::status::kKeyPressure, "note", "pressure",
                                      r);
        case Kind::control:
            return takeNumberAndValue(d, line, clock, smf::status::kControlChange, "controller",
                                      "value", r);
        case Kind::program:
            return takeProgram(d, line, clock, r);
        case Kind::channelPressure:
            return takeChannelPressure(d, line, clock, r);
        case Kind::bend:
            return takeBend(d, line, clock, r);
        case Kind::sustain:
            return takeSustain(d, line, clock, r);
        case Kind::sysex:
            return takeSysex(d, line, clock, r);
        case Kind::tempo:
            return takeTempo(d, line, clock, r);
        case Kind::meter:
            return takeMeter(d, line, clock, r);
        case Kind::key:
            return takeKey(d, line, clock, r);
        case Kind::text:
            return takeText(d, line, clock, r);
        case Kind::meta:
            return takeMeta(d, line, clock, r);
        default:
            return takeEnd(d, line, clock, r);
    }
}

}  // namespace

bool isFullOnlyLine(std::string_view line) {
    if (at(line, columns::kEventMarker) != markers::kEvent) {
        return false;
    }
    Kind kind = kindOf(line);
    return kind != Kind::unknown && kind != Kind::note && kind != Kind::program &&
           kind != Kind::sustain;
}

void startFullListing(FullDecoder& d) {
    d.state = DecoderState{};
    d.full = FullDecoderState{};
    d.store = smf::FullStore{};
}

bool takeFullLine(FullDecoder& d, std::string_view line, FullLineNotes* notes) {
    if (at(line, columns::kEventMarker) != markers::kEvent ||
        cols(line, columns::kTempoMarker, columns::kTempoMarkerWidth) == markers::kTempo) {
        return false;  // no event line, or a tempo line: the plain decoder's
    }
    if (notes != nullptr) {
        *notes = FullLineNotes{};
        notes->taken = true;
        notes->plain.filter = LineFilter::eventLine;
    }
    Reporter r{notes};
    countLine(d.state);
    Kind kind = kindOf(line);
    if (kind == Kind::more) {
        takeMore(d, line, r);
        return true;
    }
    d.full.open = OpenEvent::none;
    if (kind == Kind::head) {
        takeHead(d, line, r);
    } else if (kind == Kind::unknown) {
        r.field(columns::kKind, "kind", cols(line, columns::kKind, columns::kKindWidth),
                "is no kind of the listing: line skipped");
    } else {
        takeEvent(d, kind, line, r);
    }
    return true;
}

}  // namespace mkmid::converter

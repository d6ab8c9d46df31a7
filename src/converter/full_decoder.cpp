/*
 * Turns lines of the full listing form into events of a MIDI event store. takeFullLine decides
 * whether a line belongs to this form, finds its kind, works out its clock and passes it to the
 * reader of that kind, which takes fields from fixed columns and adds the event. Fields that do
 * not parse or lie outside their range are replaced or held, or the line is skipped, and a
 * Reporter records this when notes are wanted. Between lines the decoder keeps the latest clock,
 * the last time columns and the data event a more line may continue, so startFullListing comes
 * first and lines follow in listing order.
 */
#include "converter/full_decoder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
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

// Serves two limits: the event line counter stops here, and a 64-bit clock is held to it before it
// is narrowed to 32 bits.
constexpr std::int32_t kMaxCount = std::numeric_limits<std::int32_t>::max();
// The listing writes a bend as a signed distance from rest, while MIDI sends 14 bits without a
// sign. Adding 8192 turns a bend of 0 into the middle value.
constexpr std::int32_t kBendCentre = 8192;

// What a line asks for, which can be less exact than its word: seven different words give `text`,
// and textType later tells them apart. `more`, `head` and `unknown` are dealt with in
// takeFullLine, before a clock is read.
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

// The last entry stands for no word at all, and kindOf stops its search before it. A new word
// therefore goes above it, with the array's size raised by one; put below it, the new word would
// not be found.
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
    // Without this test the width below would wrap: for a line of 50 characters and column 52, 50
    // - 52 + 1 is a huge unsigned number, and the view would lie beyond the text.
    if (column > line.size()) {
        return {};
    }
    // A line of 60 characters asked for three columns from 59 gives min(3, 2), so two characters.
    // Callers that need the full width check the size themselves.
    return {line.data() + column - 1, std::min(width, line.size() - column + 1)};
}

// The character in a column (1 or more); 0 beyond the line's end.
char at(std::string_view line, std::size_t column) {
    return column > line.size() ? '\0' : line[column - 1];
}

// Takes away blanks only; a tab counts as text and stays.
std::string_view trimmed(std::string_view text) {
    std::size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// A kind word as one number, its four letters its four bytes, so that
// finding a line's kind compares numbers; a word cut short by the line's
// end ("end", "cue", "ctl" once an editor took the blanks at the end)
// counts with its blank.
// The first letter is the lowest byte, as a four-byte load of the word
// gives it on a little-endian machine.
static_assert(std::endian::native == std::endian::little);
// Goes from the last letter to the first, so that the first ends up in the lowest byte. "end"
// lacks its fourth letter, gets a blank (20) for it and becomes 0x20646e65, the same number as
// "end " loaded from a line.
constexpr std::uint32_t wordCode(std::string_view word) {
    std::uint32_t code = 0;
    for (std::size_t i = columns::kKindWidth; i-- > 0;) {
        code = code << 8 | static_cast<unsigned char>(i < word.size() ? word[i] : ' ');
    }
    return code;
}

// A word shorter than four letters goes through wordCode, since a four-byte copy would read beyond
// the line's end.
std::uint32_t loadedCode(std::string_view word) {
    if (word.size() < columns::kKindWidth) {
        return wordCode(word);
    }
    std::uint32_t code = 0;
    std::memcpy(&code, word.data(), sizeof code);
    return code;
}

// Worked out at compile time and in the order of kKinds, so that an index found here is also the
// index of the kind there.
constexpr auto kKindCodes = [] {
    std::array<std::uint32_t, kKinds.size()> codes{};
    for (std::size_t i = 0; i < kKinds.size(); ++i) {
        codes[i] = wordCode(kKinds[i].word);
    }
    return codes;
}();

Kind kindOf(std::string_view line) {
    std::string_view word = cols(line, columns::kKind, columns::kKindWidth);
    // One missing column is accepted as a blank lost at the line's end, two are not: "end" goes on
    // to the search, "en" is unknown.
    if (word.size() + 1 < columns::kKindWidth) {
        return Kind::unknown;
    }
    std::uint32_t code = loadedCode(word);
    for (std::size_t i = 0; i + 1 < kKinds.size(); ++i) {
        if (kKindCodes[i] == code) {
            return kKinds[i].kind;
        }
    }
    return Kind::unknown;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// The whole number in a field: blanks, an optional sign, at most 12
// digits, blanks; false for any other text, and for blanks alone.
[[gnu::noinline]] bool scanSignedNumber(std::string_view field, std::int64_t& value) {
    constexpr std::size_t kMaxDigits = 12;
    const char* c = field.data();
    const char* end = c + field.size();
    while (c < end && *c == ' ') {
        ++c;
    }
    // The sign has to touch the digits. In "- 5" no digit follows the sign directly, so the count
    // stays 0 and the field is refused.
    bool negative = c < end && *c == '-';
    if (c < end && (*c == '-' || *c == '+')) {
        ++c;
    }
    const char* digits = c;
    std::int64_t v = 0;
    while (c < end && isDigit(*c)) {
        v = v * 10 + (*c - '0');
        ++c;
    }
    auto count = static_cast<std::size_t>(c - digits);
    while (c < end && *c == ' ') {
        ++c;
    }
    // Text left over after the closing blanks refuses the field, as in "12a" or "1 2". `value` is
    // written only on success, so a caller's own value survives a failure.
    if (count == 0 || count > kMaxDigits || c != end) {
        return false;
    }
    value = negative ? -v : v;
    return true;
}

// The same, first for what nearly every field holds: blanks, then digits
// to the field's end, read in one pass; anything else goes the long way.
bool scanNumber(std::string_view field, std::int64_t& value) {
    constexpr std::ptrdiff_t kMaxDigits = 12;
    const char* c = field.data();
    const char* end = c + field.size();
    while (c < end && *c == ' ') {
        ++c;
    }
    const char* digits = c;
    std::int64_t v = 0;
    unsigned digit = 0;
    // The subtraction is unsigned, so a character below '0' wraps to a large number and the one
    // comparison with 9 shuts out characters on both sides of the digits.
    while (c < end && (digit = static_cast<unsigned char>(*c) - unsigned{'0'}) <= 9) {
        v = v * 10 + digit;
        ++c;
    }
    // Says nothing final about a field that fails here. "-40" stops at its sign and "40 " at its
    // last blank, and scanSignedNumber then reads both, while it refuses an empty field.
    if (c == end && c != digits && c - digits <= kMaxDigits) {
        value = v;
        return true;
    }
    return scanSignedNumber(field, value);
}

// The reports go to the notes only when there are notes: a conversion
// makes no text.
struct Reporter {
    // Not owned, and null in a conversion. Code that writes to the notes directly has to ask any()
    // first; add and field make the test themselves.
    FullLineNotes* notes;
    bool any() const { return notes != nullptr; }
    [[gnu::cold, gnu::noinline]] void add(std::size_t column, std::string text) const {
        if (notes != nullptr) {
            notes->reports.push_back({column, std::move(text)});
        }
    }
    // Joins the parts into one sentence, such as: channel "17" is outside 1..16: read as 16. The
    // column travels beside the text, not in it.
    [[gnu::cold, gnu::noinline]] void field(std::size_t column, std::string_view name,
                                            std::string_view written, std::string_view what) const {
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
// The report of a number field not taken as written; out of line, as few
// fields have one and a conversion makes none.
[[gnu::cold, gnu::noinline]] void reportNumber(const Reporter& r, std::string_view written,
                                               std::size_t column, std::string_view name,
                                               std::int64_t first, std::int64_t last,
                                               std::int64_t used, bool unreadable) {
    if (unreadable) {
        r.field(column, name, written, "does not parse: read as " + std::to_string(used));
    } else {
        r.field(column, name, written,
                "is outside " + rangeOf(first, last) + ": read as " + std::to_string(used));
    }
}

std::int64_t numberField(std::string_view line, std::size_t column, std::size_t width,
                         std::string_view name, std::int64_t first, std::int64_t last,
                         std::int64_t fallback, const Reporter& r) {
    std::string_view written = cols(line, column, width);
    std::int64_t value = 0;
    // Only text that is no number leads to `fallback`, which is returned as given, without a range
    // check. The caller has to pass one that its event can carry.
    if (!scanNumber(written, value)) [[unlikely]] {
        if (r.any()) {
            reportNumber(r, written, column, name, first, last, fallback, true);
        }
        return fallback;
    }
    // A number outside the range keeps its direction instead of taking the fallback: for a
    // channel, 0 becomes 1 and 99 becomes 16.
    if (value < first || value > last) [[unlikely]] {
        std::int64_t held = std::clamp(value, first, last);
        if (r.any()) {
            reportNumber(r, written, column, name, first, last, held, false);
        }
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
    // The window limits only where the "v" may stand. Its digits are read from the whole line and
    // may lie beyond column 79.
    std::string_view search = cols(line, columns::kVelocitySearch, columns::kVelocitySearchWidth);
    auto v = static_cast<std::size_t>(std::find(search.begin(), search.end(), markers::kVelocity) -
                                      search.begin());
    // The -1 stands apart from a field that is there but unreadable, which gives 0. Callers must
    // test for it before they use the value, as each of them words the report differently or makes
    // none.
    if (v == search.size()) {
        return -1;
    }
    // `v` counts from 0 within the window, so a "v" in column 69 has v = 0 and its digits start in
    // column 70.
    std::size_t column = columns::kVelocitySearch + v + 1;
    std::size_t width = 0;
    std::int64_t value = 0;
    while (width < fc::kValueWidth && isDigit(at(line, column + width))) {
        value = value * 10 + (at(line, column + width) - '0');
        ++width;
    }
    // The digits must follow the "v" at once: "v 64" ends the loop at the blank with no digit read
    // and gives 0, not 64.
    if (width == 0) [[unlikely]] {
        r.field(column, name, cols(line, column, fc::kValueWidth), "does not parse: read as 0");
        return 0;
    }
    // Can hold only after three digits were read, as a shorter number ended at a character that is
    // no digit. "1275" is taken as 127, and the report shows all four digits.
    if (isDigit(at(line, column + width))) [[unlikely]] {
        r.field(column, name, cols(line, column, width + 1),
                "has more than three digits: the fourth is not read");
    }
    if (!range.holds(value)) [[unlikely]] {
        std::int64_t held = range.clamp(static_cast<std::int32_t>(value));
        if (r.any()) {
            reportNumber(r, cols(line, column, width), column, name, range.first, range.last, held,
                         false);
        }
        return held;
    }
    return value;
}

// A result below 0 means that the character is no hexadecimal digit; hexBytes and quotedText test
// for that before they compute with it.
int hexValue(char c) {
    return runtime::hexDigit(c);
}

// Hex bytes from `column`, one blank between, up to 16, ending at the first
// blank pair; false (reported) for a pair that is not two hex digits.
bool hexBytes(std::string_view line, std::size_t column, std::string& out, const Reporter& r) {
    // Bytes are appended as they are read, so after a false return `out` may hold those before the
    // bad pair. Callers drop it then.
    for (std::size_t i = 0; i < fc::kBytesPerLine; ++i) {
        std::size_t c = column + i * fc::kByteStep;
        char high = at(line, c);
        char low = at(line, c + 1);
        // A blank where a pair should start ends the data without an error, and whatever stands
        // further right is not looked at. No bytes at all is thus a success, which takeSysex has
        // to catch itself.
        if (high == '\0' || high == ' ') {
            return true;
        }
        // The column behind the pair is tested too; otherwise "7f0" would pass as the byte 7f with
        // its last digit silently dropped.
        if (hexValue(high) < 0 || hexValue(low) < 0 ||
            (at(line, c + 2) != ' ' && at(line, c + 2) != '\0')) {
            r.field(c, "byte", cols(line, c, 3), "is not two hex digits: line skipped");
            return false;
        }
        // "4a" gives 4 * 16 + 10 = 74.
        out += static_cast<char>(hexValue(high) * 16 + hexValue(low));
    }
    // The sixteenth pair ends the reading whatever follows it; longer data goes on in more lines.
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
        // Reached only by a quote that no backslash precedes as its escape, since the branches
        // below step over escaped ones. Text behind the closing quote is ignored.
        if (ch == fm::kQuote) {
            return true;
        }
        if (ch != fm::kEscape) {
            out += ch;
            continue;
        }
        // A backslash as the line's last character gets 0 here, matches no escape and ends in the
        // error branch, without a read beyond the line.
        char next = at(line, c + 1);
        if (next == fm::kQuote || next == fm::kEscape) {
            out += next;
            c += 1;
        } else if (next == 'x' && hexValue(at(line, c + 2)) >= 0 &&
                   hexValue(at(line, c + 3)) >= 0) {
            // \x41 gives 4 * 16 + 1 = 65, the letter A. The step of 3 together with the loop's own
            // passes all four characters of the escape.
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
    // Tries the meta types 1 to 7, the ones that carry text, against the word as it stands on the
    // line; a word equal to none of them becomes a plain text event.
    for (std::uint8_t type = 1; type <= 7; ++type) {
        if (full::textKindWord(type) == word) {
            return type;
        }
    }
    return smf::meta::kText;
}

void countLine(DecoderState& state) {
    // The sum is made unsigned because signed overflow is undefined; past 2147483647 the line
    // count wraps to negative numbers. The event line count below stops at its maximum instead.
    state.lineCount = static_cast<std::int32_t>(static_cast<std::uint32_t>(state.lineCount) + 1);
    if (state.eventLineCount < kMaxCount) {
        state.eventLineCount += 1;
    }
}

// The line's clock: ten digits in columns 36 to 45, jittered, never before
// the previous event's.
// The time columns' value; a line whose columns hold what the last line's
// held, read as written, takes that line's value without reading them again.
std::int64_t timeField(FullDecoder& d, std::string_view line, const Reporter& r) {
    std::string_view text = cols(line, fc::kTime, fc::kTimeWidth);
    FullDecoderState& s = d.full;
    // The two copies take eight and two bytes, so the field must have all its ten columns. A line
    // that ends sooner goes to numberField.
    if (text.size() == fc::kTimeWidth) {
        std::uint64_t head = 0;
        std::uint16_t tail = 0;
        std::memcpy(&head, text.data(), sizeof head);
        std::memcpy(&tail, text.data() + sizeof head, sizeof tail);
        // Compares the characters, not the number: the same time padded with zeros instead of
        // blanks is read afresh. `timeKept` keeps the first line of a listing from matching
        // columns that no line has filled yet.
        if (s.timeKept && head == s.timeHead && tail == s.timeTail) {
            return s.timeValue;
        }
        std::int64_t value = 0;
        // Only a time taken exactly as written is remembered. If a held or unreadable one were
        // kept, the next line with the same columns would take the value without its report.
        if (scanNumber(text, value) && value >= 0 && value <= fr::kLastTime) {
            s.timeKept = true;
            s.timeHead = head;
            s.timeTail = tail;
            s.timeValue = value;
            return value;
        }
    }
    // Reads the field again for the cases that are left, so that a report is made: unreadable text
    // gives clock 0, a time outside the range the nearer limit.
    return numberField(line, fc::kTime, fc::kTimeWidth, "time", 0, fr::kLastTime, 0, r);
}

std::int64_t lineClock(FullDecoder& d, std::string_view line, const Reporter& r) {
    std::int64_t clock = timeField(d, line, r);
    // The jitter comes after the remembered value, so notes of one chord, which share their time
    // columns, still move apart. Without jitter no random number is drawn.
    if (d.settings.timeJitter != 0) {
        clock += runtime::randomScaled(d.rt.random, d.settings.timeJitter);
        clock = std::max<std::int64_t>(clock, 0);
    }
    // With the last event at 480, a line at 470 is put at 480. This also catches a line that only
    // the jitter moved back, so clocks reach the store in rising or equal order.
    if (clock < d.full.lastClock) {
        r.add(fc::kTime, "time runs backwards: moved to the previous event's clock " +
                             std::to_string(d.full.lastClock));
        // Keeps the clock from before the move, the jitter included, as the event itself no longer
        // shows it.
        if (r.any()) {
            r.notes->written = clock;
        }
        clock = d.full.lastClock;
    }
    // Runs before the line's other fields are checked, so a line that is skipped later on has
    // still moved the clock that its successors are held to.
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
    // Tested before channelOf, which would report blank columns as an unreadable channel and read
    // them as 1.
    if (trimmed(cols(line, columns::kChannel, columns::kChannelWidth)).empty()) {
        return smf::kConductorTrack;
    }
    return channelOf(line, r);
}

struct Placed {
    std::int64_t clock;
    int track;
};

// Format 0 has a single track, so everything goes there. A channel event keeps its channel all the
// same, since that is part of its status byte.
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
    // Track 0 is noted as store 1, the one the plain decoder selects in format 0, so that both
    // forms give a report the same number.
    n->plain.store = track == 0 ? 1 : track;
}

// A control change or bend for the picture: its channel and time, without
// a plain kind, so that the check's note tracking passes it by.
void noteCurve(FullLineNotes* n, std::int64_t clock, int channel, int controller, int value) {
    // `n` must not be null here, unlike in noteChannel; the callers ask any() first. The same
    // holds for notePressure.
    n->plain.time.value = static_cast<std::int32_t>(std::min<std::int64_t>(clock, kMaxCount));
    n->plain.channel.value = channel;
    n->controller = controller;
    n->controlValue = value;
}

// A key pressure (on `key`) or, for a key below 0, a channel pressure,
// with its channel and time, without a plain kind as a curve has none.
void notePressure(FullLineNotes* n, std::int64_t clock, int channel, int key, int value) {
    n->plain.time.value = static_cast<std::int32_t>(std::min<std::int64_t>(clock, kMaxCount));
    n->plain.channel.value = channel;
    // A channel pressure has no key, and the negative `key` that marks it must not reach the
    // notes, so 0 is stored.
    n->pressure = key < 0 ? smf::status::kChannelPressure : smf::status::kKeyPressure;
    n->pressureKey = key < 0 ? 0 : key;
    n->pressureValue = value;
}

// `channel` counts from 1 to 16 and the low half of the status byte from 0 to 15: a note on for
// channel 10 is 0x90 | 9 = 0x99. A channel outside 1..16 would spill into the upper half and
// change the event's kind.
void channelEvent(FullDecoder& d, std::int64_t clock, int channel, std::uint8_t status,
                  std::int64_t data1, std::int64_t data2) {
    smf::addChannelEvent(d.store, trackFor(d, channel), clock,
                         static_cast<std::uint8_t>(status | (channel - 1)),
                         static_cast<std::uint8_t>(data1), static_cast<std::uint8_t>(data2));
}

// A note on's velocity with the jitter, held to 1..127; 0 stays 0.
std::int64_t jitteredVelocity(FullDecoder& d, std::int64_t velocity) {
    // A note on with velocity 0 ends a note in MIDI, so a random step must not turn it into a
    // sounding one.
    if (d.settings.velocityJitter == 0 || velocity <= 0) {
        return velocity;
    }
    std::int64_t moved = velocity + runtime::randomScaled(d.rt.random, d.settings.velocityJitter);
    // The lower limit is 1 for the same reason the other way round: velocity 3 moved by -5 becomes
    // 1, not a note's end.
    return std::clamp<std::int64_t>(moved, 1, 127);
}

void takeNote(FullDecoder& d, std::string_view line, std::int64_t clock, const Reporter& r) {
    int channel = channelOf(line, r);
    // Two columns decide, and any text but "on" makes a note off. The report below is left out for
    // the regular "off".
    bool on =
        at(line, columns::kOn) == markers::kOn[0] && at(line, columns::kOn + 1) == markers::kOn[1];
    std::string_view onOff = cols(line, fc::kOnOff, fc::kOnOffWidth);
    if (!on && r.any() && onOff != markers::kOff) {
        r.field(fc::kOnOff, "on/off", onOff, "is neither \"on\" nor \"off\": read as a note off");
    }
    std::int64_t note =
        rangedField(line, fc::kNumber, fc::kNumberWidth, "note", ranges::kNote, 0, r);
    std::int64_t velocity = valueField(line, "velocity", fr::kVelocity, r);
    // A missing velocity is normal on a note off and passes silently; only a note on gets a
    // report. Both carry 0.
    if (velocity < 0) {
        if (on) {
            r.add(columns::kVelocitySearch,
                  "note on without a velocity (no \"v\" in columns 69 to 79): velocity 0");
        }
        velocity = 0;
    }
    // Comes after the clock's jitter in each line. The order of the draws decides which random
    // number each value gets, so changing it gives other results from the same random sequence.
    if (on) {
        velocity = jitteredVelocity(d, velocity);
    }
    channelEvent(d, clock, channel, on ? smf::status::kNoteOn : smf::status::kNoteOff, note,
                 velocity);
    if (r.any()) {
        noteChannel(r.notes, on ? smf::kind::kNoteOn : smf::kind::kNoteOff, clock, channel,
                    trackFor(d, channel));
        // The velocity noted is the one in the event, after its jitter, and can differ from the
        // digits on the line.
        r.notes->plain.number = {
            FieldTaken::asWritten, {}, fc::kNumber, static_cast<std::int32_t>(note)};
        r.notes->plain.velocity = {
            FieldTaken::asWritten, {}, fc::kValue, static_cast<std::int32_t>(velocity)};
    }
}

// Key pressure and control change have the same layout, a number and a value behind a "v".
// `status` picks the event and also the sort of note made at the end; the two names serve only the
// reports.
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
    if (r.any() && status == smf::status::kControlChange) {
        noteCurve(r.notes, clock, channel, static_cast<int>(number), static_cast<int>(value));
    } else if (r.any()) {
        notePressure(r.notes, clock, channel, static_cast<int>(number), static_cast<int>(value));
    }
}

void takeProgram(FullDecoder& d, std::string_view line, std::int64_t clock, const Reporter& r) {
    int channel = channelOf(line, r);
    std::int64_t program = rangedField(line, columns::kProgram, columns::kProgramWidth, "program",
                                       ranges::kProgram, 1, r);
    // The listing counts programs from 1, the event from 0, so program 1 is sent as 0. The event
    // has one data byte, hence the 0 in second place.
    channelEvent(d, clock, channel, smf::status::kProgramChange, program - 1, 0);
    noteChannel(r.notes, smf::kind::kProgramChange, clock, channel, trackFor(d, channel));
    if (r.any()) {
        // The number's column is where its digits start, as the plain
        // reading notes it, so that a report on it points at them.
        std::string_view written = cols(line, columns::kProgram, columns::kProgramWidth);
        // With "  12" in columns 61 to 64 there are two blanks and the digits start in column 63.
        // For a blank field the search finds nothing and returns the largest number, which min
        // holds to the field's length.
        std::size_t blanks = std::min(written.find_first_not_of(' '), written.size());
        r.notes->plain.number = {FieldTaken::asWritten,
                                 {},
                                 columns::kProgram + blanks,
                                 static_cast<std::int32_t>(program)};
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
    // The pressure is the event's first data byte, where a key pressure has its key; the second is
    // not used.
    channelEvent(d, clock, channel, smf::status::kChannelPressure, value, 0);
    if (r.any()) {
        notePressure(r.notes, clock, channel, -1, static_cast<int>(value));
    }
}

void takeBend(FullDecoder& d, std::string_view line, std::int64_t clock, const Reporter& r) {
    int channel = channelOf(line, r);
    std::int64_t bend =
        rangedField(line, fc::kBend, fc::kBendWidth, "bend", fr::kBend, 0, r) + kBendCentre;
    // The low seven bits go first. A bend of 100 becomes 8292 and is sent as 100 and 64; a bend of
    // -1 becomes 8191, sent as 127 and 63.
    channelEvent(d, clock, channel, smf::status::kPitchBend, bend & 0x7F, bend >> 7);
    if (r.any()) {
        noteCurve(r.notes, clock, channel, FullLineNotes::kBendNoted,
                  static_cast<int>(bend - kBendCentre));
    }
}

void takeSustain(FullDecoder& d, std::string_view line, std::int64_t clock, const Reporter& r) {
    int channel = channelOf(line, r);
    // Any character but the pedal marker counts as pedal up, and so does a line that ends before
    // this column, as at() gives 0 there. Neither is reported.
    bool down = at(line, columns::kSustain) == markers::kPedalDown;
    std::uint8_t value = down ? kPedalDownValue : 0;
    channelEvent(d, clock, channel, smf::status::kControlChange, smf::controller::kSustainPedal,
                 value);
    noteChannel(r.notes, smf::kind::kControlChange, clock, channel, trackFor(d, channel));
    if (r.any()) {
        r.notes->plain.pedal = {FieldTaken::asWritten, {}, columns::kSustain, value};
    }
}

// `open` tells a following more line how to read its columns: as quoted text, as plain bytes or
// under the sysex rules. It is set after the event is added, since a continuation joins the event
// added last.
void dataEvent(FullDecoder& d, std::string_view line, std::int64_t clock, std::uint8_t status,
               std::uint8_t type, std::string_view bytes, OpenEvent open, const Reporter& r) {
    smf::addDataEvent(d.store, trackFor(d, dataTrackOf(line, r)), clock, status, type, bytes);
    d.full.open = open;
}

// A text, sysex or other meta event for the diff: its status, type, track
// and bytes (a sysex's with its first byte).
void noteData(FullDecoder& d, std::string_view line, std::uint8_t status, std::uint8_t type,
              const std::string& bytes, const Reporter& r) {
    if (!r.any()) {
        return;
    }
    r.notes->dataStatus = status;
    r.notes->metaType = type;
    // dataEvent has already read this channel and reported it if it was bad. The silent Reporter
    // keeps the same report from appearing twice.
    r.notes->dataTrack = trackFor(d, dataTrackOf(line, Reporter{nullptr}));
    r.notes->data = bytes;
}

// A system-exclusive message's data bytes are 00 to 7f; an f7 may end it,
// as the last byte of its line, and no line continues it then. False
// (reported) for any other byte from 80 on; `first` is the column of the
// first of `bytes`.
bool sysexDataBytes(std::string_view bytes, std::size_t first, const Reporter& r) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        auto b = static_cast<std::uint8_t>(bytes[i]);
        // In 43 10 f7 the last byte passes as the message's end. In 43 f7 10 the f7 has i = 1 and
        // fails, reported one byte step to the right of `first`.
        if (b >= 0x80 && !(b == smf::status::kSysexEnd && i + 1 == bytes.size())) {
            r.add(first + i * fc::kByteStep,
                  "a byte above 7f stands only last in a sysx message, as its f7: line skipped");
            return false;
        }
    }
    return true;
}

OpenEvent sysexOpen(std::string_view bytes) {
    // Empty data counts as not ended, so a line that holds nothing but its f0 can be continued.
    bool ended =
        !bytes.empty() && static_cast<std::uint8_t>(bytes.back()) == smf::status::kSysexEnd;
    return ended ? OpenEvent::none : OpenEvent::sysex;
}

void takeSysex(FullDecoder& d, std::string_view line, std::int64_t clock, const Reporter& r) {
    std::string bytes;
    if (!hexBytes(line, fc::kBytes, bytes, r)) {
        return;
    }
    auto first = bytes.empty() ? 0 : static_cast<std::uint8_t>(bytes[0]);
    // Also turns away a line without bytes, whose `first` is 0. From here on `bytes` has at least
    // one byte, which substr(1) needs.
    if (first != smf::status::kSysex && first != smf::status::kSysexEnd) {
        r.add(fc::kBytes, "a sysx line starts with f0 or f7: line skipped");
        return;
    }
    // The first byte becomes the event's status and is not part of its data, so the column given
    // to sysexDataBytes moves on by one byte step as well.
    std::string_view data = std::string_view(bytes).substr(1);
    if (!sysexDataBytes(data, fc::kBytes + fc::kByteStep, r)) {
        return;
    }
    dataEvent(d, line, clock, first, 0, data, sysexOpen(data), r);
    noteData(d, line, first, 0, bytes, r);
}

void takeMeta(FullDecoder& d, std::string_view line, std::int64_t clock, const Reporter& r) {
    std::string type;
    std::string data;
    // The line is cut behind the type's two columns; otherwise hexBytes would take the data that
    // follows for further type bytes. The data is read only when the type is good.
    if (!hexBytes(cols(line, 1, fc::kMetaType + 1), fc::kMetaType, type, r) || type.size() != 1 ||
        !hexBytes(line, fc::kMetaData, data, r)) {
        // Bad data has been reported by hexBytes at its own column, so this report is added only
        // when the type is at fault.
        if (type.size() != 1) {
            r.add(fc::kMetaType,
                  "a meta line has its type in hex in columns 59 and 60: line skipped");
        }
        return;
    }
    auto t = static_cast<std::uint8_t>(type[0]);
    // An end of track amid a track would end it there; a type above 7f is
    // no meta event's.
    if (t == smf::meta::kEndOfTrack) {
        r.field(fc::kMetaType, "meta type", cols(line, fc::kMetaType, 2),
                "is an end of track, which an end line gives: line skipped");
        return;
    }
    if (t >= 0x80) {
        r.field(fc::kMetaType, "meta type", cols(line, fc::kMetaType, 2),
                "is above 7f: line skipped");
        return;
    }
    // As `bytes` a meta event can be continued by more lines holding any byte value, without the
    // sysex limit of 7f.
    dataEvent(d, line, clock, smf::status::kMeta, t, data, OpenEvent::bytes, r);
    noteData(d, line, smf::status::kMeta, t, data, r);
}

void takeTempo(FullDecoder& d, std::string_view line, std::int64_t clock, const Reporter& r) {
    // An unreadable tempo becomes 500000 microseconds per quarter note, which is 120 quarters a
    // minute.
    std::int64_t micros =
        rangedField(line, fc::kTempo, fc::kTempoWidth, "tempo", fr::kTempo, 500000, r);
    // Three bytes, the highest first, each cast keeping the low eight bits: 500000 is 0x07a120 and
    // gives 07 a1 20.
    std::string data{static_cast<char>(micros >> 16), static_cast<char>(micros >> 8),
                     static_cast<char>(micros)};
    dataEvent(d, line, clock, smf::status::kMeta, smf::meta::kSetTempo, data, OpenEvent::none, r);
    if (!r.any()) {
        return;
    }
    // Decided by the track the event went to, after trackFor: in format 0 a tempo with a channel
    // counts as the conductor's too.
    if (trackFor(d, dataTrackOf(line, Reporter{nullptr})) == smf::kConductorTrack) {
        r.notes->microsPerQuarter = static_cast<std::int32_t>(micros);
    } else {
        r.notes->trackTempo = static_cast<std::int32_t>(micros);
    }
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
    // The event holds the denominator as a power of two. 8 gives power 3; 6 also stops at 3, but 1
    // << 3 is 8 and not 6, so the line is skipped below.
    while ((std::int64_t{1} << power) < den) {
        ++power;
    }
    if ((std::int64_t{1} << power) != den) {
        r.field(fc::kDenominator, "denominator", denText, "is not a power of two: line skipped");
        return;
    }
    // A blank field is a choice and takes its default without a report. Text that does not parse
    // takes the same default but is reported.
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
    // 6/8 with the defaults gives the bytes 06 03 18 08: six beats, two to the third, 24 clocks
    // per click and eight 32nds to the quarter.
    std::string data{static_cast<char>(num), static_cast<char>(power), static_cast<char>(click),
                     static_cast<char>(thirtySeconds)};
    dataEvent(d, line, clock, smf::status::kMeta, smf::meta::kTimeSignature, data, OpenEvent::none,
              r);
    if (r.any()) {
        r.notes->meter = true;
        r.notes->meterValue = {static_cast<std::int32_t>(num), static_cast<std::int32_t>(den)};
    }
}

void takeKey(FullDecoder& d, std::string_view line, std::int64_t clock, const Reporter& r) {
    std::int64_t sharps =
        rangedField(line, fc::kSharps, fc::kSharpsWidth, "sharps or flats", fr::kSharps, 0, r);
    std::string_view mode = cols(line, fc::kMode, fc::kModeWidth);
    // The mode has no fallback, unlike the sharps, so nothing is stored for a word that is neither
    // of the two. The whole width is compared.
    if (mode != fm::kMajor && mode != fm::kMinor) {
        r.field(fc::kMode, "mode", mode, "is neither \"major\" nor \"minor\": line skipped");
        return;
    }
    // Flats are negative and go out as a signed byte: three flats in minor give fd 01.
    std::string data{static_cast<char>(sharps), static_cast<char>(mode == fm::kMinor ? 1 : 0)};
    dataEvent(d, line, clock, smf::status::kMeta, smf::meta::kKeySignature, data, OpenEvent::none,
              r);
    if (r.any()) {
        r.notes->key = true;
        r.notes->sharps = static_cast<std::int32_t>(sharps);
    }
}

void takeText(FullDecoder& d, std::string_view line, std::int64_t clock, const Reporter& r) {
    std::string text;
    if (!quotedText(line, fc::kText, text, r)) {
        return;
    }
    dataEvent(d, line, clock, smf::status::kMeta, textType(line), text, OpenEvent::text, r);
    noteData(d, line, smf::status::kMeta, textType(line), text, r);
}

void takeMore(FullDecoder& d, std::string_view line, const Reporter& r) {
    // Also refuses every further piece once one was skipped, until a new sysex, meta or text line
    // opens an event again.
    if (d.full.open == OpenEvent::none) {
        r.add(columns::kKind,
              "a more line follows only a sysx line not yet ended by f7, or a meta, text or "
              "more line: line skipped");
        return;
    }
    std::string bytes;
    // The open event chooses the reader, as the more line itself does not say what it holds. It
    // reads no time either: its bytes belong to the event already stored, and the clock stays.
    bool read = d.full.open == OpenEvent::text ? quotedText(line, fc::kText, bytes, r)
                                               : hexBytes(line, fc::kBytes, bytes, r);
    // The limit on data bytes holds for each piece, so an f7 may stand last on a more line too and
    // ends the message there.
    if (read && d.full.open == OpenEvent::sysex) {
        read = sysexDataBytes(bytes, fc::kBytes, r);
    }
    bool joined = read && smf::continueDataEvent(d.store, bytes);
    if (!joined) {
        d.full.open = OpenEvent::none;  // what follows a skipped piece would join the wrong place
    } else if (d.full.open == OpenEvent::sysex) {
        // Closes the message once this piece ends in f7. Text and other meta events have no such
        // end and stay open for more lines.
        d.full.open = sysexOpen(bytes);
    }
    if (joined && r.any()) {
        r.notes->continued = true;
        // The bytes are moved away here, so this has to stay behind the calls above that still
        // read them.
        r.notes->data = std::move(bytes);
    }
}

void takeEnd(FullDecoder& d, std::string_view line, std::int64_t clock, const Reporter& r) {
    // Blank channel columns end the conductor track, a channel its own track; in format 0 both
    // mean the one track there is.
    smf::endTrackAt(d.store, trackFor(d, dataTrackOf(line, r)), clock);
}

void takeHead(FullDecoder& d, std::string_view line, const Reporter& r) {
    if (cols(line, fc::kHeadWord, fc::kHeadWordWidth) != fm::kDivision) {
        r.field(fc::kHeadWord, "head", cols(line, fc::kHeadWord, fc::kHeadWordWidth),
                "is not \"division\": line skipped");
        return;
    }
    // Sets one value for the whole store and leaves events already in it as they are; a later head
    // line replaces it.
    d.store.division =
        static_cast<std::int32_t>(rangedField(line, fc::kDivision, fc::kDivisionWidth, "division",
                                              fr::kDivision, full::kDefaultDivision, r));
}

void takeEvent(FullDecoder& d, Kind kind, std::string_view line, const Reporter& r) {
    // The clock is taken first, for every kind that gets here, so that even a line whose own
    // fields fail leaves the time order intact.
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
        // Only `end` arrives here, as takeFullLine keeps back `more`, `head` and `unknown`. A new
        // kind needs its own case, or it would end a track.
        default:
            return takeEnd(d, line, clock, r);
    }
}

// ": fd" in columns 9 to 12: a tempo line.
bool isTempoMarked(std::string_view line) {
    // One comparison in column 11 turns away a line without the marker's third character before
    // all four columns are compared.
    return at(line, columns::kTempoMarker + 2) == markers::kTempo[2] &&
           cols(line, columns::kTempoMarker, columns::kTempoMarkerWidth) == markers::kTempo;
}

}  // namespace

bool isFullOnlyLine(std::string_view line) {
    if (at(line, columns::kEventMarker) != markers::kEvent && !isTempoMarked(line)) {
        return false;
    }
    Kind kind = kindOf(line);
    // Note, program and sustain words occur in the plain form as well, so they do not show that a
    // listing is in the full one; an unknown word shows nothing.
    return kind != Kind::unknown && kind != Kind::note && kind != Kind::program &&
           kind != Kind::sustain;
}

// Has to run before the first line of each listing. A clock left from an earlier one would push
// the new events up to it, and an open event could take a more line. The events in the store are
// dropped; the settings and the random state stay.
void startFullListing(FullDecoder& d) {
    d.state = DecoderState{};
    d.full = FullDecoderState{};
    d.store = smf::FullStore{};
}

// Every step of a line is inlined here but the reports, which stay out of
// line (bench/README.md gives the figures).
[[gnu::flatten]] bool takeFullLine(FullDecoder& d, std::string_view line, FullLineNotes* notes) {
    // The lines of no full-form kind, as the plain decoder reads them, are
    // its own: lines that are no event lines, and tempo lines (": fd" in
    // columns 9 to 12 beside a kind word that is none).
    bool marked = at(line, columns::kEventMarker) == markers::kEvent;
    // A false return comes before any count, note or state is touched, so the caller can still
    // hand the line to the plain decoder.
    if (!marked && !isTempoMarked(line)) {
        return false;
    }
    Kind kind = kindOf(line);
    // An unknown word is taken, and reported as such, only with ":" in column 53 and no ": fd" in
    // columns 9 to 12. With a known word the line is taken even when it has the tempo marker.
    if (kind == Kind::unknown && (!marked || isTempoMarked(line))) {
        return false;
    }
    if (notes != nullptr) {
        *notes = FullLineNotes{};
        notes->taken = true;
        notes->plain.filter = LineFilter::eventLine;
    }
    Reporter r{notes};
    // Counts the line before its content is judged, so skipped lines are in both counts.
    countLine(d.state);
    // Has to come before `open` is cleared below, as a more line lives from what the line before
    // it left open.
    if (kind == Kind::more) {
        takeMore(d, line, r);
        return true;
    }
    // Any other line closes the open data event, even one that is then skipped. Otherwise a more
    // line further down could join an event that no longer stands directly before it.
    d.full.open = OpenEvent::none;
    if (kind == Kind::head) {
        takeHead(d, line, r);
    } else if (kind == Kind::unknown) {
        r.field(columns::kKind, "kind", cols(line, columns::kKind, columns::kKindWidth),
                "is no kind of the listing: line skipped");
    } else {
        takeEvent(d, kind, line, r);
    }
    // Means that the line was dealt with, not that it made an event: a skipped line returns true
    // as well.
    return true;
}

}  // namespace mkmid::converter

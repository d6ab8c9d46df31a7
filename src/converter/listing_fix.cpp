#include "converter/listing_fix.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <new>

#include "converter/decoder.h"
#include "converter/listing_format.h"
#include "converter/near_miss.h"
#include "files/output_file.h"
#include "platform/os_calls.h"
#include "platform/signals.h"
#include "runtime/number.h"
#include "runtime/runtime.h"
#include "runtime/text.h"
#include "runtime/text_file.h"

namespace mkmid::converter {
namespace {

constexpr char kCR = '\r';
constexpr char kLF = '\n';
// Ctrl-C is looked for after this many lines mended.
constexpr std::uint32_t kLinesBetweenBreakLooks = 4096;

std::string blanks(std::size_t n) {
    return std::string(n, ' ');
}

std::string plural(std::size_t n, std::string_view word) {
    return std::to_string(n) + " " + std::string(word) + (n == 1 ? "" : "s");
}

// The line as the decoder sees it: its first 80 characters.
std::string_view decoded(std::string_view text) {
    return text.substr(0, std::min(text.size(), runtime::kListingLineCapacity));
}

// The text with `shift` blanks put in at `at`, or, for a negative shift,
// as many taken out from there.
std::string shiftedAt(std::string_view text, std::size_t at, std::ptrdiff_t shift) {
    std::string moved(text);
    if (shift > 0) {
        moved.insert(at, blanks(static_cast<std::size_t>(shift)));
    } else {
        moved.erase(at, static_cast<std::size_t>(-shift));
    }
    return moved;
}

// Whether the character in the column (counted from 1) is a decimal digit.
bool digitIn(std::string_view line, std::size_t column) {
    return line.size() >= column && std::isdigit(static_cast<unsigned char>(line[column - 1]));
}

// The time and channel of an event line, as a line written right holds
// them: each parses as it stands, and no digit runs on into either from the
// columns beside it. False for a line that holds them otherwise.
bool readRight(std::string_view line, std::int32_t& time, std::int32_t& channel) {
    line = decoded(line);
    if (!isEventLine(line)) {
        return false;
    }
    EventFields fields = readEventFields(line, smf::kind::kNoteOn);
    auto parses = [](std::string_view text) { return runtime::parseInteger(text).errorPos == 0; };
    bool runsOn = digitIn(line, columns::kTime - 1) ||
                  digitIn(line, columns::kTime + columns::kTimeWidth) ||
                  digitIn(line, columns::kChannel - 1);
    time = fields.time.value;
    channel = fields.channel.value;
    return parses(fields.time.text) && parses(fields.channel.text) && !runsOn;
}

// Whether blanks put in or taken out at the start of an event line give
// its one reading. Blanks lost or added anywhere in front of the marker
// shift it alike; the fields read before the marker (the time and the
// channel) tell the places apart. The start is the one reading when it
// reads them right, and every other place that reads them right reads the
// same: a blank lost between the time and the channel is not, since put
// back at the start it moves the time's last digit out of its columns. A
// tempo line reads nothing before its marker, so every place reads alike.
bool oneReading(std::string_view text, const NearMiss& miss, std::ptrdiff_t shift) {
    if (miss.expected != columns::kEventMarker) {
        return true;
    }
    std::int32_t time = 0;
    std::int32_t channel = 0;
    if (!readRight(shiftedAt(text, 0, shift), time, channel)) {
        return false;
    }
    std::size_t marker = miss.column - 1;
    auto width = static_cast<std::size_t>(shift < 0 ? -shift : 0);
    for (std::size_t at = 1; at + width <= marker; ++at) {
        if (shift < 0 && text.substr(at, width).find_first_not_of(' ') != std::string_view::npos) {
            continue;  // only blanks can have been added
        }
        std::int32_t otherTime = 0;
        std::int32_t otherChannel = 0;
        if (readRight(shiftedAt(text, at, shift), otherTime, otherChannel) &&
            (otherTime != time || otherChannel != channel)) {
            return false;
        }
    }
    return true;
}

// A line whose marker stands away from its column: moved back at its one
// tab before the marker, or else at its start. Empty when the shift cannot
// be undone there (two tabs, too few blanks at the start, a start that is
// not the line's one reading, or a line that still is no event line).
std::string moveLine(std::string_view text, const NearMiss& miss, std::string& how) {
    std::size_t at = miss.column - 1;  // the marker's index
    std::size_t tabs = static_cast<std::size_t>(std::count(text.begin(), text.begin() + at, '\t'));
    auto shift =
        static_cast<std::ptrdiff_t>(miss.expected) - static_cast<std::ptrdiff_t>(miss.column);
    std::string moved;
    if (tabs == 1 && miss.tab != 0 && miss.tab - 1 < at) {
        std::ptrdiff_t width = 1 + shift;  // the blanks that take the tab's one column
        if (width < 0) {
            return {};
        }
        moved = std::string(text.substr(0, miss.tab - 1)) +
                blanks(static_cast<std::size_t>(width)) + std::string(text.substr(miss.tab));
        how = "the tab in column " + std::to_string(miss.tab) +
              (width == 0 ? std::string(" removed")
                          : " became " + plural(static_cast<std::size_t>(width), "blank"));
    } else if (tabs != 0 || !oneReading(text, miss, shift)) {
        return {};
    } else if (shift > 0) {
        moved = shiftedAt(text, 0, shift);
        how = plural(static_cast<std::size_t>(shift), "blank") + " added at the start";
    } else {
        auto cut = static_cast<std::size_t>(-shift);
        if (text.find_first_not_of(' ') < cut) {
            return {};
        }
        moved = shiftedAt(text, 0, shift);
        how = plural(cut, "blank") + " removed at the start";
    }
    return isEventLine(decoded(moved)) ? moved : std::string();
}

// A shifted line, moved back; the text unchanged when it is not shifted or
// cannot be moved back.
std::string mendShift(std::string_view text, std::uint32_t line, std::vector<Mend>& mends) {
    if (isEventLine(decoded(text))) {
        return std::string(text);
    }
    NearMiss miss = findNearMiss(decoded(text));
    if (miss.marker.empty()) {
        return std::string(text);
    }
    std::string how;
    std::string moved = moveLine(text, miss, how);
    if (moved.empty()) {
        return std::string(text);
    }
    mends.push_back({line, miss.column,
                     "\"" + markerText(miss.marker) + "\" moved from column " +
                         std::to_string(miss.column) + " to " + std::to_string(miss.expected) +
                         ": " + how});
    return moved;
}

// The word "tempo" of a tempo line away from its columns, with blanks
// between it and its columns: those blanks taken out, or blanks put in
// before it where a blank stands before it already.
void mendTempoWord(std::string& text, std::uint32_t line, std::vector<Mend>& mends) {
    std::size_t word = text.find(markers::kTempoWord);
    std::size_t expected = columns::kTempoWord - 1;
    if (word == std::string::npos || word == expected ||
        word < columns::kTempoValue + columns::kTempoValueWidth) {
        return;
    }
    if (word > expected) {
        if (text.find_first_not_of(' ', expected) < word) {
            return;
        }
        text.erase(expected, word - expected);
    } else {
        if (text[word - 1] != ' ') {
            return;
        }
        text.insert(word, blanks(expected - word));
    }
    mends.push_back({line, word + 1,
                     "\"tempo\" moved from column " + std::to_string(word + 1) + " to " +
                         std::to_string(columns::kTempoWord)});
}

// A tempo line's two hex digits written in capitals.
void mendTempoDigits(std::string& text, std::uint32_t line, std::vector<Mend>& mends) {
    std::size_t at = columns::kTempoValue - 1;
    if (text.size() < at + columns::kTempoValueWidth) {
        return;
    }
    std::string digits = text.substr(at, columns::kTempoValueWidth);
    std::string small = digits;
    for (char& c : small) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    bool hex = std::all_of(small.begin(), small.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c)) || (c >= 'a' && c <= 'f');
    });
    if (!hex || small == digits) {
        return;
    }
    text.replace(at, small.size(), small);
    mends.push_back(
        {line, columns::kTempoValue, "tempo \"" + digits + "\" written \"" + small + "\""});
}

// A sustain line's "P" for the pedal down.
void mendPedal(std::string& text, std::uint32_t line, std::vector<Mend>& mends) {
    std::size_t at = columns::kSustain - 1;
    if (text.size() > at && text[at] == 'P') {
        text[at] = markers::kPedalDown;
        mends.push_back({line, columns::kSustain, "pedal \"P\" written \"p\""});
    }
}

// Blanks right after the "v" of a note line, then the one or two digits of
// the velocity: the blanks go behind the digits, so the rest of the line
// stays in its columns.
void mendVelocity(std::string& text, std::uint32_t line, std::vector<Mend>& mends) {
    std::string_view search =
        decoded(text).substr(std::min(decoded(text).size(), columns::kVelocitySearch - 1),
                             columns::kVelocitySearchWidth);
    std::size_t v = search.find(markers::kVelocity);
    if (v == std::string_view::npos) {
        return;
    }
    std::size_t from = columns::kVelocitySearch - 1 + v + 1;  // behind the "v"
    std::size_t digits = text.find_first_not_of(' ', from);
    if (digits == from || digits == std::string::npos) {
        return;
    }
    std::size_t end = digits;
    while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) {
        ++end;
    }
    std::size_t count = end - digits;
    std::size_t next = text.find_first_not_of(' ', end);
    bool digitBehind =
        next != std::string::npos && std::isdigit(static_cast<unsigned char>(text[next]));
    if (count == 0 || count > columns::kVelocityWidth || end - from <= columns::kVelocityWidth ||
        from + count > runtime::kListingLineCapacity || digitBehind) {
        // No velocity; more digits than it holds (more than one reading);
        // blank and digits that fit the columns read, as written; digits
        // that would still lie beyond the columns read; or a digit behind
        // a blank after them, which may belong to them (more than one
        // reading again).
        return;
    }
    std::string written = text.substr(from, end - from);
    std::string mended = text.substr(digits, count) + blanks(digits - from);
    text.replace(from, end - from, mended);
    mends.push_back({line, from + 1,
                     "velocity \"" + written + "\" written \"" + mended.substr(0, count) + "\""});
}

// The fields of an event line or tempo line that have one right reading.
void mendFields(std::string& text, std::uint32_t line, std::vector<Mend>& mends) {
    std::string_view view = decoded(text);
    if (!isEventLine(view)) {
        return;
    }
    std::string_view kind =
        view.substr(std::min(view.size(), columns::kKind - 1), columns::kKindWidth);
    if (kind == markers::kNote) {
        mendVelocity(text, line, mends);
    } else if (kind == markers::kSustain) {
        mendPedal(text, line, mends);
    } else if (kind != markers::kProgram &&
               view.substr(columns::kTempoMarker - 1, columns::kTempoMarkerWidth) ==
                   markers::kTempo) {
        mendTempoWord(text, line, mends);
        mendTempoDigits(text, line, mends);
    }
}

// The new file dropped when the program ends before its commit.
void dropOnExit(runtime::Runtime& rt, void* context) {
    auto& replacement = *static_cast<Replacement*>(context);
    runtime::restoreExitHook(rt, replacement.previous);
    replacement.hooked = false;
    dropReplacement(rt, replacement);
}

// The bytes written into the new file, closed. 0, or the errno value of the
// call that failed.
int writeReplacement(runtime::Runtime& rt, files::OutputFile& file, std::string_view bytes) {
    if (!files::openOutput(rt, file)) {
        return file.error != 0 ? -file.error : EIO;
    }
    int error = -files::writeAllOutput(rt, file, bytes);
    int closed = files::closeOutputFile(rt, file);
    return error != 0 ? error : -closed;
}

}  // namespace

Replacement::~Replacement() {
    if (rt != nullptr) {
        dropReplacement(*rt, *this);
    }
}

int prepareReplacement(runtime::Runtime& rt, Replacement& replacement, const std::string& path,
                       std::string_view bytes) {
    replacement.file.fileName = path;
    int error = 0;
    try {
        error = writeReplacement(rt, replacement.file, bytes);
    } catch (const std::bad_alloc&) {
        error = ENOMEM;
    }
    replacement.rt = &rt;
    if (error != 0) {
        dropReplacement(rt, replacement);
        return error;
    }
    replacement.previous = runtime::installExitHook(rt, {dropOnExit, &replacement});
    replacement.hooked = true;
    return 0;
}

int commitReplacement(runtime::Runtime& rt, Replacement& replacement) {
    if (platform::breakRequested()) {
        dropReplacement(rt, replacement);
        return EINTR;
    }
    if (replacement.hooked) {
        runtime::restoreExitHook(rt, replacement.previous);
        replacement.hooked = false;
    }
    replacement.rt = nullptr;
    if (!files::commitOutput(rt, replacement.file, true)) {
        return replacement.file.error != 0 ? -replacement.file.error : EIO;
    }
    return 0;
}

void dropReplacement(runtime::Runtime& rt, Replacement& replacement) {
    if (replacement.hooked) {
        runtime::restoreExitHook(rt, replacement.previous);
        replacement.hooked = false;
    }
    replacement.rt = nullptr;
    if (replacement.file.fileOpen) {
        (void)files::closeOutputFile(rt, replacement.file);
    }
    (void)files::commitOutput(rt, replacement.file, false);  // the new file removed
}

std::string mendLine(std::string_view text, std::uint32_t line, std::vector<Mend>& mends) {
    std::string mended = mendShift(text, line, mends);
    mendFields(mended, line, mends);
    return mended;
}

MendedListing mendListing(std::string_view bytes) {
    MendedListing out;
    out.bytes.reserve(bytes.size() + bytes.size() / 16);  // room for blanks added
    std::size_t end = std::min(bytes.find(runtime::kEndMark), bytes.size());
    std::size_t pos = 0;
    std::uint32_t line = 0;
    while (pos < end) {
        if (line % kLinesBetweenBreakLooks == 0 && platform::breakRequested()) {
            out.interrupted = true;
            return out;
        }
        std::size_t stop = std::min(bytes.find_first_of("\r\n", pos), end);
        std::size_t next = stop;
        if (next < end) {
            next += bytes[next] == kCR && next + 1 < end && bytes[next + 1] == kLF ? 2 : 1;
        }
        line += 1;
        out.bytes += mendLine(bytes.substr(pos, stop - pos), line, out.mends);
        out.bytes += bytes.substr(stop, next - stop);
        pos = next;
    }
    out.bytes += bytes.substr(end);
    return out;
}

}  // namespace mkmid::converter

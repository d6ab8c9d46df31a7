#include "converter/listing_fix.h"

#include <algorithm>
#include <cctype>
#include <cerrno>

#include "converter/decoder.h"
#include "converter/listing_format.h"
#include "converter/near_miss.h"
#include "files/output_file.h"
#include "platform/os_calls.h"
#include "runtime/runtime.h"
#include "runtime/text.h"
#include "runtime/text_file.h"

namespace mkmid::converter {
namespace {

constexpr char kCR = '\r';
constexpr char kLF = '\n';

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

// A line whose marker stands away from its column: moved back at its one
// tab before the marker, or else at its start. Empty when the shift cannot
// be undone there (two tabs, too few blanks at the start, or a line that
// still is no event line).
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
    } else if (tabs != 0) {
        return {};
    } else if (shift > 0) {
        moved = blanks(static_cast<std::size_t>(shift)) + std::string(text);
        how = plural(static_cast<std::size_t>(shift), "blank") + " added at the start";
    } else {
        auto cut = static_cast<std::size_t>(-shift);
        if (text.find_first_not_of(' ') < cut) {
            return {};
        }
        moved = std::string(text.substr(cut));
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
    if (count == 0 || count > columns::kVelocityWidth || end - from <= columns::kVelocityWidth ||
        from + count > runtime::kListingLineCapacity) {
        // No velocity; more digits than it holds (more than one reading);
        // blank and digits that fit the columns read, as written; or digits
        // that would still lie beyond the columns read.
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

}  // namespace

FileBytes readWholeFile(runtime::Runtime& rt, const std::string& path) {
    FileBytes file;
    int handle = rt.os->openRead(path);
    if (handle < 0) {
        file.error = -handle;
        return file;
    }
    constexpr std::size_t kBlock = 1 << 16;
    long n = 0;
    do {
        std::size_t had = file.bytes.size();
        file.bytes.resize(had + kBlock);
        n = rt.os->read(handle, file.bytes.data() + had, kBlock);
        file.bytes.resize(had + static_cast<std::size_t>(std::max(n, 0L)));
    } while (n > 0);
    file.error = n < 0 ? static_cast<int>(-n) : 0;
    static_cast<void>(rt.os->close(handle));  // opened for reading: nothing is lost
    return file;
}

int replaceFile(runtime::Runtime& rt, const std::string& path, std::string_view bytes) {
    files::WholeFileWrite written = files::writeWholeFile(rt, path, bytes);
    if (written.failed == files::WriteStep::none) {
        return 0;
    }
    return written.error != 0 ? -written.error : EIO;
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

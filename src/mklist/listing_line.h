#pragma once
// A listing line built in place in a sink's buffer: blanks, with fields
// placed by column (counted from 1), numbers and hex bytes from tables. The
// plain and the full form's writers both build their lines this way.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "mklist/listing_writer.h"

namespace mkmid::mklist {

/// The digits of 0..99 and the hex digits of 0..255, two characters each.
struct DigitTables {
    char decimal[100][2] = {};
    char hex[256][2] = {};
    constexpr DigitTables() {
        constexpr char kHex[] = "0123456789abcdef";
        for (int i = 0; i < 100; ++i) {
            decimal[i][0] = static_cast<char>('0' + i / 10);
            decimal[i][1] = static_cast<char>('0' + i % 10);
        }
        for (int i = 0; i < 256; ++i) {
            hex[i][0] = kHex[i >> 4];
            hex[i][1] = kHex[i & 0xF];
        }
    }
};

inline constexpr DigitTables kDigits;

/// The columns a plain line may fill, and the line end every line gets.
inline constexpr std::size_t kLineWidth = 80;
inline constexpr std::string_view kLineEnd = "\r\n";

/// A line under construction, `room` blank columns in the sink's buffer,
/// which is flushed first when it has less room left.
struct Line {
    char* text;
    std::size_t length = 0;

    explicit Line(Sink& sink, std::size_t room = kLineWidth) {
        room += kLineEnd.size();
        if (sink.buffer.size() - sink.used < room) {
            flushSink(sink);
        }
        text = sink.buffer.data() + sink.used;
        std::memset(text, ' ', room);
    }
    /// A line in a buffer of `room` columns of the caller's.
    Line(char* buffer, std::size_t room) : text(buffer) { std::memset(text, ' ', room); }
    // A text of known length, so that the copy needs no call.
    template <std::size_t N>
    void at(std::size_t column, const char (&s)[N]) {
        std::memcpy(text + column - 1, s, N - 1);
    }
    void at(std::size_t column, std::string_view s) {
        std::memcpy(text + column - 1, s.data(), s.size());
    }
    void atChar(std::size_t column, char c) { text[column - 1] = c; }
    // A number right-aligned so that it ends in column `last`, two digits
    // at a time; the column of its first digit. 32 bits for the plain
    // form's fields, 64 for the full form's times.
    std::size_t number(std::size_t last, std::uint32_t v) { return digits(last, v); }
    std::size_t number64(std::size_t last, std::uint64_t v) { return digits(last, v); }
    template <typename Unsigned>
    std::size_t digits(std::size_t last, Unsigned v) {
        char* p = text + last - 2;
        while (v >= 100) {
            std::memcpy(p, kDigits.decimal[v % 100], 2);
            v /= 100;
            p -= 2;
        }
        if (v >= 10) {
            std::memcpy(p, kDigits.decimal[v], 2);
            return static_cast<std::size_t>(p - text) + 1;
        }
        p[1] = static_cast<char>('0' + v);
        return static_cast<std::size_t>(p - text) + 2;
    }
    // A number left-aligned from `column` on; the column behind it.
    std::size_t numberFrom(std::size_t column, std::uint32_t v) {
        std::size_t digits = v >= 100 ? 3 : v >= 10 ? 2 : 1;
        number(column + digits - 1, v);
        return column + digits;
    }
    // Two lower-case hex digits from `column` on.
    void hexByte(std::size_t column, std::uint8_t b) {
        std::memcpy(text + column - 1, kDigits.hex[b], 2);
    }
    // The running byte offset in columns 1 to 8, and its ":".
    void offset(std::uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            std::memcpy(text + 2 * i, kDigits.hex[(v >> (24 - 8 * i)) & 0xFF], 2);
        }
        text[8] = ':';
    }
};

/// The line, with its line end, becomes part of what the sink holds.
inline void putLine(Sink& sink, Line& line) {
    std::memcpy(line.text + line.length, kLineEnd.data(), kLineEnd.size());
    sink.used += line.length + kLineEnd.size();
}

/// The name of a note 0..127 ("C-1" to "G9") in a spelling (as
/// smf::noteNameIn spells it), padded to four columns, and its length.
struct NoteName {
    const char* text;
    std::size_t length;
};
NoteName noteName(std::uint8_t note, Spelling spelling);

}  // namespace mkmid::mklist

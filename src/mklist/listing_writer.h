#pragma once
// The lines of a listing, in the columns the conversion reads: a few header
// comment lines, the tempo line, one line per event, and the closing
// comment lines. Header lines never pass the conversion's event filter.
// Lines are gathered in a buffer and go out in large blocks.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "files/output_file.h"
#include "mklist/summary.h"

namespace mkmid::runtime {
struct Runtime;
}

namespace mkmid::mklist {

/// Where the listing goes: an output file (the standard output is one
/// written directly), through its own write call; or a text in memory;
/// without either, nowhere.
struct Sink {
    runtime::Runtime* rt = nullptr;
    files::OutputFile* file = nullptr;
    std::string* text = nullptr;
    std::array<char, 1 << 16> buffer;  // its first `used` bytes hold the text
    std::size_t used = 0;
    int error = 0;  // -errno of the first failed write; later writes are dropped
};

/// A sink into an open output file (kept on the heap: its buffer is large).
[[nodiscard]] std::unique_ptr<Sink> sinkInto(runtime::Runtime& rt, files::OutputFile& file);

/// A sink that appends to `text` (kept on the heap: its buffer is large).
[[nodiscard]] std::unique_ptr<Sink> sinkIntoText(std::string& text);

/// Writes what the buffer holds.
void flushSink(Sink& sink);

/// Text of any length into the sink, through its buffer.
void putText(Sink& sink, std::string_view text);

/// A comment line: "; " and the text with every character that could make
/// the line an event line, or break it, replaced; at most 80 columns.
void writeCommentLine(Sink& sink, std::string_view text);

/// The rebuild command as a comment line: whole, however long, with only a
/// ":" that would make it an event line changed.
void writeCommandLine(Sink& sink, std::string_view command);

/// The text as a comment line would carry it.
std::string commentText(std::string_view text);

/// The comment lines that open a listing.
struct ListingHead {
    std::string_view songName;
    int format = 1;
    std::size_t tracks = 0;
    std::uint16_t division = 96;
    std::string_view version;
};
void writeHead(Sink& sink, const ListingHead& head);

/// The tempo line, which sets the tempo (10..255).
void writeTempoLine(Sink& sink, int tempo);

/// How a note's name is spelled: in sharps, or in flats in a key of flats.
/// The value is where the spelling's names begin in the table of names.
enum class Spelling : std::uint8_t { sharps = 0, flats = 128 };

/// The spelling of a key of `sharps` (below 0, flats): the sign bit moved to
/// the flats' value, without a branch, as this runs for every line.
inline Spelling spellingFor(std::int32_t sharps) {
    return static_cast<Spelling>(static_cast<std::uint32_t>(sharps) >> 31 << 7);
}

/// One event line; `offset` is the running byte offset of columns 1 to 8.
struct EventLine {
    std::int32_t clock = 0;
    int channel = 1;  // 1..16
    LineKind kind = LineKind::noteOn;
    std::uint8_t data1 = 0;                // note, program (0..127) or controller
    std::uint8_t data2 = 0;                // velocity (held to 0..99) or controller value
    Spelling spelling = Spelling::sharps;  // of a note's name, for the key in force
};
void writeEventLine(Sink& sink, std::uint32_t& offset, const EventLine& line);

/// The closing comment lines.
void writeTail(Sink& sink);

}  // namespace mkmid::mklist

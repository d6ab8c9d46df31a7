#include "mklist/listing_writer.h"

#include <algorithm>
#include <cstring>

#include "converter/listing_format.h"
#include "smf/smf_format.h"

namespace mkmid::mklist {
namespace {

namespace col = converter::columns;
namespace mk = converter::markers;

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::size_t kLineWidth = 80;
constexpr auto kMaxVelocity = static_cast<std::uint8_t>(converter::ranges::kVelocity.last);
constexpr char kHex[] = "0123456789abcdef";
constexpr const char* kNoteNames[] = {"C",  "C#", "D",  "D#", "E",  "F",
                                      "F#", "G",  "G#", "A",  "A#", "B"};

void put(Sink& sink, std::string_view text) {
    if (text.size() > sink.buffer.size() - sink.used) {
        flushSink(sink);
    }
    std::memcpy(sink.buffer.data() + sink.used, text.data(), text.size());
    sink.used += text.size();
}

// The digits of 0..99 and the hex digits of 0..255, two characters each.
struct DigitTables {
    char decimal[100][2] = {};
    char hex[256][2] = {};
    constexpr DigitTables() {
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

constexpr DigitTables kDigits;

constexpr const DigitTables& tables() {
    return kDigits;
}

// A line under construction: blanks, with fields placed by column (from 1).
// It is built in place in the sink's buffer, which has room for it.
struct Line {
    static constexpr std::size_t kRoom = kLineWidth + 2;
    char* text;
    std::size_t length = 0;

    explicit Line(Sink& sink) {
        if (sink.buffer.size() - sink.used < kRoom) {
            flushSink(sink);
        }
        text = sink.buffer.data() + sink.used;
        std::memset(text, ' ', kRoom);
    }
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
    // at a time.
    void number(std::size_t last, std::uint32_t v) {
        char* p = text + last - 2;
        while (v >= 100) {
            std::memcpy(p, tables().decimal[v % 100], 2);
            v /= 100;
            p -= 2;
        }
        if (v >= 10) {
            std::memcpy(p, tables().decimal[v], 2);
        } else {
            p[1] = static_cast<char>('0' + v);
        }
    }
    // Two lower-case hex digits from `column` on.
    void hexByte(std::size_t column, std::uint8_t b) {
        std::memcpy(text + column - 1, tables().hex[b], 2);
    }
    void offset(std::uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            std::memcpy(text + 2 * i, tables().hex[(v >> (24 - 8 * i)) & 0xFF], 2);
        }
        text[8] = ':';
    }
};

// The names of the notes 0..127 ("C-1" to "G9"), each padded to 4.
struct NoteNames {
    char names[128][4];
    unsigned char lengths[128];
    NoteNames() {
        for (int n = 0; n < 128; ++n) {
            std::string name = std::string(kNoteNames[n % 12]) + std::to_string(n / 12 - 1);
            std::memset(names[n], ' ', 4);
            std::memcpy(names[n], name.data(), name.size());
            lengths[n] = static_cast<unsigned char>(name.size());
        }
    }
};

const NoteNames& noteNames() {
    static const NoteNames names;
    return names;
}

// The line, with its line end, becomes part of what the sink holds.
void putLine(Sink& sink, Line& line) {
    std::memcpy(line.text + line.length, kLineEnd.data(), kLineEnd.size());
    sink.used += line.length + kLineEnd.size();
}

// The event's bytes behind the offset, as the example shows them.
int placeBytes(Line& line, const EventLine& e, std::uint8_t status, std::uint8_t data2) {
    line.hexByte(11, status);
    line.hexByte(14, e.data1);
    if (e.kind == LineKind::program) {
        return 2;
    }
    line.hexByte(17, data2);
    return 3;
}

void placeNote(Line& line, const EventLine& e, std::uint8_t velocity) {
    line.at(col::kKind, mk::kNote);
    if (e.kind == LineKind::noteOn) {
        line.at(col::kOn, mk::kOn);
    } else {
        line.at(col::kOn, mk::kOff);
    }
    line.number(col::kNote + col::kNoteWidth - 1, e.data1);
    std::size_t v = col::kVelocitySearch + 1;
    line.atChar(v, mk::kVelocity);
    line.number(velocity >= 10 ? v + 2 : v + 1, velocity);
    const NoteNames& names = noteNames();
    std::memcpy(line.text + v + 4, names.names[e.data1], 4);
    line.length = v + 4 + names.lengths[e.data1];
}

std::uint8_t statusOf(const EventLine& e) {
    int high = e.kind == LineKind::noteOn    ? 0x90
               : e.kind == LineKind::noteOff ? 0x80
               : e.kind == LineKind::program ? 0xC0
                                             : 0xB0;
    return static_cast<std::uint8_t>(high + e.channel - 1);
}

}  // namespace

std::unique_ptr<Sink> sinkInto(runtime::Runtime& rt, files::OutputFile& file) {
    auto sink = std::make_unique_for_overwrite<Sink>();
    sink->rt = &rt;
    sink->file = &file;
    return sink;
}

void flushSink(Sink& sink) {
    if (sink.file == nullptr) {
        sink.used = 0;  // written to nowhere
        return;
    }
    if (sink.error == 0) {
        sink.error = files::writeAllOutput(*sink.rt, *sink.file, {sink.buffer.data(), sink.used});
    }
    sink.used = 0;
}

std::string commentText(std::string_view text) {
    std::string out;
    for (char c : text) {
        auto u = static_cast<unsigned char>(c);
        if (c == ':') {
            out += '.';  // no ":" at all: no event marker, no tempo marker
        } else if (u < 32 || u == 127) {
            out += '?';
        } else {
            out += c;
        }
    }
    return out;
}

void writeCommentLine(Sink& sink, std::string_view text) {
    std::string line = "; " + commentText(text);
    if (line.size() > kLineWidth) {
        line.resize(kLineWidth);
    }
    while (line.size() > 1 && line.back() == ' ') {
        line.pop_back();
    }
    put(sink, line);
    put(sink, kLineEnd);
}

void writeCommandLine(Sink& sink, std::string_view command) {
    std::string line = "; " + std::string(command);
    // Only these columns could make it an event line.
    if (line.size() >= col::kEventMarker && line[col::kEventMarker - 1] == ':') {
        line[col::kEventMarker - 1] = '.';
    }
    if (line.size() >= col::kTempoMarker && line[col::kTempoMarker - 1] == ':') {
        line[col::kTempoMarker - 1] = '.';
    }
    for (char& c : line) {
        auto u = static_cast<unsigned char>(c);
        c = u < 32 || u == 127 ? '?' : c;
    }
    put(sink, line);
    put(sink, kLineEnd);
}

void writeHead(Sink& sink, const ListingHead& head) {
    writeCommentLine(sink, std::string(head.songName) + " - listing written by mklist " +
                               std::string(head.version));
    std::string shape = "format " + std::to_string(head.format) + ", " +
                        std::to_string(head.tracks) + (head.tracks == 1 ? " track, " : " tracks, ");
    if (head.division & 0x8000) {
        int frames = -static_cast<std::int8_t>(head.division >> 8);
        shape += std::to_string(frames) + " frames a second, " +
                 std::to_string(head.division & 0xFF) + " ticks a frame";
    } else {
        shape += std::to_string(head.division) + " ticks per quarter note";
    }
    writeCommentLine(sink, shape);
    writeCommentLine(sink, "");
    writeCommentLine(sink, "offset    bytes                         clock  chan event");
    writeCommentLine(sink, "");
}

void writeTempoLine(Sink& sink, int tempo) {
    Line line(sink);
    line.offset(0);
    line.at(col::kTempoMarker, mk::kTempo);
    line.hexByte(col::kTempoValue, static_cast<std::uint8_t>(tempo));
    line.at(col::kTempoWord, mk::kTempoWord);
    std::string text = std::to_string(tempo) + " bpm";
    line.at(col::kTempoWord + 7, text);
    line.length = col::kTempoWord + 6 + text.size();
    putLine(sink, line);
}

void writeEventLine(Sink& sink, std::uint32_t& offset, const EventLine& e) {
    Line line(sink);
    std::uint8_t data2 = e.data2;
    if (e.kind == LineKind::noteOn || e.kind == LineKind::noteOff) {
        data2 = std::min(data2, kMaxVelocity);
    }
    line.offset(offset);
    offset += static_cast<std::uint32_t>(placeBytes(line, e, statusOf(e), data2)) + 1;
    line.number(col::kTime + col::kTimeWidth - 1, static_cast<std::uint32_t>(e.clock));
    line.number(col::kChannel + col::kChannelWidth - 1, static_cast<std::uint32_t>(e.channel));
    line.atChar(col::kEventMarker, mk::kEvent);
    switch (e.kind) {
        case LineKind::program:
            line.at(col::kKind, mk::kProgram);
            line.number(col::kProgram + col::kProgramWidth - 1, e.data1 + 1u);
            line.length = col::kProgram + col::kProgramWidth - 1;
            break;
        case LineKind::sustain:
            line.at(col::kKind, mk::kSustain);
            line.at(col::kOn, "ped");
            if (data2 >= smf::controller::kPedalDownFrom) {
                line.at(col::kSustain, "p  down");
                line.length = col::kSustain + 6;
            } else {
                line.at(col::kSustain, "-  up");
                line.length = col::kSustain + 4;
            }
            break;
        default:
            placeNote(line, e, data2);
            break;
    }
    putLine(sink, line);
}

void writeTail(Sink& sink) {
    writeCommentLine(sink, "");
    writeCommentLine(sink, "end of listing");
}

}  // namespace mkmid::mklist

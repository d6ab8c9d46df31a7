/*
 * Turns listing events and header data into fixed-column text lines, gathered in a sink's buffer
 * and handed on in blocks to a file or a string. Event and tempo lines are built in place at the
 * buffer's free end and count only once putLine adds them, while comment lines are made as strings
 * and copied in by putText. The caller keeps the running byte offset and passes it from one event
 * line to the next. Nothing here flushes at the end, so the caller has to call flushSink after the
 * last line.
 */
#include "mklist/listing_writer.h"

#include <algorithm>
#include <cstring>

#include "converter/listing_format.h"
#include "mklist/listing_line.h"
#include "smf/musical_time.h"
#include "smf/smf_format.h"

namespace mkmid::mklist {
namespace {

namespace col = converter::columns;
namespace mk = converter::markers;

// Narrowed to the type of a data byte, so that std::min can compare the two directly.
constexpr auto kMaxVelocity = static_cast<std::uint8_t>(converter::ranges::kVelocity.last);

void put(Sink& sink, std::string_view text) {
    putText(sink, text);
}

// The names of the notes 0..127 ("C-1" to "G9"), each padded to 4: in
// sharps at 0..127, in flats at 128..255, where each spelling's value says.
// Made at compile time, so that looking one up takes no guard.
struct NoteNames {
    char names[256][smf::kNoteNameChars] = {};
    unsigned char lengths[256] = {};
};

// The table's index carries both note and spelling: the low seven bits are the note, and from 128
// on a key of one flat is passed to get the flat names. The blanks go in first, so that a short
// name is already padded.
constexpr NoteNames makeNoteNames() {
    NoteNames n;
    for (int i = 0; i < 256; ++i) {
        std::int32_t sharps = i < static_cast<int>(Spelling::flats) ? 0 : -1;
        for (char& c : n.names[i]) {
            c = ' ';
        }
        n.lengths[i] = static_cast<unsigned char>(smf::spellNote(i & 0x7F, sharps, n.names[i]));
    }
    return n;
}

constexpr NoteNames kNoteNames = makeNoteNames();

// The event's bytes behind the offset, as the example shows them.
int placeBytes(Line& line, const EventLine& e, std::uint8_t status, std::uint8_t data2) {
    // The columns are fixed and the result is the number of bytes shown, by which writeEventLine
    // advances the offset.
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
    // The number is placed by its last column, so that column depends on the digits: 7 ends at v +
    // 1 and 64 at v + 2, and both begin right behind the marker.
    line.number(velocity >= 10 ? v + 2 : v + 1, velocity);
    NoteName name = noteName(e.data1, e.spelling);
    // Four characters are copied whatever the name's length, which keeps the copy a fixed size;
    // the line's length then leaves the padding out.
    std::memcpy(line.text + v + 4, name.text, 4);
    line.length = v + 4 + name.length;
}

std::uint8_t statusOf(const EventLine& e) {
    int high = e.kind == LineKind::noteOn    ? 0x90
               : e.kind == LineKind::noteOff ? 0x80
               : e.kind == LineKind::program ? 0xC0
                                             : 0xB0;
    // Channels count from 1 here but from 0 in the status byte: a note-on on channel 10 gives 0x90
    // + 9 = 0x99.
    return static_cast<std::uint8_t>(high + e.channel - 1);
}

}  // namespace

NoteName noteName(std::uint8_t note, Spelling spelling) {
    // The mask keeps the note below 128, so the OR acts as an addition: note 61 in flats is entry
    // 189.
    std::size_t i = (note & 0x7Fu) | static_cast<std::uint8_t>(spelling);
    return {kNoteNames.names[i], kNoteNames.lengths[i]};
}

void putText(Sink& sink, std::string_view text) {
    // Fills the buffer to the brim and flushes until the rest fits. The loop ends even after a
    // failed write, because flushSink empties the buffer in every case.
    while (text.size() > sink.buffer.size() - sink.used) {
        std::size_t room = sink.buffer.size() - sink.used;
        std::memcpy(sink.buffer.data() + sink.used, text.data(), room);
        sink.used += room;
        text.remove_prefix(room);
        flushSink(sink);
    }
    std::memcpy(sink.buffer.data() + sink.used, text.data(), text.size());
    sink.used += text.size();
}

std::unique_ptr<Sink> sinkInto(runtime::Runtime& rt, files::OutputFile& file) {
    // The buffer has no initializer and stays unfilled, which saves clearing 64 KiB; the other
    // members still get their defaults.
    auto sink = std::make_unique_for_overwrite<Sink>();
    sink->rt = &rt;
    sink->file = &file;
    return sink;
}

std::unique_ptr<Sink> sinkIntoText(std::string& text) {
    auto sink = std::make_unique_for_overwrite<Sink>();
    sink->text = &text;
    return sink;
}

void flushSink(Sink& sink) {
    if (sink.text != nullptr) {
        sink.text->append(sink.buffer.data(), sink.used);
    }
    if (sink.file == nullptr) {
        sink.used = 0;  // written to nowhere
        return;
    }
    // The first error sticks and later blocks are dropped, yet the buffer is emptied all the same,
    // so writers can carry on and the caller can check the error once at the end.
    if (sink.error == 0) {
        sink.error = files::writeAllOutput(*sink.rt, *sink.file, {sink.buffer.data(), sink.used});
    }
    sink.used = 0;
}

std::string commentText(std::string_view text) {
    std::string out;
    for (char c : text) {
        // Unsigned, since a plain char may be signed and bytes from 128 up would then count as
        // below 32 and turn into "?".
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
    // Stops at one character, so that an empty text still leaves the ";" that makes the line a
    // comment.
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
    // A line break inside the command would otherwise start a new line that is no comment.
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
        // The high byte holds the frame rate negated: 0xE7 is -25, shown as 25 frames a second.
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
    // Columns count from 1, so the length equals the last column filled.
    line.length = col::kTempoWord + 6 + text.size();
    putLine(sink, line);
}

// Flattened: the line builder's steps inlined, as this runs for every line.
[[gnu::flatten]] void writeEventLine(Sink& sink, std::uint32_t& offset, const EventLine& e) {
    Line line(sink);
    std::uint8_t data2 = e.data2;
    if (e.kind == LineKind::noteOn || e.kind == LineKind::noteOff) {
        // Limited before anything is placed, so that the hex byte and the printed velocity agree.
        data2 = std::min(data2, kMaxVelocity);
    }
    line.offset(offset);
    // The line shows the offset from before this step; a program change then moves it on by 3,
    // other events by 4.
    offset += static_cast<std::uint32_t>(placeBytes(line, e, statusOf(e), data2)) + 1;
    // Digits grow leftwards from the field's last column, so the clock must not be negative or
    // wider than its field, or it would overwrite the columns before it.
    line.number(col::kTime + col::kTimeWidth - 1, static_cast<std::uint32_t>(e.clock));
    line.number(col::kChannel + col::kChannelWidth - 1, static_cast<std::uint32_t>(e.channel));
    line.atChar(col::kEventMarker, mk::kEvent);
    switch (e.kind) {
        case LineKind::program:
            line.at(col::kKind, mk::kProgram);
            // Programs are shown from 1, while the hex byte keeps the value from 0.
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

#pragma once
// A reference reader of Standard MIDI Files for the fuzzer, written apart
// from mklist's reader and as plainly as it can be: it takes the file as
// the format describes it and stops at the first thing it does not expect.
// What it finds before that, a tolerant reader must find too.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <tuple>

namespace mkmid::fuzz {

/// A note message: channel 1..16, key, and whether it is a note on.
using NoteKey = std::tuple<int, int, bool>;
/// How many of each note message a file or a listing holds.
using NoteCounts = std::map<NoteKey, int>;

/// The plain reader's position in the file.
struct PlainReader {
    std::string_view bytes;
    std::size_t pos = 0;
    std::size_t end = 0;
    bool ok = true;
};

inline std::uint32_t plainByte(PlainReader& r) {
    if (r.pos >= r.end) {
        r.ok = false;
        return 0;
    }
    return static_cast<std::uint8_t>(r.bytes[r.pos++]);
}

inline std::uint32_t plainNumber(PlainReader& r) {
    std::uint32_t value = 0;
    for (int i = 0; i < 4 && r.ok; ++i) {
        std::uint32_t b = plainByte(r);
        value = value << 7 | (b & 0x7F);
        if (b < 0x80) {
            return value;
        }
    }
    r.ok = false;
    return 0;
}

inline std::uint32_t plainFixed(std::string_view bytes, std::size_t at, int n) {
    std::uint32_t value = 0;
    for (int i = 0; i < n; ++i) {
        value = value << 8 | static_cast<std::uint8_t>(bytes[at + static_cast<std::size_t>(i)]);
    }
    return value;
}

// One event; false at End of Track or at anything unexpected. Meta and
// system-exclusive events end running status; a real-time byte (F8..FE),
// which a track should not hold, is an event of its own that leaves
// running status as it was.
inline bool plainEvent(PlainReader& r, std::uint32_t& running, NoteCounts& notes) {
    plainNumber(r);
    std::uint32_t status = plainByte(r);
    if (status < 0x80) {
        if (running == 0) {
            return false;
        }
        --r.pos;
        status = running;
    }
    if (!r.ok) {
        return false;
    }
    if (status == 0xFF || status == 0xF0 || status == 0xF7) {
        running = 0;
        std::uint32_t type = status == 0xFF ? plainByte(r) : 0;
        std::uint32_t length = plainNumber(r);
        if (!r.ok || length > r.end - r.pos) {
            return false;
        }
        r.pos += length;
        return !(status == 0xFF && type == 0x2F);
    }
    if (status >= 0xF8) {
        return true;
    }
    if (status > 0xF0) {
        return false;
    }
    running = status;
    std::uint32_t kind = status & 0xF0;
    std::uint32_t data1 = plainByte(r);
    std::uint32_t data2 = kind == 0xC0 || kind == 0xD0 ? 0 : plainByte(r);
    if (!r.ok || data1 >= 0x80 || data2 >= 0x80) {
        return false;
    }
    if (kind == 0x80 || kind == 0x90) {
        ++notes[{static_cast<int>(status & 0x0F) + 1, static_cast<int>(data1), kind == 0x90}];
    }
    return true;
}

/// The note messages of a file that begins with a well-formed header, up to
/// the first chunk that reaches past the end and, within each track, up to
/// End of Track or the first byte out of place. Empty for any other file.
inline NoteCounts plainNotes(std::string_view bytes) {
    NoteCounts notes;
    if (bytes.size() < 14 || bytes.substr(0, 4) != "MThd") {
        return notes;
    }
    std::uint32_t headerLength = plainFixed(bytes, 4, 4);
    std::uint32_t format = plainFixed(bytes, 8, 2);
    std::uint32_t division = plainFixed(bytes, 12, 2);
    bool smpte = (division & 0x8000) != 0;
    if (headerLength < 6 || headerLength > bytes.size() - 8 || format > 2 ||
        (division & (smpte ? 0xFF : 0x7FFF)) == 0) {
        return notes;
    }
    std::size_t pos = 8 + headerLength;
    while (pos + 8 <= bytes.size()) {
        std::uint32_t length = plainFixed(bytes, pos + 4, 4);
        if (length > bytes.size() - pos - 8) {
            break;
        }
        if (bytes.substr(pos, 4) == "MTrk") {
            PlainReader r{bytes, pos + 8, pos + 8 + length};
            std::uint32_t running = 0;
            while (r.pos < r.end && plainEvent(r, running, notes)) {
            }
        }
        pos += 8 + length;
    }
    return notes;
}

/// The note lines of a listing: the channel in columns 51-52, ":note on" or
/// ":note off" from column 53, the key in 63-65.
inline NoteCounts listedNotes(const std::string& listing) {
    NoteCounts notes;
    std::size_t start = 0;
    for (std::size_t end = listing.find('\n'); end != std::string::npos;
         start = end + 1, end = listing.find('\n', start)) {
        std::string_view line(listing.data() + start, end - start);
        if (line.size() < 65 || line.substr(52, 5) != ":note") {
            continue;
        }
        int channel = std::stoi(std::string(line.substr(50, 2)));
        int key = std::stoi(std::string(line.substr(62, 3)));
        ++notes[{channel, key, line.substr(58, 2) == "on"}];
    }
    return notes;
}

}  // namespace mkmid::fuzz

/*
 * Walks the bytes once from front to back and stops at the first fault. checkSmf reads the header
 * and each chunk's tag and length through a Cursor, then gives checkTrack a second Cursor that
 * ends with the chunk, so a broken track cannot read on into the next one. Reads through the
 * Cursor do not check bounds themselves; the callers ask has() first. A track's error text comes
 * back as a string, and checkSmf puts the track number, counted from 1, in front of it.
 */
#pragma once
// A small, independent reader that decides whether bytes form a well-formed
// Standard MIDI File: the header, chunk lengths, variable-length quantities,
// running status, data bytes below 0x80, and exactly one End of Track, at the
// end of each track. Used by tests and fuzzers to judge the writer's output.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace mkmid::test {

// After an error the other members keep what was read up to then: format stays -1 if the header is
// bad, and eventsPerTrack covers just the tracks that passed.
struct SmfCheck {
    std::string error;  // empty when the file is well formed
    int format = -1;
    int trackCount = 0;
    int division = 0;
    std::vector<int> eventsPerTrack;  // End of Track included
};

namespace smfcheck_detail {

struct Cursor {
    const std::uint8_t* data;
    // The end position counted from data, not the number of bytes left. pos must not pass it, or
    // the unsigned subtraction in has() wraps to a huge number.
    std::size_t size;
    std::size_t pos = 0;
    bool has(std::size_t n) const { return size - pos >= n; }
    // Most significant byte first, so 00 60 gives 96. The caller must have checked has(n), and n
    // may be at most 4 for the value to fit.
    std::uint32_t fixed(int n) {
        std::uint32_t v = 0;
        for (int i = 0; i < n; ++i) {
            v = v << 8 | data[pos++];
        }
        return v;
    }
};

// Reads a variable-length quantity of at most four bytes; false when broken.
inline bool varLen(Cursor& c, std::uint32_t& value) {
    value = 0;
    for (int i = 0; i < 4; ++i) {
        if (!c.has(1)) {
            return false;
        }
        std::uint8_t b = c.data[c.pos++];
        // 81 40 gives 1 * 128 + 64 = 192. Four groups of seven bits fit in the 32-bit value.
        value = value << 7 | (b & 0x7F);
        if ((b & 0x80) == 0) {
            return true;
        }
    }
    // The fourth byte still announced another one.
    return false;
}

// Expects a channel status, 80 to EF: C5 gives one data byte, 90 gives two.
inline int dataBytesOf(std::uint8_t status) {
    std::uint8_t high = status & 0xF0;
    return (high == 0xC0 || high == 0xD0) ? 1 : 2;
}

// Checks one track's events; returns an error or "".
inline std::string checkTrack(Cursor c, int& events) {
    // Zero stands for no running status; a real one has its top bit set.
    std::uint8_t running = 0;
    bool ended = false;
    events = 0;
    while (c.has(1)) {
        if (ended) {
            return "bytes after End of Track";
        }
        std::uint32_t delta;
        if (!varLen(c, delta)) {
            return "bad delta time";
        }
        if (!c.has(1)) {
            return "event missing after delta time";
        }
        // Looked at without moving on, because under running status this byte is already the first
        // data byte.
        std::uint8_t status = c.data[c.pos];
        ++events;
        if (status == 0xFF) {
            c.pos++;
            if (!c.has(1)) {
                return "meta type missing";
            }
            std::uint8_t type = c.data[c.pos++];
            std::uint32_t length;
            // The order matters: length holds a complete value only when varLen succeeded.
            if (!varLen(c, length) || !c.has(length)) {
                return "bad meta length";
            }
            if (type == 0x2F) {
                if (length != 0) {
                    return "End of Track with data";
                }
                ended = true;
            }
            if (type == 0x51 && length != 3) {
                return "Set Tempo length not 3";
            }
            c.pos += length;
            running = 0;
            continue;
        }
        if (status == 0xF0 || status == 0xF7) {
            c.pos++;
            std::uint32_t length;
            if (!varLen(c, length) || !c.has(length)) {
                return "bad sysex length";
            }
            // The last byte is left out, since the closing F7 is above 7F. Writing i + 1 < length
            // also keeps a length of 0 from wrapping.
            for (std::uint32_t i = 0; i + 1 < length; ++i) {
                if (c.data[c.pos + i] >= 0x80) {
                    return "sysex data byte above 7F";
                }
            }
            c.pos += length;
            running = 0;
            continue;
        }
        if (status >= 0x80) {
            // F0, F7 and FF were handled above, so this catches the remaining system statuses.
            if (status >= 0xF0) {
                return "system message in a track";
            }
            running = status;
            c.pos++;
        } else if (running == 0) {
            return "data byte without running status";
        }
        int n = dataBytesOf(running);
        if (!c.has(static_cast<std::size_t>(n))) {
            return "channel message cut short";
        }
        for (int i = 0; i < n; ++i) {
            if (c.data[c.pos++] >= 0x80) {
                return "data byte above 7F";
            }
        }
    }
    return ended ? "" : "no End of Track";
}

}  // namespace smfcheck_detail

/// Checks the bytes of a whole file.
inline SmfCheck checkSmf(const std::vector<std::uint8_t>& bytes) {
    using namespace smfcheck_detail;
    SmfCheck result;
    Cursor c{bytes.data(), bytes.size()};
    // The 14 bytes cover the header reads below as well. The two fixed(4) calls run left to right,
    // taking the tag and then the chunk length.
    if (!c.has(14) || c.fixed(4) != 0x4D546864 || c.fixed(4) != 6) {
        result.error = "bad header chunk";
        return result;
    }
    result.format = static_cast<int>(c.fixed(2));
    result.trackCount = static_cast<int>(c.fixed(2));
    result.division = static_cast<int>(c.fixed(2));
    // Format 2 is refused altogether; format 1 may announce any number of tracks.
    if (result.format > 1 || (result.format == 0 && result.trackCount != 1)) {
        result.error = "format and track count disagree";
        return result;
    }
    for (int t = 0; t < result.trackCount; ++t) {
        if (!c.has(8) || c.fixed(4) != 0x4D54726B) {
            result.error = "track " + std::to_string(t + 1) + ": missing MTrk";
            return result;
        }
        std::uint32_t length = c.fixed(4);
        if (!c.has(length)) {
            result.error = "track " + std::to_string(t + 1) + ": length beyond the file";
            return result;
        }
        int events = 0;
        // Both cursors share the same base, so the end passed here is c.pos + length and not
        // length alone.
        std::string error = checkTrack(Cursor{bytes.data(), c.pos + length, c.pos}, events);
        if (!error.empty()) {
            result.error = "track " + std::to_string(t + 1) + ": " + error;
            return result;
        }
        result.eventsPerTrack.push_back(events);
        c.pos += length;
    }
    if (c.pos != bytes.size()) {
        result.error = "bytes after the last track";
    }
    return result;
}

}  // namespace mkmid::test

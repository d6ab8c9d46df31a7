// The file checker must reject what a MIDI reader would reject, or the tests
// and fuzzers that lean on it prove nothing.

#include "smf_checker.h"

#include <gtest/gtest.h>

#include <vector>

namespace mkmid::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Wraps the events in a header with division 96 and one MTrk chunk. Just one chunk is written
// whatever `tracks` says, which lets a test announce a track that is absent.
Bytes fileWithTrack(const Bytes& events, int format = 0, int tracks = 1) {
    Bytes file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 0, 0, 0x60, 'M', 'T', 'r', 'k'};
    // Bytes 9 and 11 are the low halves of the two-byte format and track count.
    file[9] = static_cast<std::uint8_t>(format);
    file[11] = static_cast<std::uint8_t>(tracks);
    for (int shift = 24; shift >= 0; shift -= 8) {
        // The cast keeps the low eight bits of each shift, so the length goes out highest byte
        // first.
        file.push_back(static_cast<std::uint8_t>(events.size() >> shift));
    }
    for (std::uint8_t b : events) {
        file.push_back(b);
    }
    return file;
}

TEST(SmfChecker, AcceptsAWellFormedTrack) {
    SmfCheck check =
        checkSmf(fileWithTrack({0x00, 0x90, 60,   100,  0x60, 64,   100,  0x81, 0x40, 0xC0, 5,
                                0x00, 0xF0, 0x03, 0x41, 0x10, 0xF7, 0x00, 0xFF, 0x2F, 0x00}));
    EXPECT_EQ(check.error, "");
    EXPECT_EQ(check.format, 0);
    EXPECT_EQ(check.division, 96);
    // A note, a second note under running status, a program change, an exclusive message and End
    // of Track.
    EXPECT_EQ(check.eventsPerTrack, std::vector<int>{5});
}

TEST(SmfChecker, RejectsBrokenFiles) {
    struct Case {
        const char* name;
        Bytes file;
    };
    Bytes good = fileWithTrack({0x00, 0xFF, 0x2F, 0x00});
    Bytes longer = good;
    // Byte 21 is the low byte of the track length, which now claims 5 where 4 bytes follow.
    longer[21] = 5;
    Bytes trailing = good;
    trailing.push_back(0);
    const Case cases[] = {
        {"no End of Track", fileWithTrack({0x00, 0x90, 60, 100})},
        {"event after End of Track", fileWithTrack({0x00, 0xFF, 0x2F, 0x00, 0x00, 0x90, 1, 1})},
        {"data byte above 7F", fileWithTrack({0x00, 0x90, 0x80, 100, 0x00, 0xFF, 0x2F, 0x00})},
        {"running status at the start", fileWithTrack({0x00, 60, 100, 0x00, 0xFF, 0x2F, 0x00})},
        {"five-byte delta", fileWithTrack({0x81, 0x81, 0x81, 0x81, 0x00, 0xFF, 0x2F, 0x00})},
        {"chunk longer than the file", longer},
        {"bytes after the last track", trailing},
        {"two tracks announced in format 0", fileWithTrack({0x00, 0xFF, 0x2F, 0x00}, 0, 2)},
        {"missing second track", fileWithTrack({0x00, 0xFF, 0x2F, 0x00}, 1, 2)},
        {"short header", Bytes{'M', 'T', 'h', 'd', 0, 0}},
    };
    // The unchanged file must pass, or the altered copies would prove nothing by failing.
    EXPECT_EQ(checkSmf(good).error, "");
    for (const Case& c : cases) {
        EXPECT_NE(checkSmf(c.file).error, "") << c.name;
    }
}

}  // namespace
}  // namespace mkmid::test

// The read loop: every line of the listing goes to the decoder; a
// conversion's reading shows the progress line every 512 lines, a noted
// reading hears every line and shows none.

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>

#include "converter/conversion.h"
#include "smf/event_store.h"
#include "test_util.h"

namespace mkmid::converter {
namespace {

// A listing of `lines` lines, every third a note on.
std::string listingOf(int lines) {
    // The 40 blanks and the ten characters of the time field put the channel digit in column 52
    // and ":note" in column 53, where the decoder looks for it.
    const std::string note = std::string(40, ' ') + "  100     " + " 1:note on   60    v64";
    std::string text;
    for (int i = 1; i <= lines; ++i) {
        // Counting from 1 makes the number of notes lines / 3 rounded down: 512 lines hold 170.
        // The last line has its CR LF too.
        text += (i % 3 == 0 ? note : std::string("; comment")) + "\r\n";
    }
    return text;
}

struct Reading {
    test::TempDir dir;
    test::TestRuntime t;
    smf::EventStore store;
    Converter converter;

    explicit Reading(int lines) {
        // The temporary stream closes at the end of this statement, so the whole listing is on
        // disk before openListing reads it.
        std::ofstream(dir.file("l.txt"), std::ios::binary) << listingOf(lines);
        smf::initEventStore(store);
        EXPECT_TRUE(openListing(t.rt, converter.settings.listing, dir.file("l.txt")).opened);
    }
    ~Reading() { smf::releaseEventStore(t.rt, store); }
};

TEST(ReadLoop, ProgressEvery512LinesOfAConversionAndNoneOfANotedReading) {
    struct Case {
        int lines;
        const char* shown;
    };
    // Each multiple of 512 is paired with the count just below it, so a progress line shown one
    // line early or late fails.
    const Case cases[] = {
        {511, ""},
        {512, "Lines:     512\r"},
        {1023, "Lines:     512\r"},
        {1024, "Lines:     512\rLines:    1024\r"},
    };
    for (const Case& c : cases) {
        Reading converted(c.lines);
        readListing(converted.t.rt, converted.store, converted.converter);
        EXPECT_EQ(converted.t.output(), c.shown) << c.lines;
        EXPECT_EQ(converted.converter.decoder.lineCount, c.lines);
        EXPECT_EQ(converted.converter.decoder.eventLineCount, c.lines / 3);

        // A second Reading starts with fresh counts and an empty output; lineCount can then be
        // compared with heard from the first line on.
        Reading noted(c.lines);
        int heard = 0;
        int eventLines = 0;
        readListingNoting(noted.t.rt, noted.store, noted.converter,
                          [&](std::string_view line, const LineNotes& notes) {
                              heard += 1;
                              // The decoder has counted the line when it is heard.
                              EXPECT_EQ(noted.converter.decoder.lineCount, heard);
                              bool event = notes.filter == LineFilter::eventLine;
                              // In listingOf's text only the notes start with a blank, so the
                              // first character tells which filter result is due.
                              EXPECT_EQ(event, line.starts_with(" ")) << heard;
                              eventLines += event ? 1 : 0;
                          });
        EXPECT_EQ(noted.t.output(), "") << c.lines;
        EXPECT_EQ(heard, c.lines);
        EXPECT_EQ(eventLines, c.lines / 3);
    }
}

TEST(ReadLoop, ProgressAtTheWrappedCount) {
    test::TestRuntime t;
    DecoderState state;
    // INT32_MIN is -4194304 * 512, so it is due a progress line; one more leaves a remainder of
    // -511 and shows nothing.
    state.lineCount = INT32_MIN;
    showProgress(t.rt, state);
    state.lineCount = INT32_MIN + 1;
    showProgress(t.rt, state);
    EXPECT_EQ(t.output(), "Lines: -2147483648\r");
}

}  // namespace
}  // namespace mkmid::converter

// The listing line decoder: the filter, the fields of each kind of line, the
// time rules, the jitter and its draws, tempo lines and store selection.

#include "converter/decoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/number.h"
#include "smf/event_store.h"
#include "test_util.h"

namespace mkmid::converter {
namespace {

using smf::ChannelEvent;

// The time of a packed record, by value (no reference may bind to it).
std::int32_t timeOf(const ChannelEvent& e) {
    return e.time;
}

struct Field {
    int column;  // counted from 1
    std::string_view text;
};

// A line holding the texts at their columns and blanks in between; it ends
// with the rightmost text.
std::string lineWith(std::initializer_list<Field> fields) {
    // Starts empty and is only ever lengthened, so the fields may come in any column order. Where
    // two of them overlap, the later one overwrites the earlier.
    std::string line;
    for (const Field& f : fields) {
        // The length the line needs to hold this field: a time of 5 characters at column 41 ends
        // at 40 + 5 = 45. An empty text still counts, so a velocity of "" at column 69 pads the
        // line to 68 characters.
        std::size_t end = static_cast<std::size_t>(f.column) - 1 + f.text.size();
        if (line.size() < end) {
            line.resize(end, ' ');
        }
        // The growth above guarantees that the replaced range lies inside the line, so the
        // replacement keeps the length and moves no other field.
        line.replace(static_cast<std::size_t>(f.column) - 1, f.text.size(), f.text);
    }
    return line;
}

// A note line; `velocity` starts at column 69.
std::string noteLine(std::string_view time, std::string_view channel, std::string_view onOff,
                     std::string_view note, std::string_view velocity = " v64") {
    // With the defaults the time fills columns 41 to 45, the channel 51 and 52, the on/off word
    // starts at 59 and the note number fills 63 to 65. The default velocity begins with a blank,
    // which puts its "v" in column 70 and its digits in 71 and 72.
    return lineWith(
        {{41, time}, {51, channel}, {53, ":note"}, {59, onOff}, {63, note}, {69, velocity}});
}

std::string noteOnAt(std::string_view time, std::string_view channel = " 1") {
    // The velocity stays at the default of 64, so such a note draws a random number as soon as a
    // test sets a velocity jitter.
    return noteLine(time, channel, "on", " 60");
}

std::string programLine(std::string_view program, std::string_view channel = " 1") {
    // The program field is four columns wide, 61 to 64, and so begins two columns before the note
    // number of a note line. The callers pass four characters to control the blanks on both sides.
    return lineWith({{41, "  100"}, {51, channel}, {53, ":pgm "}, {61, program}});
}

std::string sustainLine(std::string_view state) {
    return lineWith({{41, "  100"}, {51, " 1"}, {53, ":sus "}, {63, state}});
}

std::string tempoLine(std::string_view digits) {
    // Only the ": fd" in columns 9 to 12, the digits from column 14 and the word in columns 36 to
    // 40 matter to the tests. The digits are hexadecimal, so "50" means tempo 80.
    return lineWith({{1, "00000000"}, {9, ": fd"}, {14, digits}, {36, "tempo"}});
}

// A decoder on a fresh run-time and event store, started as a listing's
// read starts it.
struct Bench {
    // The members are built in this order and the decoder is set up from the four before it, so it
    // has to stay last. Tests change settings and state after construction and the decoder follows
    // the change with its next line.
    test::TestRuntime t;
    smf::EventStore store;
    ConverterSettings settings;
    DecoderState state;
    Decoder decoder{t.rt, store, settings, state};

    explicit Bench(std::int16_t format = 1) {
        // The store is initialised and the format set before the listing is started. Jitter, grid
        // and tempo are set later by the tests that need them, before their first line.
        smf::initEventStore(store);
        settings.format = format;
        startListing(decoder);
    }
    // The destructor body runs before the members are destroyed, so the run-time that the release
    // needs is still alive here.
    ~Bench() { smf::releaseEventStore(t.rt, store); }

    // Feeds the lines in order to the one decoder. Latest time, channel, tempo and random seed
    // carry over from line to line and from one call to the next, which is what the multi-line
    // tests rely on.
    void take(std::initializer_list<std::string> lines) {
        for (const std::string& line : lines) {
            takeLine(decoder, line);
        }
    }
    // The records of one store, oldest first.
    std::vector<ChannelEvent> events(int storeNumber) {
        // Each call opens a new reader, so a store can be read repeatedly, also between two calls
        // of take.
        smf::StoreReader reader = smf::openStore(store, storeNumber);
        std::vector<ChannelEvent> records;
        for (ChannelEvent record; smf::readNextEvent(reader, record);) {
            records.push_back(record);
        }
        return records;
    }
    // The one record of the one store in use.
    ChannelEvent only() {
        // The function returns a value, so the fatal ASSERT macros cannot be used in it. A wrong
        // count is recorded as a failure and the search goes on.
        EXPECT_EQ(store.channelsInUse.count(), 1u);
        // Stores are numbered from 1 while the channel byte of an event counts from 0, so channel
        // " 1" gives byte 0 in store 1.
        for (int n = 1; n <= smf::kChannelStores; ++n) {
            std::vector<ChannelEvent> all =
                store.channelsInUse.test(n) ? events(n) : std::vector<ChannelEvent>{};
            if (!all.empty()) {
                EXPECT_EQ(all.size(), 1u);
                return all[0];
            }
        }
        ADD_FAILURE() << "no record stored";
        // An empty record lets the caller's checks run on after the failure has been recorded.
        return ChannelEvent{};
    }
};

TEST(Decoder, WorkedExampleNoteOn) {
    Bench b;
    // Spells out the whole layout without the helpers: 40 blanks, time in 41 to 45, channel in 51
    // and 52, colon in 53, kind in 54 to 57, on/off from 59, note number in 63 to 65 and the
    // velocity text from 69.
    std::string line = std::string(40, ' ') + "  480" + std::string(5, ' ') + " 1" + ":" + "note" +
                       " " + "on" + "  " + " 60" + "   " + " v64";
    b.take({line});
    ChannelEvent e = b.only();
    EXPECT_EQ(e.tag, 1);
    EXPECT_EQ(e.kind, smf::kind::kNoteOn);
    EXPECT_EQ(e.channel, 0);
    EXPECT_EQ(e.data1, 60);
    EXPECT_EQ(e.data2, 64);
    // At the starting tempo of 120 a clock is 416 units long, and 480 x 416 = 199680.
    EXPECT_EQ(timeOf(e), 199680);
    // The spare bytes have to be 0, not left over from memory, because whole records are compared
    // byte by byte further down.
    EXPECT_EQ(e.spare[0] | e.spare[1] | e.spare[2] | e.spare[3], 0);
    EXPECT_EQ(b.state.lastTime, 199680);
    EXPECT_EQ(b.state.lastChannel, 0);
    EXPECT_EQ(b.store.channelsInUse.count(), 1u);
    EXPECT_TRUE(b.store.channelsInUse.test(1));
}

TEST(Decoder, WorkedExampleTempoLine) {
    Bench b;
    b.take({tempoLine("50")});
    // Hexadecimal 50 is 80. The clock lengths in these tests equal 50000 / tempo rounded down:
    // 50000 / 80 = 625, and 50000 / 120 gives 416.
    EXPECT_EQ(b.settings.tempo, 80);
    EXPECT_EQ(b.settings.clockLength, 625);
    EXPECT_EQ(b.state.eventLineCount, 1);
    EXPECT_TRUE(b.store.channelsInUse.none());  // a tempo line yields no event
}

TEST(Decoder, FilterPicksEventLinesAndCountsEveryLine) {
    struct Case {
        const char* name;
        std::string line;
        bool eventLine;
    };
    // A line gets through on either of two marks: a colon in column 53, or ": fd" in columns 9 to
    // 12. What stands elsewhere does not matter, and the letters are case-sensitive.
    const Case cases[] = {
        {"colon in column 53, anything in 9..12", lineWith({{9, "xxxx"}, {53, ":"}}), true},
        {"short line with : fd", lineWith({{9, ": fd"}}), true},
        {": fd without kind or tempo", lineWith({{9, ": fd"}, {20, "whatever"}}), true},
        {"52 characters, no marker", std::string(52, 'x'), false},
        {"colon in column 52", lineWith({{52, ":note"}}), false},
        {"upper-case : FD", lineWith({{9, ": FD"}, {36, "tempo"}}), false},
        {"empty line", "", false},
    };
    for (const Case& c : cases) {
        Bench b;
        b.take({c.line});
        EXPECT_EQ(b.state.lineCount, 1) << c.name;
        EXPECT_EQ(b.state.eventLineCount, c.eventLine ? 1 : 0) << c.name;
        // Passing the filter is not enough to make an event: the accepted lines here have neither
        // a known kind nor a tempo, so they are counted and store nothing.
        EXPECT_TRUE(b.store.channelsInUse.none()) << c.name;
    }
}

TEST(Decoder, TimeAndChannelFieldsAreReadRightAligned) {
    struct Case {
        const char* time;
        const char* channel;
        std::int32_t expectedTime;
        std::uint8_t expectedChannel;
    };
    // A field that does not parse reads as 0. For the channel, 1 is then subtracted and the result
    // kept as a byte, so "1 " and a blank field give 0 - 1 = 255. A leading "$" marks hexadecimal:
    // $01E0 is 480 clocks.
    const Case cases[] = {
        // At tempo 120 a listing clock is 416 units: 480 clocks are 199680.
        {"  480", " 1", 199680, 0},   {"480  ", " 1", 0, 0},  // a trailing blank fails the parse
        {"  480", "1 ", 199680, 255}, {"99999", "16", 41599584, 15}, {"    0", " 9", 0, 8},
        {"  4x0", " 2", 0, 1},        {"  -10", " 1", 0, 0},       // negative times become 0
        {"$01E0", " 3", 199680, 2},   {" +480", "+4", 199680, 3},  // signs and blanks-only fields
        {"     ", "  ", 0, 255},
    };
    for (const Case& c : cases) {
        Bench b;
        b.take({noteOnAt(c.time, c.channel)});
        ChannelEvent e = b.only();
        EXPECT_EQ(timeOf(e), c.expectedTime) << c.time << "|" << c.channel;
        EXPECT_EQ(e.channel, c.expectedChannel) << c.time << "|" << c.channel;
    }
}

TEST(Decoder, TimesNeverRunBackwards) {
    Bench b;
    // Clock 300 is 124800 units, less than the 166400 before it, so the event is put one unit
    // after the latest: 166401, and the next one 166402. An equal time such as the second 500 is
    // left alone. The negative and the unreadable time both read as 0 and are raised in the same
    // way.
    b.take({noteOnAt("  400"), noteOnAt("  300"), noteOnAt("  300"), noteOnAt("  500"),
            noteOnAt("  500"), noteOnAt("  -10"), noteOnAt("  4x0")});
    std::vector<std::int32_t> times;
    for (const ChannelEvent& e : b.events(1)) {
        times.push_back(timeOf(e));
    }
    // 400 and 500 clocks are 166400 and 208000 units.
    EXPECT_EQ(times,
              (std::vector<std::int32_t>{166400, 166401, 166402, 208000, 208000, 208001, 208002}));
    // The state keeps the time as stored, not as written. That is why several early events in a
    // row each get a later unit instead of sharing one.
    EXPECT_EQ(b.state.lastTime, 208002);
}

TEST(Decoder, CountsAndTimesAtTheirLimitsStayDefined) {
    Bench b;
    // The limits are written straight into the state, as reaching them line by line would take
    // over two billion lines. Clock 100 is far below the latest time, so the usual step of one
    // unit past it would overflow.
    b.state.lineCount = INT32_MAX;
    b.state.eventLineCount = INT32_MAX;
    b.state.lastTime = INT32_MAX;
    b.take({noteOnAt("  100")});
    // The line count wraps like a 32-bit counter.
    EXPECT_EQ(b.state.lineCount, INT32_MIN);
    // The event line count never comes back to 0.
    EXPECT_EQ(b.state.eventLineCount, INT32_MAX);
    // An earlier time after the largest one stays at it.
    EXPECT_EQ(timeOf(b.only()), INT32_MAX);
    EXPECT_EQ(b.state.lastTime, INT32_MAX);
}

TEST(Decoder, NoteNumberAndKind) {
    struct Case {
        const char* note;
        const char* onOff;
        std::uint8_t data1;
        std::uint8_t kind;
    };
    // The number is limited to 0..127 before it is narrowed to a byte; the other order would turn
    // 256 into 0 and -1 into 255. Unlike the time field, this one is trimmed, so "60 " is 60. Only
    // the exact text "on" makes a note on; "of" and "On" give a note off.
    const Case cases[] = {
        {" 60", "on", 60, smf::kind::kNoteOn},
        {"60 ", "on", 60, smf::kind::kNoteOn},  // trimmed
        {"  0", "of", 0, smf::kind::kNoteOff},
        {"127", "On", 127, smf::kind::kNoteOff},  // case-sensitive "on"
        {"128", "on", 127, smf::kind::kNoteOn},   // held to a data byte
        {"256", "on", 127, smf::kind::kNoteOn},   // not wrapped to 0
        {" -1", "on", 0, smf::kind::kNoteOn},     // not wrapped to 255
        {"  x", "on", 0, smf::kind::kNoteOn},
    };
    for (const Case& c : cases) {
        Bench b;
        b.take({noteLine("  100", " 1", c.onOff, c.note)});
        ChannelEvent e = b.only();
        EXPECT_EQ(e.data1, c.data1) << c.note;
        EXPECT_EQ(e.kind, c.kind) << c.note << " " << c.onOff;
    }
}

TEST(Decoder, VelocityFollowsTheFirstVInColumns69To79) {
    struct Case {
        const char* name;
        std::string velocity;  // from column 69 on
        std::uint8_t data2;
    };
    // The search for the "v" covers columns 69 to 79 and stops at the first one, even when no
    // number follows it, as in " va v9". At most two characters after it are read, so "v128" gives
    // 12 and "v 5" gives 5. The digit itself may lie in column 80.
    const Case cases[] = {
        {"one digit", " v7x", 7},
        {"one digit at the end of the line", " v7", 7},
        {"two digits", " v64", 64},
        {"at most two digits", " v128", 12},
        {"no v", "", 0},
        {"v in column 69", "v9", 9},
        {"v in column 79, digit in 80", std::string(10, ' ') + "v5", 5},
        {"v in column 80 is not looked at", std::string(11, ' ') + "v99", 0},
        {"the first v counts", " va v9", 0},
        {"blank then digit", " v 5", 5},
        {"digit then blank", " v5 ", 5},
        {"below 0 counts as 0", " v-5", 0},
        {"upper-case V", " V64", 0},
    };
    for (const Case& c : cases) {
        Bench b;
        b.take({noteLine("  100", " 1", "on", " 60", c.velocity)});
        EXPECT_EQ(b.only().data2, c.data2) << c.name;
    }
}

TEST(Decoder, VelocityJitterAndItsBounds) {
    // Each case is a note on that gets the first draw of its bound: -64 for
    // 64, -5 for 5, and +64 for -64.
    struct Case {
        const char* name;
        std::int16_t bound;
        std::string velocity;
        std::uint8_t data2;
    };
    // With first draws of -5, +64 and -64 the sums are 80 - 5 = 75, 99 + 64 = 163 held to 127, 64
    // - 64 = 0 raised to 1 and 50 - 64 = -14 raised to 1. In MIDI a note on of velocity 0 acts as
    // a note off, so jitter must neither silence a sounding note nor make a silent one sound.
    const Case cases[] = {
        {"jitter added", 5, " v80", 75},
        {"a sum above 127 becomes 127", -64, " v99", 127},
        {"a sum of exactly 0 becomes 1", 64, " v64", 1},
        {"a sum below 0 becomes 1", 64, " v50", 1},
        {"velocity 1 stays sounding", 64, " v1", 1},
        {"velocity 0 stays 0 when the jitter goes down", 64, " v0", 0},
        {"velocity 0 stays 0 when the jitter goes up", -64, " v0", 0},
        {"a field below 0 counts as velocity 0", -64, " v-5", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new bench for each case starts the random numbers over, so each note gets the first
        // draw of its bound.
        Bench b;
        b.settings.velocityJitter = c.bound;
        b.take({noteLine("    0", " 1", "on", " 60", c.velocity)});
        EXPECT_EQ(b.only().data2, c.data2);
    }
}

TEST(Decoder, ANoteOnOfVelocity0StillTakesItsDraw) {
    // The draws for a bound of 64 are -64, -60, 46: the note on after the
    // one of velocity 0 gets the second, as it would without the first note
    // being kept at 0.
    Bench b;
    b.settings.velocityJitter = 64;
    b.take({noteLine("    0", " 1", "on", " 60", " v0"),
            noteLine("    0", " 1", "on", " 60", " v99"),
            noteLine("    0", " 1", "on", " 60", " v70")});
    std::vector<int> velocities;
    for (const ChannelEvent& e : b.events(1)) {
        velocities.push_back(e.data2);
    }
    // The first note uses up -64 and stays at 0, the second gets 99 - 60 = 39 and the third 70 +
    // 46 = 116. Skipping the draw for velocity 0 would shift the values of the notes after it.
    EXPECT_EQ(velocities, (std::vector<int>{0, 39, 116}));
}

TEST(Decoder, NoteOffAndNoteWithoutVelocityDrawNothing) {
    Bench b;
    b.settings.velocityJitter = 64;
    b.take(
        {noteLine("    0", " 1", "of", " 60", " v64"), noteLine("    0", " 1", "on", " 60", "")});
    // A seed still at 0 shows that neither line has drawn a number. A note on without a "v" is
    // thus treated differently from one written "v0", which does draw.
    EXPECT_EQ(b.t.rt.random.randomSeed, 0u);
    b.take({noteLine("    0", " 1", "on", " 60", " v70")});  // gets the first draw, -64
    std::vector<ChannelEvent> e = b.events(1);
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e[0].data2, 64);
    EXPECT_EQ(e[1].data2, 0);
    // 70 - 64 = 6. The value also confirms that the two lines before left the sequence at its
    // start.
    EXPECT_EQ(e[2].data2, 6);
}

TEST(Decoder, TimeJitterIsDrawnBeforeVelocityJitter) {
    // Draws: 1st (bound 5) -5, 2nd (bound 64) -60, 3rd (bound 5) 4,
    // 4th (bound 64) -38.
    Bench b;
    b.settings.timeJitter = 5;
    b.settings.velocityJitter = 64;
    // Each note on takes two draws, first for the time, then for the velocity: 100 - 5 = 95 clocks
    // and 99 - 60 = 39, then 200 + 4 = 204 clocks and 99 - 38 = 61. Were the velocity drawn first,
    // the first note would get 99 - 64 = 35.
    b.take({noteLine("  100", " 1", "on", " 60", " v99"),
            noteLine("  200", " 1", "on", " 60", " v99")});
    std::vector<ChannelEvent> e = b.events(1);
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(timeOf(e[0]), 39520);  // 95 clocks
    EXPECT_EQ(e[0].data2, 39);
    EXPECT_EQ(timeOf(e[1]), 84864);  // 204 clocks
    EXPECT_EQ(e[1].data2, 61);
}

TEST(Decoder, ZeroBoundsDrawNothing) {
    Bench b;
    // Two hundred lines of four kinds run with both bounds at 0. Any stray draw among them would
    // move the seed.
    for (int i = 0; i < 50; ++i) {
        b.take({noteOnAt("  100"), noteLine("  100", " 1", "of", " 60"), programLine("   5"),
                sustainLine("p")});
    }
    EXPECT_EQ(b.t.rt.random.randomSeed, 0u);
    // A zero time bound shifts no velocity draw: the first note on gets the
    // first value.
    b.settings.velocityJitter = 64;
    b.take({noteLine("  100", " 1", "on", " 60", " v70")});
    EXPECT_EQ(b.events(1).back().data2, 6);
}

TEST(Decoder, ProgramChange) {
    struct Case {
        const char* program;
        std::uint8_t data1;
    };
    // Programs are written from 1 and stored from 0, so 12 becomes 11 and 128 becomes 127. Results
    // outside the data byte are held to its ends: 200 gives 127, and 0 and -5 give 0. Blanks
    // around the number are trimmed but a tab is not, and a blank between digits fails the parse.
    const Case cases[] = {
        {"  12", 11},  {"12  ", 11}, {" 12 ", 11}, {"   1", 0}, {" 128", 127}, {"   0", 0},
        {" 200", 127}, {"  -5", 0},  {"  xx", 0},  {"1 2 ", 0}, {"\t12 ", 0},
    };
    for (const Case& c : cases) {
        Bench b;
        b.take({programLine(c.program)});
        ChannelEvent e = b.only();
        EXPECT_EQ(e.kind, smf::kind::kProgramChange) << c.program;
        EXPECT_EQ(e.data1, c.data1) << c.program;
    }
}

TEST(Decoder, ProgramChangeKeepsTheSecondDataByte) {
    Bench b;
    b.take({noteLine("  100", " 1", "on", " 60", " v77"), programLine("  12")});
    // A MIDI program change carries a single data byte, and the decoder leaves the other as the
    // previous event set it: here the velocity 77 of the note.
    EXPECT_EQ(b.events(1).back().data2, 77);
}

TEST(Decoder, SustainPedal) {
    struct Case {
        std::string line;
        std::uint8_t data2;
    };
    // Only a lower-case "p" in column 63 presses the pedal and gives 127. Any other character, or
    // a line too short to reach that column, gives 0, pedal up.
    const Case cases[] = {
        {sustainLine("p"), 127},
        {sustainLine("P"), 0},
        {sustainLine("x"), 0},
        {lineWith({{41, "  100"}, {51, " 1"}, {53, ":sus "}}), 0},  // line ends before 63
    };
    for (const Case& c : cases) {
        Bench b;
        b.take({c.line});
        ChannelEvent e = b.only();
        EXPECT_EQ(e.kind, smf::kind::kControlChange) << c.line;
        // Controller 64 is the sustain pedal in MIDI.
        EXPECT_EQ(e.data1, 64) << c.line;
        EXPECT_EQ(e.data2, c.data2) << c.line;
    }
}

TEST(Decoder, TempoLines) {
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        std::int16_t tempo;
        std::int16_t clockLength;
    };
    // The colon in column 53 gets this line through the filter in place of ": fd". Digits and
    // tempo word stand in their usual columns, so it has to work like any other tempo line.
    const std::string tempoNoMarker = lineWith({{14, "50"}, {36, "tempo"}, {53, ":"}});
    // A tempo line counts until an event has been placed above time 0; events at 0 do not close
    // the window. Accepted values run from 10 (0a) to the two-digit maximum of 255 (ff), with
    // lower-case digits only. A refused line leaves tempo and clock length as they were and does
    // not keep a later valid one from counting. A line marked ":note" is decoded as a note even if
    // it has the tempo word.
    const Case cases[] = {
        {"before the first event", {tempoLine("50")}, 80, 625},
        {"after events at time 0",
         {noteOnAt("    0"), noteOnAt("    0"), tempoLine("50")},
         80,
         625},
        {"after an event above 0", {noteOnAt("    1"), tempoLine("50")}, 120, 416},
        {"after a time raised above 0",
         {noteOnAt("  100"), noteOnAt("    0"), tempoLine("50")},
         120,
         416},
        {"two early ones: the second wins", {tempoLine("50"), tempoLine("3c")}, 60, 833},
        {"lowest accepted, 10", {tempoLine("0a")}, 10, 5000},
        {"highest possible, 255", {tempoLine("ff")}, 255, 196},
        {"without : fd but with a colon in 53", {tempoNoMarker}, 80, 625},
        {"0 changes nothing", {tempoLine("00")}, 120, 416},
        {"1 changes nothing", {tempoLine("01")}, 120, 416},
        {"9 changes nothing", {tempoLine("09")}, 120, 416},
        {"upper-case digits change nothing", {tempoLine("FF")}, 120, 416},
        {"a non-digit changes nothing", {tempoLine("g0")}, 120, 416},
        {"a blank digit changes nothing", {tempoLine(" 5")}, 120, 416},
        {"an invalid one, then a valid one", {tempoLine("00"), tempoLine("50")}, 80, 625},
        {"no tempo word", {lineWith({{9, ": fd"}, {14, "50"}, {36, "Tempo"}})}, 120, 416},
        {"a note line is no tempo line",
         {lineWith({{14, "50"}, {36, "tempo"}, {41, "    0"}, {51, " 1"}, {53, ":note"}})},
         120,
         416},
    };
    for (const Case& c : cases) {
        Bench b;
        for (const std::string& line : c.lines) {
            takeLine(b.decoder, line);
        }
        EXPECT_EQ(b.settings.tempo, c.tempo) << c.name;
        EXPECT_EQ(b.settings.clockLength, c.clockLength) << c.name;
        // Tempo lines that change nothing are counted as event lines too.
        EXPECT_EQ(b.state.eventLineCount, static_cast<std::int32_t>(c.lines.size())) << c.name;
    }
}

TEST(Decoder, ATempoLineSetsTheClockOfLaterEvents) {
    Bench b;
    b.take({tempoLine("50"), noteOnAt("  480")});
    EXPECT_EQ(timeOf(b.only()), 300000);  // 480 clocks of 625 units
}

TEST(Decoder, Format1SelectsAStorePerChannelOnEveryChange) {
    Bench b;
    // The channel changes back and forth, so a store chosen before is chosen again and has to be
    // continued, not restarted: store 1 ends up with clocks 100 and 300. The repeated channel 2 at
    // clock 500 stays in the store already selected.
    b.take({noteOnAt("  100", " 1"), noteOnAt("  200", " 2"), noteOnAt("  300", " 1"),
            noteOnAt("  400", " 2"), noteOnAt("  500", " 2"), noteOnAt("  600", "16")});
    auto times = [&](int n) {
        std::vector<std::int32_t> t;
        for (const ChannelEvent& e : b.events(n)) {
            t.push_back(timeOf(e));
        }
        return t;
    };
    // 100 clocks are 41600 units.
    EXPECT_EQ(times(1), (std::vector<std::int32_t>{41600, 124800}));
    EXPECT_EQ(times(2), (std::vector<std::int32_t>{83200, 166400, 208000}));
    EXPECT_EQ(times(16), (std::vector<std::int32_t>{249600}));
    EXPECT_EQ(b.store.channelsInUse.count(), 3u);
}

TEST(Decoder, Format0PutsEveryEventIntoStore1WithItsChannel) {
    Bench b(0);
    b.take({noteOnAt("  100", " 1"), noteOnAt("  200", " 2"), noteOnAt("  300", "10")});
    std::vector<int> channels;
    for (const ChannelEvent& e : b.events(1)) {
        channels.push_back(e.channel);
    }
    // With one shared store, the channel byte is what still tells the events apart.
    EXPECT_EQ(channels, (std::vector<int>{0, 1, 9}));
    EXPECT_EQ(b.store.channelsInUse.count(), 1u);
    EXPECT_TRUE(b.store.channelsInUse.test(1));
}

TEST(Decoder, Format1ChannelOutsideTheRangeGoesToStore1WithItsByte) {
    Bench b;
    // Channel 17 gives byte 16, which has no store of its own, and " x" reads as 0 and gives byte
    // 255. Both go to store 1 but keep their byte. The valid channels in between check that the
    // selection leaves store 1 again for channel 2 and that channel 1 shares the store with the
    // strays.
    b.take({noteOnAt("  100", " 2"), noteOnAt("  200", "17"), noteOnAt("  300", " x"),
            noteOnAt("  400", " 2"), noteOnAt("  500", " 1"), noteOnAt("  600", "17"),
            noteOnAt("  700", " 2")});
    auto summary = [&](int n) {
        std::vector<std::pair<std::int32_t, int>> s;
        for (const ChannelEvent& e : b.events(n)) {
            s.emplace_back(timeOf(e), e.channel);
        }
        return s;
    };
    using Pairs = std::vector<std::pair<std::int32_t, int>>;
    EXPECT_EQ(summary(1), (Pairs{{83200, 16}, {124800, 255}, {208000, 0}, {249600, 16}}));
    EXPECT_EQ(summary(2), (Pairs{{41600, 1}, {166400, 1}, {291200, 1}}));
    EXPECT_EQ(b.store.channelsInUse.count(), 2u);
    // The last line is on channel 2, stored as byte 1.
    EXPECT_EQ(b.state.lastChannel, 1);
}

TEST(Decoder, TimeJitterFollowsTheDrawsAndABoundOf0DrawsNothing) {
    // The first draws for a bound of 5 are -5, -5, 4, -3, -2, 2, -2, -3; the
    // velocity bound of 0 between them draws nothing and shifts none.
    Bench b;
    b.settings.timeJitter = 5;
    // The jitter is added in clocks before the conversion to units: 100 - 5 = 95 clocks, and 95 x
    // 416 = 39520. The written times lie 100 clocks apart, more than draws of up to 5 can close,
    // so no event is moved for running backwards.
    b.take({noteOnAt("  100"), noteOnAt("  200"), noteOnAt("  300"), noteOnAt("  400"),
            noteOnAt("  500"), noteOnAt("  600"), noteOnAt("  700"), noteOnAt("  800")});
    std::vector<std::int32_t> times;
    for (const ChannelEvent& e : b.events(1)) {
        times.push_back(timeOf(e));
    }
    // 95, 195, 304, 397, 498, 602, 698 and 797 clocks.
    EXPECT_EQ(times, (std::vector<std::int32_t>{39520, 81120, 126464, 165152, 207168, 250432,
                                                290368, 331552}));
}

// The exact grid: a clock lands on tick clocks x 4 / 5 where that is whole,
// else on the nearest tick, whatever the tempo; a clock before the latest
// one lands on the previous event's tick.
TEST(Decoder, OnTheGridClocksLandOnTheNearestTick) {
    struct Case {
        std::vector<std::string> clocks;
        std::vector<std::int32_t> ticks;
        // Whether each clock was moved for running backwards. An empty list leaves this unchecked
        // for the case.
        std::vector<bool> moved;
    };
    // Clock 1 is 0.8 of a tick and lands on 1, clock 3 is 2.4 and lands on 2, clock 121 is 96.8
    // and lands on 97. Going back shares the previous tick instead of adding one, unlike off the
    // grid. The test for going back compares clocks, not ticks: clock 2 after clock 3 is reported
    // as moved although both round to tick 2.
    const std::vector<Case> cases = {
        {{"    0", "    1", "    2", "    3", "    4", "    5"}, {0, 1, 2, 2, 3, 4}, {}},
        {{"  480", "96000", "99999"}, {384, 76800, 79999}, {}},
        {{"  121", "  241", "  361", "  481"}, {97, 193, 289, 385}, {}},
        // Backwards: 300 and 100 land on 400's tick, 450 has its own again.
        {{"  400", "  300", "  100", "  450", "  -10"},
         {320, 320, 320, 360, 360},
         {false, true, true, false, true}},
        // Steps that the rounding maps to one tick do not run backwards.
        {{"    3", "    2"}, {2, 2}, {false, true}},
    };
    // Off the grid the tempo sets the length of a clock; here the same ticks are expected at both
    // ends of the tempo range and in between.
    for (std::int16_t tempo : {10, 120, 333, 1000}) {
        for (const Case& c : cases) {
            Bench b;
            b.settings.grid = true;
            b.settings.tempo = tempo;
            // Tempo and clock length belong together. A tempo line would set both, so the test
            // does the same by hand.
            b.settings.clockLength = clockLengthFor(tempo);
            std::vector<std::int32_t> ticks;
            std::vector<bool> moved;
            for (const std::string& clock : c.clocks) {
                // A new record for each line, so that a move noted for one line cannot show up in
                // the next.
                LineNotes notes;
                takeLineNoting(b.decoder, noteOnAt(clock), notes);
                moved.push_back(notes.timeMoved);
            }
            for (const ChannelEvent& e : b.events(1)) {
                ticks.push_back(timeOf(e));
            }
            EXPECT_EQ(ticks, c.ticks) << "tempo " << tempo << ", from " << c.clocks[0];
            if (!c.moved.empty()) {
                EXPECT_EQ(moved, c.moved) << "tempo " << tempo;
            }
        }
    }
}

// On the grid the jitter moves the clock before the tick is taken: with the
// draws -5, -5, 4, -3 the clocks 95, 195, 304, 397 land on their ticks.
TEST(Decoder, OnTheGridTheJitterCountsInClocks) {
    Bench b;
    b.settings.grid = true;
    b.settings.timeJitter = 5;
    b.take({noteOnAt("  100"), noteOnAt("  200"), noteOnAt("  300"), noteOnAt("  400")});
    std::vector<std::int32_t> ticks;
    for (const ChannelEvent& e : b.events(1)) {
        ticks.push_back(timeOf(e));
    }
    // 95 x 4 / 5 = 76, 195 gives 156, 304 gives 243.2 and so 243, 397 gives 317.6 and so 318.
    // Applied to ticks instead, the first draw would give 80 - 5 = 75.
    EXPECT_EQ(ticks, (std::vector<std::int32_t>{76, 156, 243, 318}));
}

// The decoder reads most fields without the integer parser; what it reads
// must be the value the parser gives the same text.
TEST(Decoder, FieldReadersGiveTheParsersValue) {
    const char* texts[] = {"  480", "480  ", "99999", "00042", "    0", "     ", "",
                           "  -10", " +480", "$01E0", "$ffff", "  4x0", "1 2",   "-",
                           "+",     "$",     "\t12",  " 9 ",   "12",    "7"};
    // Each reading carries the text it was taken from, so the parser is given exactly that text,
    // whatever part of the line the field covers. Only the values are compared.
    auto sameAsParser = [](const FieldReading& reading) {
        return reading.value == runtime::parseInteger(reading.text).value;
    };
    for (std::string_view text : texts) {
        // One text is placed so that several fields meet it: the whole of it as time, its first
        // four characters as program number, what reaches column 63 as note number, and its start
        // behind the "v" as velocity.
        std::string line = lineWith({{41, text}, {53, ":note"}, {61, text}, {69, "v"}, {70, text}});
        EventFields note = readEventFields(line, smf::kind::kNoteOn);
        EXPECT_TRUE(sameAsParser(note.time)) << text;
        EXPECT_TRUE(sameAsParser(note.data.number)) << text;
        EXPECT_TRUE(sameAsParser(note.data.velocity.field)) << text;
        EXPECT_TRUE(sameAsParser(readEventFields(line, smf::kind::kProgramChange).data.number))
            << text;
        // The channel field has only two columns, and a longer text would run into the colon in
        // column 53. Taking the first two characters is also valid for the empty text.
        line = lineWith({{51, text.substr(0, 2)}, {53, ":note"}});
        EXPECT_TRUE(sameAsParser(readEventFields(line, smf::kind::kNoteOn).channel)) << text;
    }
}

// The decoder that notes what it does makes the same events, in the same
// stores, as the conversion's, and draws the same random numbers.
TEST(Decoder, NotingWhatItDidChangesNoEvent) {
    // Mixes well-formed lines with early times, fields out of range, unreadable fields and a
    // refused tempo. The last line is shifted one column right, so column 53 holds a channel digit
    // instead of the colon and the filter passes over it.
    const std::vector<std::string> lines = {
        tempoLine("50"),
        noteOnAt("  480"),
        noteOnAt("  300", "17"),
        noteLine("  500", " 2", " o", "200", " v128"),
        programLine("   0", " 3"),
        sustainLine("P"),
        sustainLine("p"),
        noteOnAt("100000"),
        noteLine("  700", " 2", "on", " 61", " v 90"),
        noteOnAt("480  ", " x"),
        tempoLine("4A"),
        std::string(" ") + noteOnAt("  900"),
    };
    for (std::int16_t format : {0, 1}) {
        Bench plain(format);
        Bench noting(format);
        // Both jitters are on and each bench has its own random numbers. One draw more or less in
        // either decoder would therefore show in the events that follow.
        plain.settings.timeJitter = noting.settings.timeJitter = 3;
        plain.settings.velocityJitter = noting.settings.velocityJitter = 9;
        for (const std::string& line : lines) {
            takeLine(plain.decoder, line);
            LineNotes notes;
            takeLineNoting(noting.decoder, line, notes);
        }
        EXPECT_EQ(plain.store.channelsInUse, noting.store.channelsInUse);
        for (int n = 1; n <= smf::kChannelStores; ++n) {
            std::vector<ChannelEvent> a = plain.events(n);
            std::vector<ChannelEvent> b = noting.events(n);
            // Has to be fatal, because the loop below indexes both lists with the size of the
            // first.
            ASSERT_EQ(a.size(), b.size()) << "store " << n;
            for (std::size_t i = 0; i < a.size(); ++i) {
                // Compares the complete records, spare bytes included, without binding a reference
                // to a packed field.
                EXPECT_EQ(std::memcmp(&a[i], &b[i], sizeof a[i]), 0) << "store " << n << " " << i;
            }
        }
        EXPECT_EQ(plain.settings.tempo, noting.settings.tempo);
        EXPECT_EQ(plain.state.eventLineCount, noting.state.eventLineCount);
    }
}

// What the noting decoder says of one field, for lines that it takes as
// written (every field noted with its text, column and value) and lines
// one column or value away from them.
TEST(Decoder, NotesTellHowEachFieldWasTaken) {
    using T = FieldTaken;
    struct Case {
        std::string line;
        // A pointer to member picks the one field of the notes that a case looks at, so a single
        // table covers time, channel, on/off, number, velocity and pedal.
        FieldNote LineNotes::*field;
        FieldNote expected;
    };
    const std::string note = noteLine("  480", " 3", "on", " 61", " v90");
    const std::string off = noteLine("  480", " 3", "off", "  7", "     ");
    // Expected are the verdict, the text, its column and the value used. Number texts come trimmed
    // with the column of their first digit: " 61" gives "61" in column 64. Channel and program
    // values count from 1, so " 129" is noted as 128 while the event holds 127. An empty expected
    // note stands for a field that this kind of line does not have.
    const std::vector<Case> cases = {
        {note, &LineNotes::time, {T::asWritten, "  480", 41, 480}},
        {note, &LineNotes::channel, {T::asWritten, " 3", 51, 3}},
        {note, &LineNotes::onOff, {T::asWritten, "on ", 59, 0}},
        {note, &LineNotes::number, {T::asWritten, "61", 64, 61}},
        {note, &LineNotes::velocity, {T::asWritten, "90", 71, 90}},
        {note, &LineNotes::pedal, {}},
        {off, &LineNotes::onOff, {T::asWritten, "off", 59, 0}},
        {off, &LineNotes::number, {T::asWritten, "7", 65, 7}},
        {off, &LineNotes::velocity, {T::asWritten, "", 69, 0}},
        {programLine("  12"), &LineNotes::number, {T::asWritten, "12", 63, 12}},
        {programLine("  12"), &LineNotes::velocity, {}},
        {sustainLine("p"), &LineNotes::pedal, {T::asWritten, "p", 63, 127}},
        {sustainLine("-"), &LineNotes::pedal, {T::asWritten, "-", 63, 0}},
        {sustainLine("P"), &LineNotes::pedal, {T::unreadable, "P", 63, 0}},
        // Values of 0, and a digit in column 40 beside a blank, as written.
        {noteLine("    0", " 3", "on", "  0", " v1"),
         &LineNotes::time,
         {T::asWritten, "    0", 41, 0}},
        {noteLine("    0", " 3", "on", "  0", " v1"),
         &LineNotes::number,
         {T::asWritten, "0", 65, 0}},
        {noteLine("  480", " 3", "on", " 61", " v0"),
         &LineNotes::velocity,
         {T::asWritten, "0", 71, 0}},
        {lineWith(
             {{40, "9  480"}, {51, " 3"}, {53, ":note"}, {59, "on"}, {63, " 61"}, {69, " v9"}}),
         &LineNotes::time,
         {T::asWritten, "  480", 41, 480}},
        // One step away from as written.
        {lineWith(
             {{40, "912480"}, {51, " 3"}, {53, ":note"}, {59, "on"}, {63, " 61"}, {69, " v9"}}),
         &LineNotes::time,
         {T::extraDigits, "912480", 40, 12480}},
        {noteLine("  480", " 0", "on", " 61"), &LineNotes::channel, {T::belowRange, " 0", 51, 1}},
        {noteLine("  480", "17", "on", " 61"), &LineNotes::channel, {T::aboveRange, "17", 51, 1}},
        {noteLine("  480", " 3", "of", " 61"), &LineNotes::onOff, {T::unreadable, "of ", 59, 0}},
        {noteLine("  480", " 3", "on", "128"), &LineNotes::number, {T::aboveRange, "128", 63, 127}},
        {noteLine("  480", " 3", "on", " 61", "    "),
         &LineNotes::velocity,
         {T::missing, "", 69, 0}},
        {noteLine("  480", " 3", "on", " 61", " v 5"),
         &LineNotes::velocity,
         {T::asWritten, " 5", 71, 5}},
        {noteLine("  480", " 3", "on", " 61", " v 55"),
         &LineNotes::velocity,
         {T::blankAfterV, " 55", 71, 5}},
        {noteLine("  480", " 3", "on", " 61", " v123"),
         &LineNotes::velocity,
         {T::extraDigits, "123", 71, 12}},
        {noteLine("  480", " 3", "on", " 61", " vx"),
         &LineNotes::velocity,
         {T::unreadable, "x", 71, 0}},
        {programLine(" 129"), &LineNotes::number, {T::aboveRange, "129", 62, 128}},
        {programLine("   0"), &LineNotes::number, {T::belowRange, "0", 64, 1}},
    };
    for (const Case& c : cases) {
        Bench b;
        LineNotes notes;
        takeLineNoting(b.decoder, c.line, notes);
        // The member access c.field binds tighter than the pointer-to-member operator, so no
        // parentheses are needed.
        const FieldNote& got = notes.*c.field;
        EXPECT_EQ(got.taken, c.expected.taken) << c.line;
        EXPECT_EQ(got.text, c.expected.text) << c.line;
        EXPECT_EQ(got.column, c.expected.column) << c.line;
        EXPECT_EQ(got.value, c.expected.value) << c.line;
    }
}

}  // namespace
}  // namespace mkmid::converter

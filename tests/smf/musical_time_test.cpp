// Musical time: bars and beats under time signatures, the bar lines of a
// picture, the ticks of listing clocks at a division, the tempo map, and
// note names spelled for the key signature in force.

#include "smf/musical_time.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace mkmid::smf {
namespace {

// Passes the changes to addMeter in the order listed, so a case can state two changes at one clock
// and let addMeter's own rule decide between them.
MeterMap mapOf(const std::vector<MeterChange>& changes) {
    MeterMap map;
    for (const MeterChange& c : changes) {
        addMeter(map, c.clock, c.meter);
    }
    return map;
}

TEST(MusicalTime, BarAndBeatUnderTheMeters) {
    struct Case {
        std::string name;
        std::vector<MeterChange> meters;
        // A quarter note is 120 clocks, so a 4/4 bar is 480; bars and beats both count from 1.
        std::int64_t clocks;
        std::int64_t bar, beat;
    };
    // Worked rows: 480 * 11 + 240 is eleven whole 4/4 bars and two quarters, so bar 12, beat 3. In
    // 6/8 an eighth is 60 clocks and a bar 360, so 420 is bar 2, beat 2. With 6/8 cut at 600, bars
    // start at 0, 360 and 600, and the 3/4 bar from 600 ends at 960, where bar 4 starts. In 3/64 a
    // bar is 22.5 clocks, so clock 23 is already in bar 2.
    const Case cases[] = {
        {"no meter counts 4/4", {}, 480 * 11 + 240, 12, 3},
        {"a time below 0 counts as 0", {}, -5, 1, 1},
        {"6/8 counts six eighths", {{0, {6, 8}}}, 420, 2, 2},
        {"3/4 counts three quarters", {{0, {3, 4}}}, 360 * 2 + 359, 3, 3},
        {"2/2 counts two halves", {{0, {2, 2}}}, 480 + 240, 2, 2},
        {"4/4 before a later meter", {{960, {3, 4}}}, 959, 2, 4},
        {"a meter starts a bar", {{960, {3, 4}}}, 960 + 360, 4, 1},
        {"a bar cut short by a meter counts whole", {{0, {6, 8}}, {600, {3, 4}}}, 960, 4, 1},
        {"a change at the same clock replaces the earlier", {{0, {3, 4}}, {0, {5, 8}}}, 300, 2, 1},
        {"a meter of 0 beats counts 4/4", {{0, {0, 4}}}, 480, 2, 1},
        {"64ths: half a clock each, whole beats still counted", {{0, {3, 64}}}, 23, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BarBeat at = barBeatAt(mapOf(c.meters), c.clocks);
        EXPECT_EQ(at.bar, c.bar);
        EXPECT_EQ(at.beat, c.beat);
    }
}

TEST(MusicalTime, BeatLinesAndTheLastBarsEnd) {
    // The second 6/8 bar starts at 360 and would run to 720, but the 3/4 at 600 cuts it short and
    // starts bar 3 there.
    MeterMap map = mapOf({{0, {6, 8}}, {600, {3, 4}}});
    std::vector<BeatLine> lines = beatLines(map, 960);
    std::vector<std::int64_t> bars;
    std::vector<std::int64_t> numbers;
    for (const BeatLine& l : lines) {
        if (l.barStart) {
            bars.push_back(l.clock);
            numbers.push_back(l.bar);
        }
    }
    // The line at the end clock itself, 960, is part of the result and is numbered as the bar it
    // would start.
    EXPECT_EQ(bars, (std::vector<std::int64_t>{0, 360, 600, 960}));
    EXPECT_EQ(numbers, (std::vector<std::int64_t>{1, 2, 3, 4}));
    EXPECT_EQ(lines.size(), 14u);  // ten eighths before 600, then 600, 720, 840 and 960
    EXPECT_EQ(lines[1].clock, 60);

    EXPECT_EQ(endOfLastBar({}, 0), 480);  // an empty song still has a bar
    EXPECT_EQ(endOfLastBar({}, 480), 480);
    // One clock past a bar line takes in the whole next bar, while a time exactly on the line, as
    // 480 above, adds none.
    EXPECT_EQ(endOfLastBar({}, 481), 960);
    EXPECT_EQ(endOfLastBar(map, 601), 960);
    // The end of a bar cut short by a meter change counts as a bar end too.
    EXPECT_EQ(endOfLastBar(map, 600), 600);
}

TEST(MusicalTime, TicksOfClocksAtADivision) {
    struct Case {
        std::int64_t clocks;
        std::int32_t division;
        std::int64_t tick;
    };
    // The tick is clocks * division / 120, rounded to the nearest: 3 clocks at 96 give 2.4 and so
    // 2, and 3 at 100 give 2.5 and so 3. The last row would give 39999999996 and is held at
    // kLastTick.
    const Case cases[] = {
        {480, 96, 384},
        {1, 96, 1},
        {2, 96, 2},
        {3, 96, 2},
        {1, 480, 4},
        {3, 100, 3},
        {1, 60, 1},  // a half rounds up
        {1234567, 120, 1234567},
        {9999999999, 480, kLastTick},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tickAt(c.clocks, c.division), c.tick) << c.clocks << " at " << c.division;
    }
}

TEST(MusicalTime, TheTempoMapInMicroseconds) {
    TempoMap map;
    map.first = microsPerQuarterOf(120);
    EXPECT_EQ(map.first, 500000);
    // 60000000 / 72 is 833333.33, cut to a whole number; the way back on the next line must still
    // round to 72.
    EXPECT_EQ(microsPerQuarterOf(72), 833333);
    EXPECT_EQ(quarterNotesPerMinuteOf(833333), 72);
    EXPECT_EQ(microsAt(map, 240), 1000000);
    addTempo(map, 120, 1000000);  // half as fast from the second beat on
    EXPECT_EQ(microsAt(map, 120), 500000);
    // The first quarter takes 500000 at the old tempo and the second 1000000 at the new one, so
    // each stretch is timed by the tempo in force there.
    EXPECT_EQ(microsAt(map, 240), 1500000);
    addTempo(map, 60, 250000);  // never before the last change: at 120
    EXPECT_EQ(map.changes.back().clock, 120);
}

// Each key signature as a Key Signature event states it (sharps, mode), and
// the names of C4 up to B4 spelled for it.
TEST(MusicalTime, NoteNamesAreSpelledInFlatsInFlatKeysAndInSharpsOtherwise) {
    const std::string sharp = "C4 C#4 D4 D#4 E4 F4 F#4 G4 G#4 A4 A#4 B4";
    const std::string flat = "C4 Db4 D4 Eb4 E4 F4 Gb4 G4 Ab4 A4 Bb4 B4";
    struct Case {
        const char* key;
        int sharps;
        int minor;
        // Refers to one of the two strings above, which therefore have to outlive the table.
        const std::string& names;
    };
    const Case cases[] = {
        {"Cb major", -7, 0, flat}, {"Ab minor", -7, 1, flat}, {"Gb major", -6, 0, flat},
        {"Eb minor", -6, 1, flat}, {"Db major", -5, 0, flat}, {"Bb minor", -5, 1, flat},
        {"Ab major", -4, 0, flat}, {"F minor", -4, 1, flat},  {"Eb major", -3, 0, flat},
        {"C minor", -3, 1, flat},  {"Bb major", -2, 0, flat}, {"G minor", -2, 1, flat},
        {"F major", -1, 0, flat},  {"D minor", -1, 1, flat},  {"C major", 0, 0, sharp},
        {"A minor", 0, 1, sharp},  {"G major", 1, 0, sharp},  {"E minor", 1, 1, sharp},
        {"D major", 2, 0, sharp},  {"B minor", 2, 1, sharp},  {"A major", 3, 0, sharp},
        {"F# minor", 3, 1, sharp}, {"E major", 4, 0, sharp},  {"C# minor", 4, 1, sharp},
        {"B major", 5, 0, sharp},  {"G# minor", 5, 1, sharp}, {"F# major", 6, 0, sharp},
        {"D# minor", 6, 1, sharp}, {"C# major", 7, 0, sharp}, {"A# minor", 7, 1, sharp},
    };
    for (const Case& c : cases) {
        // No key has 99 sharps, so a call that returns true without storing a value fails the
        // comparison below.
        std::int32_t sharps = 99;
        // The braces build the string from exactly two characters, so a zero byte for C major or a
        // major mode is kept. Flats are negative: -7 becomes the byte F9.
        std::string data{static_cast<char>(c.sharps), static_cast<char>(c.minor)};
        ASSERT_TRUE(keySignatureSharps(data, sharps)) << c.key;
        EXPECT_EQ(sharps, c.sharps) << c.key;
        std::string names;
        // Notes 60 to 71 are C4 to B4. Only the count of sharps goes in, so a major key and the
        // minor key with the same count must give the same names.
        for (int note = 60; note < 72; ++note) {
            names += (names.empty() ? "" : " ") + noteNameIn(note, sharps);
        }
        EXPECT_EQ(names, c.names) << c.key;
    }
}

TEST(MusicalTime, EveryNoteNameFitsFourColumnsInEitherSpelling) {
    const std::pair<int, const char*> ends[] = {{0, "C-1"}, {1, "Db-1"},  {10, "Bb-1"},
                                                {59, "B3"}, {126, "F#9"}, {127, "G9"}};
    for (auto [note, name] : ends) {
        // Note 126 is asked for with seven sharps and the others with seven flats. B3 and C-1 keep
        // their plain names even there.
        EXPECT_EQ(noteNameIn(note, note == 126 ? 7 : -7), name);
    }
    for (int note = 0; note < 128; ++note) {
        EXPECT_LE(noteNameIn(note, -1).size(), 4u) << note;
        EXPECT_LE(noteNameIn(note, 1).size(), 4u) << note;
    }
}

TEST(MusicalTime, AKeySignatureOfAnyOtherShapeStatesNoKey) {
    // The lengths are given because a string built from a literal alone would end at its first
    // zero byte.
    const std::string refused[] = {
        {},
        std::string("\x02", 1),
        std::string("\x02\x00\x00", 3),
        std::string("\x08\x00", 2),  // eight sharps
        std::string("\xf8\x00", 2),  // eight flats
        std::string("\x01\x02", 2),  // no mode 2
    };
    for (const std::string& data : refused) {
        // A valid count set beforehand, so that a refused message which still wrote its byte would
        // show.
        std::int32_t sharps = 5;
        EXPECT_FALSE(keySignatureSharps(data, sharps)) << data.size();
        EXPECT_EQ(sharps, 5);  // left as it was
    }
}

TEST(MusicalTime, TheKeyInForceAtAClock) {
    KeyMap map;
    EXPECT_EQ(sharpsAt(map, 0), 0);  // no key stated: sharps
    addKey(map, 480, -3);
    addKey(map, 960, 2);
    addKey(map, 960, 4);  // the same clock: replaces
    // A change holds from its own clock on: 479 still has no key, and 480 already has three flats.
    const std::pair<std::int64_t, std::int32_t> cases[] = {{0, 0},    {479, 0}, {480, -3},
                                                           {959, -3}, {960, 4}, {100000, 4}};
    for (auto [clock, sharps] : cases) {
        EXPECT_EQ(sharpsAt(map, clock), sharps) << clock;
    }
    // Replacing at 960 must not leave a second entry for that clock in the map.
    EXPECT_EQ(map.changes.size(), 2u);
}

}  // namespace
}  // namespace mkmid::smf

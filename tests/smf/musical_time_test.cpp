// Musical time: bars and beats under time signatures, the bar lines of a
// picture, the ticks of listing clocks at a division, the tempo map.

#include "smf/musical_time.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mkmid::smf {
namespace {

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
        std::int64_t clocks;
        std::int64_t bar, beat;
    };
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
    EXPECT_EQ(bars, (std::vector<std::int64_t>{0, 360, 600, 960}));
    EXPECT_EQ(numbers, (std::vector<std::int64_t>{1, 2, 3, 4}));
    EXPECT_EQ(lines.size(), 14u);  // ten eighths before 600, then 600, 720, 840 and 960
    EXPECT_EQ(lines[1].clock, 60);

    EXPECT_EQ(endOfLastBar({}, 0), 480);  // an empty song still has a bar
    EXPECT_EQ(endOfLastBar({}, 480), 480);
    EXPECT_EQ(endOfLastBar({}, 481), 960);
    EXPECT_EQ(endOfLastBar(map, 601), 960);
    EXPECT_EQ(endOfLastBar(map, 600), 600);
}

TEST(MusicalTime, TicksOfClocksAtADivision) {
    struct Case {
        std::int64_t clocks;
        std::int32_t division;
        std::int64_t tick;
    };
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
    EXPECT_EQ(microsPerQuarterOf(72), 833333);
    EXPECT_EQ(quarterNotesPerMinuteOf(833333), 72);
    EXPECT_EQ(microsAt(map, 240), 1000000);
    addTempo(map, 120, 1000000);  // half as fast from the second beat on
    EXPECT_EQ(microsAt(map, 120), 500000);
    EXPECT_EQ(microsAt(map, 240), 1500000);
    addTempo(map, 60, 250000);  // never before the last change: at 120
    EXPECT_EQ(map.changes.back().clock, 120);
}

}  // namespace
}  // namespace mkmid::smf

// The diff's pieces on their own: distances named as note values, and the
// matching of two listings' events, where repeated notes of one pitch and
// channel make the nearest pair the right one.

#include "converter/listing_diff.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mkmid::converter {
namespace {

// Checks noteValueOf against a table of clock counts, then checks matchMusic and differencesOf
// together through the sentences they yield for two small event lists. Small builders make the
// events, and textsOf runs the matching and the description in turn and hands back only the
// sentences, so a wrong pairing shows as a wrong, extra or missing line. Whole vectors are
// compared, which checks the order of the sentences along with their wording.
TEST(NoteValue, NamesTheDistancesAMusicianNames) {
    struct Case {
        std::int32_t clocks;
        const char* name;
    };
    // The rows set the scale at 120 clocks to a quarter and 480 to a bar. Whole bars win over
    // whole quarters: 960 is "2 bars", not 8 quarters, while 600 is no multiple of 480 and reads
    // "5 quarters". 31 and 610 lie close to a named distance and still get an empty name, so
    // neither is rounded.
    for (const Case& c : std::vector<Case>{{15, "a thirty-second"},
                                           {20, "a sixteenth-note triplet"},
                                           {30, "a sixteenth"},
                                           {40, "an eighth-note triplet"},
                                           {45, "a dotted sixteenth"},
                                           {60, "an eighth"},
                                           {90, "a dotted eighth"},
                                           {120, "a quarter"},
                                           {180, "a dotted quarter"},
                                           {240, "a half"},
                                           {360, "a dotted half"},
                                           {480, "a bar"},
                                           {600, "5 quarters"},
                                           {960, "2 bars"},
                                           {1, ""},
                                           {3, ""},
                                           {31, ""},
                                           {610, ""}}) {
        EXPECT_EQ(noteValueOf(c.clocks), c.name) << c.clocks;
    }
}

// Channel and kind keep their defaults, which the expected sentences show as a note on channel 1.
// The fixed velocity and default length keep lines about either out of tests on pitch or clock.
MusicEvent note(int key, std::int32_t clock, std::int32_t length = 28) {
    MusicEvent e;
    e.number = key;
    e.clock = clock;
    e.length = length;
    e.velocity = 64;
    return e;
}

// The number has to be set after the call to note, which has put key 0 there.
MusicEvent program(int number, std::int32_t clock) {
    MusicEvent e = note(0, clock);
    e.kind = MusicKind::program;
    e.number = number;
    return e;
}

// The pairs are computed from the parameters and described from the copies in a and b, which hold
// the same events in the same order.
std::vector<std::string> textsOf(const std::vector<MusicEvent>& old,
                                 const std::vector<MusicEvent>& now) {
    ListingMusic a;
    ListingMusic b;
    a.events = old;
    b.events = now;
    std::vector<std::string> texts;
    for (const Difference& d : differencesOf(a, b, matchMusic(old, now))) {
        texts.push_back(d.text);
    }
    return texts;
}

TEST(MatchMusic, OneOfRepeatedNotesMovedIsThatNoteMoved) {
    // G4 four times a quarter apart; the third moves an eighth later.
    std::vector<MusicEvent> old = {note(67, 0), note(67, 120), note(67, 240), note(67, 360)};
    // The note at 300 is 60 clocks from both the old 240 and the old 360. The old 360 has an exact
    // partner, which leaves 240 as the one that moved; unchanged notes give no sentence.
    std::vector<MusicEvent> now = {note(67, 0), note(67, 120), note(67, 300), note(67, 360)};
    EXPECT_EQ(textsOf(old, now),
              std::vector<std::string>{"G4 on channel 1 moved an eighth later (60 clocks)"});
}

TEST(MatchMusic, ManyNotesOfOneKeyOnOneClockMovedAreAllMoved) {
    // Each old note is 30 clocks from each new one, so distance cannot tell the pairs apart. Forty
    // sentences need forty separate pairs: two old notes sharing a partner would leave a new one
    // over as added.
    std::vector<MusicEvent> old(40, note(60, 0, 0));
    std::vector<MusicEvent> now(40, note(60, 30, 0));
    std::vector<std::string> texts = textsOf(old, now);
    EXPECT_EQ(texts,
              std::vector<std::string>(40, "C4 on channel 1 moved a sixteenth later (30 clocks)"));
}

TEST(MatchMusic, ANoteFartherThanABarIsRemovedAndAdded) {
    // The limit is inclusive: 481 clocks apart gives two sentences, 480 still gives one move.
    EXPECT_EQ(textsOf({note(60, 0)}, {note(60, 481)}),
              (std::vector<std::string>{"C4 on channel 1 removed", "C4 on channel 1 added"}));
    EXPECT_EQ(textsOf({note(60, 0)}, {note(60, 480)}),
              std::vector<std::string>{"C4 on channel 1 moved a bar later (480 clocks)"});
}

TEST(MatchMusic, AnotherProgramOrPitchAtTheSameClockIsAChange) {
    // All four events share a clock and a channel, so only their kind keeps a program from pairing
    // with a note.
    EXPECT_EQ(textsOf({program(49, 0), note(60, 0)}, {program(50, 0), note(62, 0)}),
              (std::vector<std::string>{"program on channel 1 changed from 49 to 50",
                                        "C4 on channel 1 changed to D4"}));
}

MusicEvent on(int channel, MusicEvent e) {
    e.channel = channel;
    return e;
}

// Notes left after the moves pair at one channel and clock, the nearest
// pitches first; what a pitch change brings with it has its own lines.
TEST(MatchMusic, PitchChanges) {
    struct Case {
        const char* name;
        std::vector<MusicEvent> old;
        std::vector<MusicEvent> now;
        std::vector<std::string> texts;
    };
    MusicEvent longerAndLouder = note(65, 0, 88);
    longerAndLouder.velocity = 100;
    // In the chord, C4 pairs with itself; E4 to F4 is 1 semitone and is taken first, leaving G4 to
    // A4. The sentences still follow the new list, where A4 stands before F4. At equal clocks,
    // lines about new events come before removals.
    const std::vector<Case> cases = {
        {"two of a chord, the nearest first whatever their lines' order",
         {note(60, 0), note(64, 0), note(67, 0)},
         {note(60, 0), note(69, 0), note(65, 0)},
         {"G4 on channel 1 changed to A4", "E4 on channel 1 changed to F4"}},
        {"one of two pitches equally near: the lower, whatever their lines' order",
         {note(64, 0), note(60, 0)},
         {note(62, 0)},
         {"C4 on channel 1 changed to D4", "E4 on channel 1 removed"}},
        {"with its length and velocity",
         {note(64, 0, 28)},
         {longerAndLouder},
         {"E4 on channel 1 changed to F4", "F4 on channel 1 lengthened by an eighth (60 clocks)",
          "F4 on channel 1 velocity changed from 64 to 100"}},
        {"a move of the same pitch comes first",
         {note(60, 0)},
         {note(64, 0), note(60, 30)},
         {"E4 on channel 1 added", "C4 on channel 1 moved a sixteenth later (30 clocks)"}},
        {"at another clock: removed and added",
         {note(64, 0)},
         {note(65, 30)},
         {"E4 on channel 1 removed", "F4 on channel 1 added"}},
        {"on another channel: removed and added",
         {note(64, 0)},
         {on(2, note(65, 0))},
         {"F4 on channel 2 added", "E4 on channel 1 removed"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(textsOf(c.old, c.now), c.texts) << c.name;
    }
}

TEST(MatchMusic, ALengthAndAVelocityChangeOnOneNote) {
    // Length 88 is 28 + 60, hence "an eighth"; the length line comes before the velocity line.
    MusicEvent louder = note(60, 0, 88);
    louder.velocity = 100;
    EXPECT_EQ(textsOf({note(60, 0, 28)}, {louder}),
              (std::vector<std::string>{"C4 on channel 1 lengthened by an eighth (60 clocks)",
                                        "C4 on channel 1 velocity changed from 64 to 100"}));
    // kLeftSounding stands in the length field but is no length to subtract from: the sentence
    // gives the old 28 clocks instead of a difference.
    EXPECT_EQ(textsOf({note(60, 0, 28)}, {note(60, 0, kLeftSounding)}),
              std::vector<std::string>{"C4 on channel 1 left sounding after the last line "
                                       "(released after 28 clocks before)"});
}

}  // namespace
}  // namespace mkmid::converter

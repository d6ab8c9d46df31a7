// The diff's pieces on their own: distances named as note values, and the
// matching of two listings' events, where repeated notes of one pitch and
// channel make the nearest pair the right one.

#include "converter/listing_diff.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mkmid::converter {
namespace {

TEST(NoteValue, NamesTheDistancesAMusicianNames) {
    struct Case {
        std::int32_t clocks;
        const char* name;
    };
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

MusicEvent note(int key, std::int32_t clock, std::int32_t length = 28) {
    MusicEvent e;
    e.number = key;
    e.clock = clock;
    e.length = length;
    e.velocity = 64;
    return e;
}

MusicEvent program(int number, std::int32_t clock) {
    MusicEvent e = note(0, clock);
    e.kind = MusicKind::program;
    e.number = number;
    return e;
}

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
    std::vector<MusicEvent> now = {note(67, 0), note(67, 120), note(67, 300), note(67, 360)};
    EXPECT_EQ(textsOf(old, now),
              std::vector<std::string>{"G4 on channel 1 moved an eighth later (60 clocks)"});
}

TEST(MatchMusic, ManyNotesOfOneKeyOnOneClockMovedAreAllMoved) {
    std::vector<MusicEvent> old(40, note(60, 0, 0));
    std::vector<MusicEvent> now(40, note(60, 30, 0));
    std::vector<std::string> texts = textsOf(old, now);
    EXPECT_EQ(texts,
              std::vector<std::string>(40, "C4 on channel 1 moved a sixteenth later (30 clocks)"));
}

TEST(MatchMusic, ANoteFartherThanABarIsRemovedAndAdded) {
    EXPECT_EQ(textsOf({note(60, 0)}, {note(60, 481)}),
              (std::vector<std::string>{"C4 on channel 1 removed", "C4 on channel 1 added"}));
    EXPECT_EQ(textsOf({note(60, 0)}, {note(60, 480)}),
              std::vector<std::string>{"C4 on channel 1 moved a bar later (480 clocks)"});
}

TEST(MatchMusic, AnotherProgramAtTheSameClockIsAChangeAndAPitchIsNot) {
    EXPECT_EQ(textsOf({program(49, 0), note(60, 0)}, {program(50, 0), note(62, 0)}),
              (std::vector<std::string>{"program on channel 1 changed from 49 to 50",
                                        "D4 on channel 1 added", "C4 on channel 1 removed"}));
}

TEST(MatchMusic, ALengthAndAVelocityChangeOnOneNote) {
    MusicEvent louder = note(60, 0, 88);
    louder.velocity = 100;
    EXPECT_EQ(textsOf({note(60, 0, 28)}, {louder}),
              (std::vector<std::string>{"C4 on channel 1 lengthened by an eighth (60 clocks)",
                                        "C4 on channel 1 velocity changed from 64 to 100"}));
    EXPECT_EQ(textsOf({note(60, 0, 28)}, {note(60, 0, kLeftSounding)}),
              std::vector<std::string>{"C4 on channel 1 left sounding after the last line "
                                       "(released after 28 clocks before)"});
}

}  // namespace
}  // namespace mkmid::converter

// The piano roll's model and its SVG text: how note ons and offs pair into
// notes, which records a full store drops, the escaping of any bytes, and
// how a dense song's notes are merged and drawn.

#include "roll/roll.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "roll/svg_layout.h"
#include "roll/svg_text.h"
#include "xml_check.h"

namespace mkmid::roll {
namespace {

// Each test feeds its own RollBuilder with timed events, each placed by an At of channel, store
// and clock. Most then call finishRoll before they read the model in b.roll or hand it to layoutOf
// and svgOf. What the builder is not fed here, such as the source, track names, findings and key
// signatures, is written straight into b.roll after finishRoll and before svgOf draws it. The
// drawing tests match the SVG text with regular expressions, mostly through count, so they depend
// on attribute order and spacing. Five clocks make one pixel, and many shapes are given in clocks
// rather than pixels.
struct Event {
    char what;  // 'n' note on, 'f' note off
    std::int32_t clock;
    int key;
    int velocity;
};

// The part of a Note that pairing decides. Velocity, channel and the dropped flag are left out, so
// a case fails here only over key, clocks or hanging.
struct Drawn {
    int key;
    std::int32_t start;
    std::int32_t end;
    bool hanging;
    // Compares member by member, which lets EXPECT_EQ compare whole vectors, the order of the
    // notes included.
    bool operator==(const Drawn&) const = default;
};

// Plays the events on channel 1 into store 1 and returns the notes in the order the builder holds
// them, which the cases expect to be the order of striking, not of ending.
std::vector<Drawn> pair(const std::vector<Event>& events) {
    RollBuilder b;
    for (const Event& e : events) {
        At at{1, 1, e.clock};
        if (e.what == 'n') {
            noteOn(b, at, e.key, e.velocity);
        } else {
            noteOff(b, at, e.key);
        }
    }
    // Comes after the last event, because a note still sounding is expected to end at the last
    // clock of all events: key 64 struck at 0 hangs to 70, the clock of an off for another key.
    finishRoll(b);
    std::vector<Drawn> drawn;
    for (const Note& n : b.roll.notes) {
        drawn.push_back({n.key, n.start, n.end, n.hanging});
    }
    return drawn;
}

TEST(RollBuilder, NoteOnsAndOffsPairIntoNotes) {
    struct Case {
        const char* name;
        std::vector<Event> events;
        std::vector<Drawn> notes;
    };
    // In the long case the offs at 3, 5, 6 and 8 end the notes struck at 0, 1, 2 and 4, first in,
    // first out. The note struck at 4 waits behind those of 1 and 2, and the one struck at 7 finds
    // no off left, so it hangs to clock 8.
    const std::vector<Case> cases = {
        {"on, off", {{'n', 0, 60, 90}, {'f', 120, 60, 0}}, {{60, 0, 120, false}}},
        {"the earliest of a key struck twice ends first",
         {{'n', 0, 60, 90}, {'n', 10, 60, 90}, {'f', 20, 60, 0}, {'f', 30, 60, 0}},
         {{60, 0, 20, false}, {60, 10, 30, false}}},
        {"notes struck while others of the key sound end in the order they were struck",
         {{'n', 0, 60, 90},
          {'n', 1, 60, 90},
          {'n', 2, 60, 90},
          {'f', 3, 60, 0},
          {'n', 4, 60, 90},
          {'f', 5, 60, 0},
          {'f', 6, 60, 0},
          {'n', 7, 60, 90},
          {'f', 8, 60, 0}},
         {{60, 0, 3, false},
          {60, 1, 5, false},
          {60, 2, 6, false},
          {60, 4, 8, false},
          {60, 7, 8, true}}},
        {"a note on of velocity 0 ends the note",
         {{'n', 0, 62, 90}, {'n', 50, 62, 0}},
         {{62, 0, 50, false}}},
        {"an off of another key ends nothing; the note hangs to the last event",
         {{'n', 0, 64, 90}, {'f', 40, 65, 0}, {'f', 70, 66, 0}},
         {{64, 0, 70, true}}},
        {"an off with nothing sounding draws nothing", {{'f', 5, 60, 0}}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pair(c.events), c.notes) << c.name;
    }
}

// Records are numbered from 0 within their store, and note offs and program changes take numbers
// too. Store 2 thus holds the first note on as 0, its off as 1, the program change as 2 and the
// second note on as 3.
TEST(RollBuilder, TheOldestRecordsOfAStoreAreDropped) {
    RollBuilder b;
    // Store 2 receives on, off, program, on; store 3 one note on.
    noteOn(b, {2, 2, 0}, 60, 90);
    noteOff(b, {2, 2, 10}, 60);
    programChange(b, {2, 2, 10}, 5);
    noteOn(b, {2, 2, 20}, 61, 90);
    noteOn(b, {3, 3, 0}, 62, 90);
    finishRoll(b);
    // Drops what store 2 numbered below 3. Dropped notes and marks stay in their vectors with a
    // flag set, so the indices below still hold.
    dropOldest(b.roll, 2, 3);
    ASSERT_EQ(b.roll.notes.size(), 3u);
    EXPECT_TRUE(b.roll.notes[0].dropped);
    EXPECT_FALSE(b.roll.notes[1].dropped);  // record 3 of store 2
    EXPECT_FALSE(b.roll.notes[2].dropped);  // store 3
    EXPECT_TRUE(b.roll.marks[0].dropped);
    // The text puts the highest bit first, so these two characters near its end stand for channels
    // 3 and 2. Both remain set although channel 2 lost a note.
    EXPECT_EQ(b.roll.channels.to_string().substr(kChannels - 3, 2), "11");
}

// A control change (c) or a bend (b) on channel 1 at a clock.
struct Change {
    char what;
    std::int32_t clock;
    // Read only for a control change; the bend cases put 0 here.
    int controller;
    int value;
};

TEST(RollBuilder, ControllersAndBendsBecomeStepCurvesOfTheirChanges) {
    struct Case {
        const char* name;
        std::vector<Change> changes;
        CurveKind kind;
        std::vector<CurvePoint> points;
    };
    // In the pan case, clock 30 first brings 0 and then 64. The later value replaces the earlier
    // one, and as 64 was already held since clock 0, the point at 30 must vanish altogether. The
    // first value of a curve is a point even when it is 0, as the modulation case shows.
    const std::vector<Case> cases = {
        {"volume: a value held again adds no point",
         {{'c', 0, 7, 100}, {'c', 60, 7, 100}, {'c', 120, 7, 50}},
         CurveKind::volume,
         {{0, 100}, {120, 50}}},
        {"expression: the last value of a clock stands for it",
         {{'c', 0, 11, 10}, {'c', 30, 11, 20}, {'c', 30, 11, 90}},
         CurveKind::expression,
         {{0, 10}, {30, 90}}},
        {"pan: a clock's values that come back to the value before add nothing",
         {{'c', 0, 10, 64}, {'c', 30, 10, 0}, {'c', 30, 10, 64}, {'c', 60, 10, 127}},
         CurveKind::pan,
         {{0, 64}, {60, 127}}},
        {"modulation",
         {{'c', 5, 1, 0}, {'c', 9, 1, 127}},
         CurveKind::modulation,
         {{5, 0}, {9, 127}}},
        {"bend: signed about the centre",
         {{'b', 0, 0, -8192}, {'b', 40, 0, 8191}, {'b', 80, 0, 0}},
         CurveKind::bend,
         {{0, -8192}, {40, 8191}, {80, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RollBuilder b;
        for (const Change& change : c.changes) {
            if (change.what == 'c') {
                controlChange(b, {1, 1, change.clock}, change.controller, change.value);
            } else {
                pitchBend(b, {1, 1, change.clock}, change.value);
            }
        }
        // Read without finishRoll: a curve is complete after each change. A single curve also
        // shows that all changes of one kind on one channel go into the same one.
        ASSERT_EQ(b.roll.curves.size(), 1u);
        EXPECT_EQ(b.roll.curves[0].channel, 1);
        EXPECT_EQ(b.roll.curves[0].kind, c.kind);
        EXPECT_EQ(b.roll.curves[0].points, c.points);
        EXPECT_EQ(b.roll.endClock, c.changes.back().clock);
        EXPECT_EQ(b.records[1], 0);  // a listing has no line for them: no store's record
    }
}

// The events come in a jumbled order on purpose: the bend before the volume, and channel 5 before
// channel 4. The lanes must still run by channel, and the curves within a lane by kind. Channel 4
// has only a note, so it gets a lane with no curves.
TEST(RollBuilder, EachChannelHasALaneForEachCurveItHasInTheOrderOfTheKinds) {
    RollBuilder b;
    controlChange(b, {3, 3, 0}, 64, 127);  // the pedal and other controllers make no curve
    controlChange(b, {3, 3, 0}, 74, 5);
    pitchBend(b, {3, 3, 0}, 100);
    controlChange(b, {3, 3, 10}, 7, 90);
    controlChange(b, {5, 5, 0}, 1, 3);
    noteOn(b, {4, 4, 0}, 60, 90);
    finishRoll(b);
    Layout l = layoutOf(b.roll);
    std::vector<std::pair<int, std::vector<CurveKind>>> lanes;
    for (const Lane& lane : l.lanes) {
        std::vector<CurveKind> kinds;
        // The first curve lane starts right below the velocity lane and each further one
        // kCurveHeight lower, with no gap between them.
        int top = lane.velocityTop + kVelocityHeight;
        for (const CurveLane& curve : lane.curves) {
            EXPECT_EQ(curve.top, top);
            top += kCurveHeight;
            // A CurveLane holds an index into roll.curves, not the curve itself.
            kinds.push_back(b.roll.curves[curve.curve].kind);
        }
        lanes.emplace_back(lane.channel, kinds);
    }
    using K = CurveKind;
    const std::vector<std::pair<int, std::vector<CurveKind>>> expected = {
        {3, {K::volume, K::bend}}, {4, {}}, {5, {K::modulation}}};
    EXPECT_EQ(lanes, expected);
}

TEST(SvgText, AnyBytesBecomeWellFormedCharacterData) {
    // U+FFFD, the replacement character, in UTF-8. One stands for each refused byte, not for each
    // bad sequence, so an overlong form of three bytes gives three.
    const std::string replacement = "\xEF\xBF\xBD";
    struct Case {
        std::string in;
        std::string out;
    };
    // The apostrophe passes unchanged, so escaped text fits only attributes in double quotes. The
    // last case needs no rule of its own: escaping every > already breaks up the end of a CDATA
    // section.
    const std::vector<Case> cases = {
        {"a<b>&\"c'", "a&lt;b&gt;&amp;&quot;c'"},
        {"tab\there", "tab" + replacement + "here"},
        {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},                 // kept
        {"\xFF\xFE", replacement + replacement},                    // no UTF-8
        {"\xC3", replacement},                                      // cut short
        {"\xE0\x80\xAF", replacement + replacement + replacement},  // overlong
        {"\xED\xA0\x80", replacement + replacement + replacement},  // a surrogate
        {"\xEF\xBF\xBE", replacement + replacement + replacement},  // a non-character
        {"\xF0\x9F\x8E\xB9", "\xF0\x9F\x8E\xB9"},                   // a piano
        {std::string("\x00\x1F\x7F", 3), replacement + replacement + replacement},
        {"\xC0\xAF\xC1\xBF", replacement + replacement + replacement + replacement},
        {"\xF0\x80\x80\xAF", replacement + replacement + replacement + replacement},
        {"\xF4\x90\x80\x80", replacement + replacement + replacement + replacement},
        {"]]>", "]]&gt;"},
    };
    for (const Case& c : cases) {
        std::string out;
        appendEscaped(out, c.in);
        EXPECT_EQ(out, c.out) << c.in;
    }
}

// Texts that break an XML document when written into it as they are.
const std::vector<std::string>& hostileTexts() {
    // The first text needs its length, since a plain literal would end at the NUL: 4 characters
    // before it, the NUL and 5 after make 10.
    static const std::vector<std::string> texts = {
        std::string("nul \x00 byte", 10),
        "unit separator \x1F",
        "escape \x1B[31m and delete \x7F",
        "overlong slash \xC0\xAF",
        "overlong three \xE0\x80\xAF",
        "overlong four \xF0\x80\x80\xAF",
        "cut short \xE2\x82",
        "no UTF-8 \xFF\xFE",
        "surrogate \xED\xA0\x80",
        "beyond U+10FFFF \xF4\x90\x80\x80",
        "non-character \xEF\xBF\xBF",
        "end of a section ]]> here",
        "quote \" in an attribute",
        "a tag <script>",
        "ampersand & and &bogus; and &#0;",
        "</svg><svg>",
    };
    return texts;
}

// Proves the checker as well as the escaping. If xmlFault accepted one of the raw texts, an empty
// fault in the test of whole pictures would say nothing about that text.
TEST(SvgText, TheXmlRuleRefusesEachHostileTextAsItIsAndAcceptsItEscaped) {
    for (const std::string& text : hostileTexts()) {
        // The text stands both in an attribute and in the content because some break only one of
        // them: a double quote ends the attribute but is harmless in content, while ]]> is refused
        // only in content.
        std::string raw = "<svg a=\"" + text + "\">" + text + "</svg>";
        EXPECT_NE(fuzz::xmlFault(raw), "") << text;
        std::string escaped;
        appendEscaped(escaped, text);
        EXPECT_EQ(fuzz::xmlFault("<svg a=\"" + escaped + "\">" + escaped + "</svg>"), "") << text;
    }
}

TEST(RollSvg, HostileTextsInEveryPlaceKeepThePictureWellFormed) {
    for (const std::string& text : hostileTexts()) {
        RollBuilder b;
        noteOn(b, {1, 1, 0}, 60, 90);
        noteOff(b, {1, 1, 120}, 60);
        programChange(b, {1, 1, 120}, 5);
        noteOn(b, {2, 2, 0}, 36, 90);
        finishRoll(b);
        b.roll.source = text;
        b.roll.trackNames[1] = text;
        // The filler leaves room for about two characters, so the cut falls inside the hostile
        // text, where it could split a UTF-8 sequence or an escape.
        b.roll.trackNames[2] = std::string(kLegendNameChars - 2, 'x') + text;  // cut in the legend
        // Findings without a clock go to the box and those with one become marks, so both ways of
        // drawing meet the text. The two at clock 0 also share a place.
        b.roll.findings = {{kNoClock, text},
                           {kNoClock, std::string(kBoxChars - 2, 'y') + text},  // cut in the box
                           {0, text},
                           {0, text}};
        EXPECT_EQ(fuzz::xmlFault(svgOf(b.roll)), "") << text;
    }
}

// Counts matches that do not overlap. The pattern is a regular expression, so parentheses meant
// literally need a backslash, and a dot does not match a line break; patterns that span lines use
// [^<]* instead.
int count(const std::string& text, const std::string& pattern) {
    std::regex re(pattern);
    return static_cast<int>(
        std::distance(std::sregex_iterator(text.begin(), text.end(), re), std::sregex_iterator()));
}

TEST(RollSvg, NotesShorterThanAPixelRunTogetherOnTheirKeyAndChannel) {
    RollBuilder b;
    // The last note starts at 38 and ends at 39, hence the width of 39. The gaps of one clock are
    // a fifth of a pixel and vanish in the bar.
    for (std::int32_t clock = 0; clock < 40; clock += 2) {  // 20 notes of one clock
        noteOn(b, {1, 1, clock}, 60, 90);
        noteOff(b, {1, 1, clock + 1}, 60);
        noteOn(b, {2, 2, clock}, 60, 90);  // the same key on another channel
        noteOff(b, {2, 2, clock + 1}, 60);
    }
    // The gap from 39 to 100 is 61 clocks, about 12 pixels, too wide to run together. The note
    // lasts one clock but is drawn 5 wide, which is one pixel.
    noteOn(b, {1, 1, 100}, 60, 90);  // after a gap: a bar of its own
    noteOff(b, {1, 1, 101}, 60);
    finishRoll(b);
    std::string svg = svgOf(b.roll);
    EXPECT_EQ(count(svg, "<rect class=\"c1 o5\" x=\"0\" y=\"\\d+\" width=\"39\""), 1);
    EXPECT_EQ(count(svg, "<rect class=\"c2 o5\" x=\"0\" y=\"\\d+\" width=\"39\""), 1);
    EXPECT_EQ(count(svg, "<rect class=\"c1 o5\" x=\"100\" y=\"\\d+\" width=\"5\""), 1);
    // Two merged bars and the lone one, so no note is also drawn separately.
    EXPECT_EQ(count(svg, "<rect class=\"c[12] "), 3);
}

// The loop adds exactly kTitledNotes notes and the one on channel 3 takes the song past that
// number, which switches the drawing from one rect for each note to shared paths.
TEST(RollSvg, ADensePictureDrawsOnePathForEachChannelShadeAndStretchOfBars) {
    RollBuilder b;
    const int notes = static_cast<int>(kTitledNotes);
    for (int i = 0; i < notes; ++i) {
        // Even notes go to channel 1 at velocity 20 and odd ones to channel 2 at 120. The classes
        // expected below are o1 for 20, o4 for 64 and o7 for 120, which fits 16 velocities to a
        // shade.
        noteOn(b, {1 + i % 2, 1, i * 10}, 40 + i % 30, i % 2 == 0 ? 20 : 120);
        noteOff(b, {1 + i % 2, 1, i * 10 + 8}, 40 + i % 30);
    }
    noteOn(b, {3, 3, 0}, 50, 64);
    finishRoll(b);
    std::string svg = svgOf(b.roll);
    EXPECT_EQ(count(svg, "<rect class=\"c\\d+ o"), 0);
    // Each path holds the notes of one channel and shade that start in
    // one stretch of four bars: 192 notes, 10 clocks apart, 96 a channel.
    auto paths = [&](const std::string& cls, int size) {
        return count(svg, "<path class=\"" + cls + "\" d=\"(M\\d+,\\d+h8v5h-8z){" +
                              std::to_string(size) + "}\"/>");
    };
    // Four bars are 1920 clocks, so 192 notes start in each full stretch and every channel has one
    // path of 96 for it.
    EXPECT_EQ(paths("c1 o1", 96), notes / 192);
    EXPECT_EQ(paths("c2 o7", 96), notes / 192);
    // The notes after the last full stretch share a shorter path; half of them are channel 1's.
    EXPECT_EQ(paths("c1 o1", notes % 192 / 2), 1);
    // Over all the paths each note of the loop appears once. The hanging note is wider than 8 and
    // does not count.
    EXPECT_EQ(count(svg, "M\\d+,\\d+h8v5h-8z"), notes);
    // The note of channel 3 hangs from clock 0 to the end of the last bar.
    Layout layout = layoutOf(b.roll);
    // The layout's end is used, not the last event's clock, because a hanging note is drawn to the
    // end of the bar.
    EXPECT_EQ(count(svg, "<path class=\"c3 o4\" d=\"M0,\\d+h" + std::to_string(layout.endClock) +
                             "v5h-\\d+z\"/>"),
              1);
    // No note has a tooltip of its own; each bar and key has one. In bar 1,
    // key 40 (E2) sounds for notes 0 and 30, key 50 (D3) for notes 10 and
    // 40 and channel 3's.
    EXPECT_EQ(count(svg, "<title>[A-G]#?-?\\d+ on channel"), 0);
    EXPECT_EQ(count(svg,
                    "<rect class=\"t\" x=\"0\" y=\"\\d+\" width=\"480\" height=\"6\"><title>E2 "
                    "in bar 1: 2 notes on channel 1, velocity 20</title>"),
              1);
    EXPECT_EQ(count(svg, "<title>D3 in bar 1: 3 notes on channels 1, 3, velocity 20 to 64</title>"),
              1);
}

TEST(RollSvg, APedalBarRunsFromItsFirstDownToTheNextUp) {
    RollBuilder b;
    noteOn(b, {1, 1, 0}, 60, 90);
    pedal(b, {1, 1, 0}, true);
    pedal(b, {1, 1, 240}, true);  // down again while down: the bar goes on
    pedal(b, {1, 1, 480}, false);
    pedal(b, {1, 1, 600}, false);  // up while up: nothing
    pedal(b, {2, 2, 100}, true);   // another channel's pedal: its own lane
    pedal(b, {1, 1, 720}, true);   // never up: to the end of the last bar
    finishRoll(b);
    std::string svg = svgOf(b.roll);
    std::regex bar("channel (\\d+): pedal down, clocks (\\d+) to (\\d+)");
    std::vector<std::string> bars;
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), bar); it != std::sregex_iterator();
         ++it) {
        bars.push_back((*it)[1].str() + ":" + (*it)[2].str() + "-" + (*it)[3].str());
    }
    // The bars come out by channel and then by time, although channel 2's pedal went down before
    // channel 1's second press. The last event, at 720, lies in the second bar of 480 clocks, so
    // both open bars end at 960.
    EXPECT_EQ(bars, (std::vector<std::string>{"1:0-480", "1:720-960", "2:100-960"}));
}

TEST(RollSvg, FindingsBeyondWhatOneCanReadAreOneMarkForEachBarAndKind) {
    RollBuilder b;
    noteOn(b, {1, 1, 0}, 60, 90);
    noteOff(b, {1, 1, 1439}, 60);
    finishRoll(b);
    // Adds a finding whose message starts with a place such as song.txt:1:51. The line number is
    // the finding's position in the list, so the order of the calls fixes the numbers expected
    // below.
    auto add = [&](std::int32_t clock, const std::string& message) {
        std::string place = "song.txt:" + std::to_string(b.roll.findings.size() + 1) + ":51: ";
        // The third value is the length of the place. It lets messages be compared without it;
        // otherwise each finding would be a kind of its own.
        b.roll.findings.push_back({clock, place + message, place.size()});
    };
    for (int i = 0; i < static_cast<int>(kMarkedFindings); ++i) {
        // The quoted number runs from 17 to 32, yet all these findings must count as one kind:
        // what stands in quotes does not tell kinds apart.
        add(i % 480, "channel \"" + std::to_string(17 + i % 16) + "\" is outside 1..16");
    }
    // These three take the list past kMarkedFindings, which starts the grouping. Clock 100 is in
    // bar 1, while 1000 and 1001 are in bar 3 (960 to 1439), so the second kind gets two marks and
    // the first kind one.
    add(100, "time \"   10\" runs backwards");
    add(1000, "time \"  999\" runs backwards");
    add(1001, "time \"  998\" runs backwards");
    std::string svg = svgOf(b.roll);
    EXPECT_EQ(count(svg, "<g class=\"f\""), 3);
    // A group's tooltip lists its first five messages and counts the others, hence the 5 taken
    // off.
    EXPECT_EQ(
        count(svg, "<title>" + std::to_string(kMarkedFindings) +
                       " findings of one kind in bar 1:\nsong.txt:1:51: channel &quot;17&quot; "
                       "is outside 1..16\nsong.txt:2:51: channel &quot;18&quot;[^<]*\nand " +
                       std::to_string(kMarkedFindings - 5) + " more</title>"),
        1);
    EXPECT_EQ(count(svg,
                    "<title>1 finding of one kind in bar 1:\nsong.txt:2001:51: time "
                    "&quot;   10&quot; runs backwards</title>"),
              1);
    EXPECT_EQ(count(svg,
                    "<title>2 findings of one kind in bar 3:\n[^<]*:2002:51:[^<]*\n[^<]*:2003:"
                    "51:[^<]*</title>"),
              1);
    // Up to the bound, a mark for each clock.
    const std::vector<Finding> all = b.roll.findings;
    // Exactly the bound is not yet too many. The clocks repeat after 480, so findings that share a
    // clock share a mark and 480 marks remain.
    b.roll.findings.assign(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(kMarkedFindings));
    EXPECT_EQ(count(svgOf(b.roll), "<g class=\"f\""), 480);
}

TEST(RollSvg, ReportsWithoutATimeStandInABoxBesideTheLegend) {
    RollBuilder b;
    noteOn(b, {3, 3, 0}, 60, 90);
    finishRoll(b);
    b.roll.trackNames[3] = "Strings";
    for (int i = 1; i <= 20; ++i) {
        b.roll.findings.push_back({kNoClock, "report " + std::to_string(i)});
    }
    std::string svg = svgOf(b.roll);
    Layout l = layoutOf(b.roll);
    EXPECT_EQ(count(svg, "<rect class=\"box\" x=\"" + std::to_string(l.boxLeft) + "\" y=\"" +
                             std::to_string(l.legendTop) + "\""),
              1);
    // The label has 18 characters, so the box must start to the right of 24 + 7 * 18 = 150.
    EXPECT_GT(l.boxLeft, 24 + 7 * static_cast<int>(std::string("Channel 3: Strings").size()));
    EXPECT_LT(l.legendTop + l.boxHeight, l.findingsTop);
    for (int i = 1; i <= static_cast<int>(kBoxLines); ++i) {
        EXPECT_EQ(count(svg, "<title>report " + std::to_string(i) + "</title>report " +
                                 std::to_string(i) + "</text>"),
                  1);
    }
    // The reports past kBoxLines share one last line in the box, and its tooltip holds them all,
    // joined by line breaks with none at the end.
    std::string rest;
    for (int i = static_cast<int>(kBoxLines) + 1; i <= 20; ++i) {
        rest += (rest.empty() ? "" : "\n") + std::string("report ") + std::to_string(i);
    }
    EXPECT_EQ(count(svg, "<title>" + rest + "</title>and " + std::to_string(20 - kBoxLines) +
                             " more reports</text>"),
              1);
}

TEST(RollSvg, EachChannelsVelocityLaneHasAStemForEachClockAsTallAsItsLoudestNote) {
    RollBuilder b;
    noteOn(b, {1, 1, 0}, 60, 127);  // a chord: the louder note gives the stem
    noteOn(b, {1, 1, 0}, 64, 30);
    noteOn(b, {1, 1, 120}, 60, 64);
    noteOn(b, {2, 2, 120}, 60, 1);  // the softest note still has a pixel
    finishRoll(b);
    std::string svg = svgOf(b.roll);
    // Velocity 127 gives 20 pixels and 64 gives 64 * 20 / 127, cut to 10; velocity 1 would come to
    // 0 and is raised to 1. After z the pen is back at the stem's start, so m120 counts from the
    // start of the first stem, not from its right edge. A negative v goes up.
    EXPECT_EQ(count(svg,
                    "<path class=\"c1 v\" transform=\"[^\"]*\" "
                    "d=\"M0 0v-20h10v20zm120 0v-10h10v10z\"/>"),
              1);
    EXPECT_EQ(count(svg, "<path class=\"c2 v\" transform=\"[^\"]*\" d=\"M120 0v-1h10v1z\"/>"), 1);
}

// The song ends at clock 480, which is 96 pixels right of the keys' column. That column is 120
// wide, so both curves end at 216 and clock 240 falls at 168.
TEST(RollSvg, ACurveIsOneStepPathInItsChannelsColourToTheEndOfTheSong) {
    RollBuilder b;
    noteOn(b, {2, 2, 0}, 60, 90);
    noteOff(b, {2, 2, 480}, 60);
    controlChange(b, {2, 2, 0}, 7, 127);
    controlChange(b, {2, 2, 240}, 7, 0);
    // The bend's first value comes at clock 120, so its path starts at 144; nothing is drawn
    // before a curve's first value.
    pitchBend(b, {2, 2, 120}, -8192);
    pitchBend(b, {2, 2, 360}, 8191);
    finishRoll(b);
    Layout l = layoutOf(b.roll);
    ASSERT_EQ(l.lanes.size(), 1u);
    ASSERT_EQ(l.lanes[0].curves.size(), 2u);
    // The foot is the height of the lowest value, 2 pixels above the lane's bottom edge, and the
    // highest value lies kCurveRange above it. For the bend the foot is -8192, not the centre.
    std::string volumeFoot = std::to_string(l.lanes[0].curves[0].top + kCurveHeight - 2);
    std::string bendFoot = std::to_string(l.lanes[0].curves[1].top + kCurveHeight - 2);
    std::string svg = svgOf(b.roll);
    std::string top = std::to_string(std::stoi(volumeFoot) - kCurveRange);
    std::string bendTop = std::to_string(std::stoi(bendFoot) - kCurveRange);
    EXPECT_EQ(count(svg,
                    "<title>channel 2: volume, 2 values</title><path fill=\"none\" "
                    "stroke-width=\"1.5\" stroke=\"" +
                        std::string(channelColour(2)) + "\" d=\"M120 " + top + "H168V" +
                        volumeFoot + "H216\"/>"),
              1);
    EXPECT_EQ(count(svg, "<title>channel 2: pitch bend, 2 values</title><path [^>]* d=\"M144 " +
                             bendFoot + "H192V" + bendTop + "H216\"/>"),
              1);
    EXPECT_EQ(count(svg, "text-anchor=\"end\">volume</text>"), 1);
    EXPECT_EQ(count(svg, "text-anchor=\"end\">pitch bend</text>"), 1);
}

TEST(RollSvg, ADenseCurveDrawsAtMostOnePointForEachPixelAndHeight) {
    RollBuilder b;
    // A bend swept over its whole range and back, a value on every clock
    // of two bars: 960 values in 192 pixels.
    for (std::int32_t clock = 0; clock < 480; ++clock) {
        // Steps of 34 keep the sweep within a bend's range: the last value going up is -8192 + 479
        // * 34 = 8094, and the last one coming down is -8095.
        pitchBend(b, {1, 1, clock}, -8192 + clock * 34);
    }
    for (std::int32_t clock = 480; clock < 960; ++clock) {
        pitchBend(b, {1, 1, clock}, 8191 - (clock - 480) * 34);
    }
    finishRoll(b);
    // The model keeps every change, as no two neighbours are equal; only the drawing thins them
    // out.
    ASSERT_EQ(b.roll.curves[0].points.size(), 960u);
    std::string svg = svgOf(b.roll);
    std::smatch path;
    ASSERT_TRUE(std::regex_search(
        svg, path, std::regex("pitch bend, 960 values</title><path [^>]* d=\"([^\"]*)\"")));
    std::string d = path[1];
    // Each pixel's last value, where the height changes: a step up at
    // most every pixel, 20 up and 20 down, each x further right.
    std::regex step("H([\\d.]+)V(\\d+)");
    std::vector<std::pair<double, int>> steps;
    for (auto it = std::sregex_iterator(d.begin(), d.end(), step); it != std::sregex_iterator();
         ++it) {
        steps.emplace_back(std::stod((*it)[1]), std::stoi((*it)[2]));
    }
    // Each pixel's last value moves the curve a fifth of a pixel: it rises
    // a pixel at a time from the foot to 19 above (8055, the last value of
    // the pixel of the peak), then falls back, 38 steps in 192 pixels.
    ASSERT_EQ(steps.size(), 38u);
    for (std::size_t i = 1; i < steps.size(); ++i) {
        EXPECT_GT(steps[i].first, steps[i - 1].first);
        // The heights rise and then fall, so only the size of a step is checked. A larger one
        // would mean that the thinning had skipped a height.
        EXPECT_EQ(std::abs(steps[i].second - steps[i - 1].second), 1);
    }
}

TEST(RollSvg, TooltipsNameTheNotesForTheKeyInForceWhereTheyStart) {
    RollBuilder b;
    const std::int32_t starts[] = {0, 480, 960};
    for (std::int32_t start : starts) {
        noteOn(b, {1, 1, start}, 70, 90);  // B flat or A sharp
        noteOff(b, {1, 1, start + 120}, 70);
    }
    noteOn(b, {10, 10, 480}, 70, 90);  // a drum keeps its name
    noteOff(b, {10, 10, 600}, 70);
    finishRoll(b);
    // Keys may be added after finishRoll, since the names are chosen when the picture is drawn. A
    // key counts from its own clock on: the note that starts at 480 is already Bb, and the one at
    // 960 is A# again. The number is the count of sharps, negative for flats.
    smf::addKey(b.roll.keys, 480, -1);  // F major from the second bar
    smf::addKey(b.roll.keys, 960, 2);   // D major from the third
    std::string svg = svgOf(b.roll);
    EXPECT_EQ(count(svg, "<title>A#4 on channel 1 at clock 0:"), 1);
    EXPECT_EQ(count(svg, "<title>Bb4 on channel 1 at clock 480:"), 1);
    EXPECT_EQ(count(svg, "<title>A#4 on channel 1 at clock 960:"), 1);
    EXPECT_EQ(count(svg, "<title>Maracas \\(key 70\\) on channel 10 at clock 480:"), 1);
}

TEST(RollSvg, ClocksArePixelsFromTheKeysColumn) {
    EXPECT_EQ(xOf(0), std::to_string(kLeft));
    EXPECT_EQ(xOf(480), std::to_string(kLeft + 96));
    // At five clocks to a pixel, 7 clocks are 1.4 pixels. Whole pixels are written without a
    // decimal part, as the lines above show.
    EXPECT_EQ(xOf(7), std::to_string(kLeft + 1) + ".4");
}

}  // namespace
}  // namespace mkmid::roll

// The listing check: one case per kind of report with its exact line, the
// lines it leaves alone, the drop lines of full stores, and the notes
// followed across lines.

#include "converter/listing_check.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "smf/event_store.h"
#include "test_util.h"

namespace mkmid::converter {
namespace {

// A clean note on: time 480 in columns 41-45, channel 1 in 51-52, note 60
// in 63-65, velocity 64 behind the "v" in column 70.
const std::string kNoteOn =
    std::string(40, ' ') + "  480" + "     " + " 1" + ":note on   60    v64";
// A clean tempo line setting tempo 72.
const std::string kTempo72 = "00000000: fd 48                    tempo  72 bpm";

// The line with `text` written over it from `column` (counted from 1) on;
// the line grows where the text reaches past its end.
std::string with(std::string line, std::size_t column, std::string_view text) {
    if (line.size() < column - 1 + text.size()) {
        line.resize(column - 1 + text.size(), ' ');
    }
    line.replace(column - 1, text.size(), text);
    return line;
}

std::string noteAt(std::string_view time, std::string_view channel = " 1") {
    return with(with(kNoteOn, 41, time), 51, channel);
}

std::string tempoLine(std::string_view digits) {
    return with(kTempo72, 14, digits);
}

std::string programLine(std::string_view program) {
    return with(with(kNoteOn.substr(0, 53), 54, "pgm "), 61, program);
}

struct Result {
    std::string output;
    std::int64_t reports = 0;
    int exitCode = -1;
    std::vector<CheckFinding> findings;
};

// The report of a finding as the check writes it, for the listing "t.txt".
std::string reportText(const CheckFinding& f) {
    std::string where =
        f.line == 0 ? std::string() : ":" + std::to_string(f.line) + ":" + std::to_string(f.column);
    return "t.txt" + where + ": " + f.text + "\n";
}

// Checks the lines, written as the listing "t.txt" with CR LF line ends,
// and gives what was reported, without the listing's folder. With
// `lineReportsOnly` the notes followed across lines are left out, so that
// a case shows the reports of its own lines.
Result check(const std::vector<std::string>& lines, std::int16_t format = 1, int failingRead = 0,
             bool lineReportsOnly = true) {
    test::TempDir dir;
    std::string listing;
    for (const std::string& line : lines) {
        listing += line + "\r\n";
    }
    std::ofstream(dir.file("t.txt"), std::ios::binary) << listing;
    test::TestRuntime t;
    if (failingRead > 0) {
        t.os.faults = {{.call = test::Call::read, .nth = failingRead, .onward = true}};
    }
    smf::EventStore store;
    smf::initEventStore(store);
    ListingCheck c;
    std::vector<CheckFinding> findings;
    c.collected = &findings;
    c.name = dir.file("t.txt");
    c.converter.settings.format = format;
    int code = checkListing(t.rt, store, c);
    smf::releaseEventStore(t.rt, store);
    std::string output = t.output();
    std::string folder = dir.path.string() + "/";
    for (std::size_t at; (at = output.find(folder)) != std::string::npos;) {
        output.erase(at, folder.size());
    }
    std::int64_t reports = c.reportCount;
    for (const CheckFinding& f : findings) {
        if (lineReportsOnly && f.source == FindingSource::notes) {
            std::size_t at = output.find(reportText(f));
            EXPECT_NE(at, std::string::npos) << f.text;
            if (at != std::string::npos) {
                output.erase(at, reportText(f).size());
            }
            reports -= 1;
        }
    }
    return {output, reports, code, findings};
}

TEST(ListingCheck, OneLinePerKindOfReport) {
    struct Case {
        std::vector<std::string> lines;
        std::string report;
        std::int16_t format = 1;
    };
    const std::string tempoShifted = " " + kTempo72;
    const Case cases[] = {
        {{with(kNoteOn, 54, "cc  ")},
         "t.txt:1:54: kind \"cc  \" is not note, pgm or sus: line skipped"},
        {{noteAt("  480"), tempoLine("50")},
         "t.txt:2:14: tempo \"50\" after the first event with a time above 0: ignored"},
        {{tempoLine("FF")}, "t.txt:1:14: tempo \"FF\" is not two hex digits 0-9, a-f: ignored"},
        {{tempoLine("05")}, "t.txt:1:14: tempo \"05\" is 5, outside 10..1000: ignored"},
        {{with(kTempo72, 14, "100")},
         "t.txt:1:14: tempo \"100\" has more than two digits: read as \"10\", tempo 16"},
        {{with(kTempo72, 14, "050")},
         "t.txt:1:14: tempo \"050\" has more than two digits: read as \"05\", tempo 5, outside "
         "10..1000: ignored"},
        {{with(kTempo72, 36, " tempo")},
         "t.txt:1:37: \"tempo\" in column 37, not 36: the tempo line is shifted 1 column right "
         "and is skipped"},
        {{kTempo72.substr(0, 20)},
         "t.txt:1:36: no \"tempo\" in columns 36 to 40: the tempo line is skipped"},
        {{kNoteOn, kNoteOn.substr(1)},
         "t.txt:2:52: \":note\" in column 52, not 53: the line is shifted 1 column left and is "
         "skipped"},
        {{kNoteOn, "    " + with(kNoteOn, 54, "pgm ")},
         "t.txt:2:57: \":pgm\" in column 57, not 53: the line is shifted 4 columns right and is "
         "skipped"},
        {{kNoteOn, "\t" + kNoteOn.substr(8)},
         "t.txt:2:46: \":note\" in column 46, not 53: the line is shifted 7 columns left (the tab "
         "in column 1 counts as one column) and is skipped"},
        {{kNoteOn, tempoShifted},
         "t.txt:2:10: \": fd\" in column 10, not 9: the line is shifted 1 column right and is "
         "skipped"},
        {{noteAt("480  ")}, "t.txt:1:41: time \"480  \" does not parse: read as 0"},
        {{noteAt("  480"), noteAt("     ")},
         "t.txt:2:41: time \"     \" does not parse: read as 0, moved just after the previous "
         "event"},
        {{noteAt("  -10")}, "t.txt:1:41: time \"  -10\" is below 0: read as 0"},
        {{noteAt("  480"), noteAt("  300")},
         "t.txt:2:41: time \"  300\" runs backwards: moved just after the previous event"},
        {{noteAt("  480"), with(kNoteOn, 40, "100000")},
         "t.txt:2:40: time \"100000\" has more than five digits (at most 99999): read as 0, "
         "moved just after the previous event"},
        {{noteAt("  480", "1 ")},
         "t.txt:1:51: channel \"1 \" does not parse: goes to the track of channel 1, played on "
         "channel 1"},
        {{noteAt("  480", "17")},
         "t.txt:1:51: channel \"17\" is outside 1..16: goes to the track of channel 1, played on "
         "channel 1"},
        {{noteAt("  480", " 0")},
         "t.txt:1:51: channel \" 0\" is outside 1..16: played on channel 1",
         0},
        {{with(kNoteOn, 58, "  on")},
         "t.txt:1:59: on/off \" on\" is neither \"on\" nor \"off\": read as a note off"},
        {{with(kNoteOn, 63, " 6x")}, "t.txt:1:64: note \"6x\" does not parse: note 0"},
        {{with(kNoteOn, 63, "200")}, "t.txt:1:63: note \"200\" is outside 0..127: note 127"},
        {{programLine("xx")}, "t.txt:1:61: program \"xx\" does not parse: program 1"},
        {{programLine(" 0")}, "t.txt:1:62: program \"0\" is outside 1..128: program 1"},
        {{programLine("200")}, "t.txt:1:61: program \"200\" is outside 1..128: program 128"},
        {{with(kNoteOn, 54, "sus  ped P  down")}, "t.txt:1:63: pedal \"P\" is not \"p\": pedal up"},
        {{kNoteOn.substr(0, 65)},
         "t.txt:1:69: note on without a velocity (no \"v\" in columns 69 to 79): velocity 0, "
         "heard as a note off"},
        {{with(kNoteOn, 70, "v128")},
         "t.txt:1:71: velocity \"128\" has more than two digits: velocity 12"},
        {{with(kNoteOn, 70, "v007")},
         "t.txt:1:71: velocity \"007\" has more than two digits: velocity 0, heard as a note off"},
        {{with(kNoteOn, 70, "v 90")},
         "t.txt:1:71: velocity \" 90\" has a blank after the \"v\": velocity 9"},
        {{with(kNoteOn, 70, "v  9")},
         "t.txt:1:71: velocity \"  9\" has a blank after the \"v\": velocity 0, heard as a note "
         "off"},
        {{with(kNoteOn, 70, "vx ")},
         "t.txt:1:71: velocity \"x\" does not parse: velocity 0, heard as a note off"},
        {{with(kNoteOn, 70, "v-5")},
         "t.txt:1:71: velocity \"-5\" is below 0: velocity 0, heard as a note off"},
        {{"; a listing of comments", ""}, "t.txt: no event lines"},
    };
    for (const Case& c : cases) {
        Result r = check(c.lines, c.format);
        EXPECT_EQ(r.output, c.report + "\n") << c.lines.back();
        EXPECT_EQ(r.reports, 1) << c.lines.back();
        EXPECT_EQ(r.exitCode, kCheckReported) << c.lines.back();
    }
}

TEST(ListingCheck, LinesAConversionTakesAsTheyStandAreNotReported) {
    const std::vector<std::string> lines = {
        "; comments, headers and blank lines, even with :note or : fd tempo in them",
        "",
        "\t",
        "; offset    bytes                         clock  chan event",
        kTempo72,
        tempoLine("0a"),                         // tempo 10, the lowest accepted
        noteAt("    0"),                         // after events at time 0 a tempo line still counts
        tempoLine("48"),                         //
        kNoteOn,                                 //
        noteAt("  480"),                         // an equal time stays equal
        with(kNoteOn, 59, "off"),                // a note off
        with(kNoteOn, 59, "off").substr(0, 65),  // a note off without a velocity
        with(kNoteOn, 70, "v0 "),                // a note on of velocity 0, as written
        with(kNoteOn, 70, "v 9"),                // a blank after the "v" that reads as written
        with(kNoteOn, 63, "60 "),                // a note number written left-aligned
        with(kNoteOn, 39, "1   480"),            // a digit in column 40 apart from the time
        programLine("  1"),                      //
        programLine("128 "),                     //
        with(kNoteOn, 54, "sus  ped p  down"),   //
        with(kNoteOn, 54, "sus  ped -  up"),     //
        with(kNoteOn, 54, "sus  ped    up"),     //
        noteAt("$01E1", "16"),                   // a hexadecimal time, channel 16
        noteAt(" +500", "+2"),                   // signs
        std::string(52, 'x').append(" : fd"),    // a tempo marker without "tempo"
        "00000000: 92 30 46    clock 0 on the note",  // a header-like line with no marker
    };
    Result r = check(lines);
    EXPECT_EQ(r.output, "");
    EXPECT_EQ(r.reports, 0);
    // What remains are the notes these lines leave sounding.
    EXPECT_EQ(r.exitCode, r.findings.empty() ? kCheckClean : kCheckReported);
}

TEST(ListingCheck, EachFieldOfALineGetsItsOwnReportInColumnOrder) {
    std::string line = with(noteAt("480  ", "99"), 63, "999").substr(0, 70);  // ends in the "v"
    EXPECT_EQ(check({line}).output,
              "t.txt:1:41: time \"480  \" does not parse: read as 0\n"
              "t.txt:1:51: channel \"99\" is outside 1..16: goes to the track of channel 1, "
              "played on channel 1\n"
              "t.txt:1:63: note \"999\" is outside 0..127: note 127\n"
              "t.txt:1:71: velocity \"\" does not parse: velocity 0, heard as a note off\n");
}

// A read that fails ends the check with exit code 2 and its report; the
// line it cut short (here after 65 of its columns, in the second block the
// reader fetches) is not reported on, though its channel would be.
TEST(ListingCheck, AReadThatFailsEndsTheCheckWith2) {
    const std::string reported = noteAt("  480", "17");
    ASSERT_EQ(reported.size() + 2, 74u);
    std::vector<std::string> lines = {std::string(25, ';')};  // 131072 - 27 = 65 + 74 k
    lines.resize(1 + 2000, reported);
    Result r = check(lines, 1, 2);  // the first block of 131072 bytes is read, then reads fail
    const std::string last = "t.txt: cannot read: I/O error 162\n";
    ASSERT_GE(r.output.size(), last.size());
    EXPECT_EQ(r.output.substr(r.output.size() - last.size()), last);
    EXPECT_EQ(r.reports, 1770 + 1);  // the whole lines of the first block, and the end
    EXPECT_EQ(r.exitCode, kCheckFailed);
}

TEST(ListingCheck, StoresThatDropEventsAreReportedAfterTheLastLine) {
    struct Case {
        int events;
        std::int16_t format;
        std::string report;
    };
    const Case cases[] = {
        {8191, 1, ""},
        {8192, 1, "t.txt: Channel 3: oldest 1 of 8192 events dropped\n"},
        {10000, 1, "t.txt: Channel 3: oldest 1809 of 10000 events dropped\n"},
        {8191, 0, ""},
        {10000, 0, "t.txt: Oldest 1809 of 10000 events dropped\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> lines;
        for (int i = 0; i < c.events; ++i) {
            // Format 0 keeps every channel in one store.
            lines.push_back(noteAt("  480", c.format == 1 || i % 2 == 0 ? " 3" : " 4"));
        }
        lines.push_back(noteAt("  480", " 1"));  // another store in format 1
        if (c.format == 0) {
            lines.pop_back();
        }
        EXPECT_EQ(check(lines, c.format).output, c.report) << c.events << " f" << c.format;
    }
}

// A note line of the given on/off, note and velocity at a time, channel 1.
std::string note(std::string_view time, std::string_view onOff, std::string_view number,
                 std::string_view velocity = "v64", std::string_view channel = " 1") {
    return with(with(with(with(noteAt(time, channel), 59, onOff), 63, number), 70, velocity), 75,
                "");
}

std::string pedal(std::string_view time, std::string_view state) {
    return with(with(kNoteOn, 41, time), 54, "sus  ped " + std::string(state));
}

TEST(ListingCheck, NotesAreFollowedAcrossLines) {
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        std::string reports;
    };
    const Case cases[] = {
        {"released notes and pedals",
         {pedal("    0", "p"), note("    0", "on ", " 60"), note("  120", "off", " 60"),
          note("  120", "on ", " 60"), note("  240", "on ", " 60", "v0 "), pedal("  240", "-")},
         ""},
        {"a note struck again while it sounds",
         {note("    0", "on ", " 60"), note("  600", "on ", " 60"), note("  720", "off", " 60")},
         "t.txt:2:64: note 60 on channel 1 struck again at bar 2, beat 2: it sounds since line 1\n"
         "t.txt: 1 note struck again while it sounds\n"},
        {"a changed pitch: a stray note off and a hanging note",
         {note("  480", "on ", " 83"), note(" 1320", "off", " 81")},
         "t.txt:2:64: note off for note 81 on channel 1 at bar 3, beat 4: the note is not "
         "sounding\n"
         "t.txt:1:64: note 83 on channel 1 struck at bar 2, beat 1 is still sounding after the "
         "last line\n"
         "t.txt: 1 note off without a sounding note\n"
         "t.txt: 1 note still sounding after the last line\n"},
        {"channels apart; a pedal held to the end",
         {pedal("    0", "p"), note("    0", "on ", "127"),
          note("   60", "off", "127", "v64", " 2"), note("   90", "off", "127"),
          note("  100", "off", "127", "v0 ", "16")},
         "t.txt:3:63: note off for note 127 on channel 2 at bar 1, beat 1: the note is not "
         "sounding\n"
         "t.txt:5:63: note off for note 127 on channel 16 at bar 1, beat 1: the note is not "
         "sounding\n"
         "t.txt:1:63: pedal on channel 1 pressed at bar 1, beat 1 is still down after the last "
         "line\n"
         "t.txt: 2 note offs without a sounding note\n"
         "t.txt: 1 pedal still down after the last line\n"},
        {"a program and a pedal place the times that run backwards after them",
         {note("    0", "on ", " 60"), with(programLine("  5"), 41, "  708"), pedal("  300", "p"),
          note("  200", "on ", " 60")},
         "t.txt:3:41: time \"  300\" runs backwards: moved just after the previous event\n"
         "t.txt:4:41: time \"  200\" runs backwards: moved just after the previous event\n"
         "t.txt:4:64: note 60 on channel 1 struck again at bar 2, beat 2 (written at bar 1, beat "
         "2): it sounds since line 1\n"
         "t.txt:3:63: pedal on channel 1 pressed at bar 2, beat 2 (written at bar 1, beat 3) is "
         "still down after the last line\n"
         "t.txt:4:64: note 60 on channel 1 struck at bar 2, beat 2 (written at bar 1, beat 2) is "
         "still sounding after the last line\n"
         "t.txt: 1 note struck again while it sounds\n"
         "t.txt: 1 note still sounding after the last line\n"
         "t.txt: 1 pedal still down after the last line\n"},
    };
    for (const Case& c : cases) {
        Result r = check(c.lines, 1, -1, false);
        EXPECT_EQ(r.output, c.reports) << c.name;
        EXPECT_EQ(r.exitCode, c.reports.empty() ? kCheckClean : kCheckReported) << c.name;
    }
}

// The written time of a note still sounding at the end is kept however many
// lines after it are placed elsewhere than written.
TEST(ListingCheck, AHangingNoteKeepsItsWrittenTimeThroughManyMovedLines) {
    std::vector<std::string> lines = {note("  708", "on ", " 61"), note("  300", "on ", " 60")};
    for (int i = 0; i < 10000; ++i) {
        lines.push_back(with(programLine("  5"), 41, "  100"));
    }
    Result r = check(lines, 1, -1, false);
    EXPECT_NE(r.output.find("t.txt:2:64: note 60 on channel 1 struck at bar 2, beat 2 (written at "
                            "bar 1, beat 3) is still sounding after the last line\n"),
              std::string::npos);
    EXPECT_NE(r.output.find("t.txt:10002:41: time \"  100\" runs backwards"), std::string::npos);
}

// Each finding is also handed on as a record: line, column, time in clocks
// and text, as the report shows them.
TEST(ListingCheck, FindingsAreCollectedWithTheirLineColumnAndTime) {
    Result r = check({note("  480", "on ", " 83"), with(note(" 1320", "off", " 81"), 51, "17")}, 1,
                     -1, false);
    ASSERT_EQ(r.findings.size(), 5u);
    const CheckFinding& channel = r.findings[0];
    EXPECT_EQ(channel.source, FindingSource::line);
    EXPECT_EQ(channel.line, 2u);
    EXPECT_EQ(channel.column, 51u);
    EXPECT_EQ(channel.clocks, 1320);
    const CheckFinding& hanging = r.findings[2];
    EXPECT_EQ(hanging.source, FindingSource::notes);
    EXPECT_EQ(hanging.line, 1u);
    EXPECT_EQ(hanging.column, 64u);
    EXPECT_EQ(hanging.clocks, 480);
    std::string rendered;
    for (const CheckFinding& f : r.findings) {
        rendered += reportText(f);
    }
    EXPECT_EQ(rendered, r.output);
}

TEST(ListingCheck, BarsAndBeatsOfFourFour) {
    EXPECT_EQ(barAndBeat(0), "bar 1, beat 1");
    EXPECT_EQ(barAndBeat(119), "bar 1, beat 1");
    EXPECT_EQ(barAndBeat(120), "bar 1, beat 2");
    EXPECT_EQ(barAndBeat(479), "bar 1, beat 4");
    EXPECT_EQ(barAndBeat(480 * 11 + 240), "bar 12, beat 3");
    EXPECT_EQ(barAndBeat(99999), "bar 209, beat 2");
}

}  // namespace
}  // namespace mkmid::converter

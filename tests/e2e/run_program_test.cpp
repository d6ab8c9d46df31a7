// The whole program from its command line, run on a simulated platform: a
// captured standard output, scripted answers at the console, a virtual clock
// and an empty port bus (so the driver's probe costs no real time). Each case
// runs in a child process in a fresh directory that holds the listing, and
// checks what the console showed, the exit code and the one file, if any,
// that the run left behind.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "listing_support.h"
#include "mklist_support.h"
#include "platform/port_bus.h"
#include "platform/sim/virtual_clock.h"
#include "platform/vector_table.h"
#include "program.h"
#include "smf_checker.h"
#include "test_util.h"

namespace mkmid {
namespace {

using test::eventLine;
using test::joinedLines;
using test::kSong;
using test::kUsage;
using test::songLines;

// A title prompt returns until an answer is empty, so one title gives two prompts. The row without
// answers expects a single prompt.
const std::string kTitlePrompts = test::titlePrompts(2);
// One prompt for each of the song's two channels. Only format 1 asks for these names, so the
// format 0 rows leave this string out.
const std::string kTrackPrompts = test::trackPrompts(2);
const std::string kWritten = "song.mid written\r\n";
// The order in which a good format 1 run writes to the console. Rows that fail earlier expect only
// the error text, which shows that the run stopped before it prompted.
const std::string kFormat1Run = kTitlePrompts + kTrackPrompts + kWritten;
const std::string kAnswers = test::kSongAnswers;

// The byte 50 is hexadecimal for 80, the same value as the text on the right. Rows that put this
// line before the song expect 0B 71 80 as Set Tempo, with or without -t100, so the listing's tempo
// wins over the option's.
const std::string kTempoLine = "00000000: fd 50                    tempo  80 bpm";

// The song in format 1 with kAnswers: `tempo` is the Set Tempo value; with
// `exact` a quarter note (120 clocks) comes to 96 ticks, else to 95.
std::string songFile1(const std::string& tempo, bool exact) {
    // Delta times as variable-length quantities: 60 is 96 ticks and 5F is 95. Both forms take one
    // byte, so the track lengths below hold for either case.
    std::string quarter = exact ? "60" : "5F";
    // Two bytes, the first with its top bit set: 81 40 is 1 * 128 + 64 = 192 ticks, 81 3F is 191.
    // An inexact half note is one tick short, not two, because the rounding applies to the
    // position and not to each step.
    std::string half = exact ? "81 40" : "81 3F";
    // The header gives format 1, three tracks and 96 ticks to the quarter. Track one has the
    // title, the tempo and an end at the last event's time; track two has the name, program and
    // first note; track three has the second note. Its second delta is 60 in both cases, since 95
    // + 96 = 191 and 96 + 96 = 192. A change to a text or an event must also change the four
    // length bytes after 4D 54 72 6B.
    return "4D 54 68 64 00 00 00 06 00 01 00 03 00 60 "
           "4D 54 72 6B 00 00 00 14 00 FF 01 04 44 65 6D 6F 00 FF 51 03 " +
           tempo + " " + half +
           " FF 2F 00 "
           "4D 54 72 6B 00 00 00 18 00 FF 04 04 4B 65 79 73 00 C0 04 00 90 3C 63 " +
           half +
           " 80 3C 40 00 FF 2F 00 "
           "4D 54 72 6B 00 00 00 0C " +
           quarter + " 91 40 5A 60 81 40 00 00 FF 2F 00";
}

// The song at the default 120 bpm. Set Tempo is a whole number of microseconds per tick times 96:
// 500000 / 96 gives 5208, and 5208 * 96 = 499968, which is 07 A1 00. The --grid rows expect the
// unrounded 500000, 07 A1 20, instead.
const std::string kSong120 = songFile1("07 A1 00", false);
// The same song in one track: the title is now a track name (FF 03 instead of FF 01), there is no
// name for channel 1, and both channels' events are merged by time. The deltas 5F and 60 add up to
// 191 ticks, where both notes end, so the second note off has a delta of 0.
const std::string kSong0 =
    "4D 54 68 64 00 00 00 06 00 00 00 01 00 60 "
    "4D 54 72 6B 00 00 00 26 00 FF 03 04 44 65 6D 6F 00 FF 51 03 07 A1 00 "
    "00 C0 04 00 90 3C 63 5F 91 40 5A 60 80 3C 40 00 81 40 00 00 FF 2F 00";

// One row of the tables below: what runCase sets up, then what the run must leave. A row expects
// exact bytes (fileHex), a count of events per track (eventsPerTrack), or, with neither set, that
// outputFile does not exist. The fields with defaults come last so that most rows can stop at
// fileHex; the order matters because the rows are filled by position.
struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string listing;  // written as song.txt; empty.txt and the directories adir and
                          // rodir always exist
    std::string answers;
    int exitCode;       // 0 written, 1 not written, 2 a usage fault, or a run-time error's number
    std::string shown;  // the standard output after the probe's line
    // An empty string is not the same as none: it asks for a file that exists and holds no bytes,
    // as in the row where empty.txt may not be written.
    std::optional<std::string> fileHex;  // the output's bytes after the run, or none
    // Looked up after the run, relative to the case's folder. It must agree with the second
    // parameter in rows that expect a file, as nothing derives one from the other.
    const char* outputFile = "song.mid";
    // runCase sets up the fault only for values above 0, so the -1 in the dropped-event rows also
    // means no fault.
    int failingRead = 0;  // the read of a file from which on reads fail, 0 for none
    // Without fileHex: the events in each track of the well-formed song.mid.
    std::vector<int> eventsPerTrack = {};
    // Handed to the simulated system; the folders on disk keep their ordinary modes, so the
    // outcome does not depend on which user runs the tests. Denying "." refuses new files in the
    // case's folder, yet an existing empty.txt can still be written.
    std::vector<std::string> deniedWrites = {};  // paths this user may not write
};

// Names that runCase creates before the program starts. namesLeft filters them out, so a fixture
// added to runCase must be added here too, or every case would report it as a leftover.
const std::vector<std::string> kFixtures = {"adir", "empty.txt", "rodir", "song.txt"};

// Looks for the exact word at any position, as the program is expected to accept it anywhere. It
// decides both whether the tripwires are set and whether the probe's line is expected.
bool probes(const Case& c) {
    return std::find(c.args.begin(), c.args.end(), "--no-probe") == c.args.end();
}

// Adds the mark to the captured output, once.
void markOnce(void* os, const char* mark) {
    // The context must point to a CapturingOs, since the cast is unchecked; setTripwires passes
    // &os for this reason.
    std::string& shown = static_cast<test::CapturingOs*>(os)->stdoutBytes;
    // A polling loop could touch a port thousands of times. One mark is enough to make the
    // comparison of the output fail, and it keeps the failure message readable.
    if (shown.find(mark) == std::string::npos) {
        shown += mark;
    }
}

// A run without the probe must not reach the ports nor wait: a port read, a
// port write and a move of the clock each show in the output as a mark.
void setTripwires(test::CapturingOs& os, platform::PortBus& bus, platform::VirtualClock& clock) {
    // One handler over ports 0 to 0xFFFF, so that an access to any of them is noticed. The lambdas
    // capture nothing and reach the output through the context pointer, so `os` must outlive the
    // use of the bus and the clock.
    platform::attach(bus, {0, 0xFFFF,
                           [](void* context, platform::Port) -> std::uint8_t {
                               // The read still returns a value after the mark, so the run goes on
                               // to its end and the test shows the whole output with the mark in
                               // it.
                               markOnce(context, "<port read>");
                               return platform::kFloatingBus;
                           },
                           [](void* context, platform::Port, std::uint8_t) {
                               markOnce(context, "<port write>");
                           },
                           &os});
    // The clock has its own context pointer, set on the next line; both must be in place before
    // the program runs.
    clock.onAdvance = [](void* context, std::int64_t) { markOnce(context, "<time passes>"); };
    clock.onAdvanceContext = &os;
}

// Every name in the folder and below it, but for the fixtures, as paths
// relative to it.
std::vector<std::string> namesLeft(const test::TempDir& dir) {
    // The walk is recursive, so a file left in adir or rodir is found as well, for example as
    // "rodir/song.mid". A temporary file that the program forgot shows up here in the same way.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path)) {
        std::string name = std::filesystem::relative(entry.path(), dir.path).string();
        if (std::find(kFixtures.begin(), kFixtures.end(), name) == kFixtures.end()) {
            names.push_back(name);
        }
    }
    // Directory iteration has no defined order, and the caller compares the whole list.
    std::sort(names.begin(), names.end());
    return names;
}

// Creates the fixtures, then runs the program in a child whose current folder is `dir`, so that
// the relative paths in the rows resolve there. The result holds the child's exit code and
// standard output; the files stay in `dir` for the caller to inspect, so `dir` must outlive those
// checks.
test::ChildResult runCase(const Case& c, const test::TempDir& dir) {
    {
        // The stream is a temporary that closes at the end of the statement, so the whole listing
        // is on disk before the child starts. Binary mode keeps the CR, LF and Ctrl-Z bytes that
        // some rows depend on.
        std::ofstream(dir.file("song.txt"), std::ios::binary) << c.listing;
        std::ofstream(dir.file("empty.txt"), std::ios::binary);
        std::filesystem::create_directory(dir.file("adir"));
        // An ordinary folder: only a row that names it in deniedWrites makes it refuse new files.
        std::filesystem::create_directory(dir.file("rodir"));
    }
    // The current folder belongs to the whole process, so changing it in a child leaves the test
    // runner's own folder alone.
    return test::runInChild([&] {
        // If the folder cannot be entered, the program is not run at all, so its relative output
        // path cannot land in the test runner's folder.
        if (::chdir(dir.path.c_str()) != 0) {
            return;
        }
        test::CapturingOs os;
        if (c.failingRead > 0) {
            // Reads from number failingRead on fail. The row with 2 lets the first read succeed,
            // so it checks that a listing read only in part produces no file.
            os.faults = {{.call = test::Call::read, .nth = c.failingRead, .onward = true}};
        }
        os.deniedWrites = c.deniedWrites;
        test::ScriptedConsole console(c.answers);
        platform::VirtualClock clock;
        platform::PortBus bus;
        platform::VectorTable vectors;
        // Only for runs without the probe: an ordinary run's probe uses the ports and the clock
        // itself, and its marks would spoil the expected output.
        if (!probes(c)) {
            setTripwires(os, bus, clock);
        }
        // Holds plain pointers to the locals above, which stay alive until runProgram is done with
        // them.
        Platform simulated{&os, &console, &clock, &bus, &vectors};
        runProgram(simulated, c.args);
    });
}

// A program change on channel 1, then `count` note ons on channel 2.
std::string manyNotes(int count) {
    // The program change gives channel 1 an event, so a format 1 file has a track for each of two
    // channels. In format 0 it shares the one store with the notes, which is why those rows ask
    // for one note fewer to reach the same total. It comes first, so it is also the oldest record
    // and the first to be dropped there.
    std::string text = joinedLines({eventLine(0, 1, "pgm       5")});
    const std::string note = joinedLines({eventLine(0, 2, "note on   64    v90")});
    for (int i = 0; i < count; ++i) {
        text += note;
    }
    return text;
}

// A store keeps the newest 8191 records; the records it drops are counted.
std::vector<Case> droppedEventCases() {
    // Each limit is tried at 8191 received (none dropped), at 8192 (one dropped) and at 10000
    // (10000 - 8191 = 1809 dropped), in both formats. The files are too long to spell out as
    // bytes, so the rows check the number of events in each track.
    struct Drop {
        const char* name;
        // Note ons only; the listing has one line more, for the program change.
        int notes;
        const char* format;
        std::string line;
        // Format 1: title, tempo and end make 3; name, program change and end make 3; 8191 notes
        // and the end make 8192. Format 0: title, tempo, 8191 records and the end make 8194. The
        // counts stay the same when records are dropped, because the store is full either way.
        std::vector<int> eventsPerTrack;
    };
    const Drop drops[] = {
        {"format 1, a store that receives 8191 keeps all", 8191, "-f1", "", {3, 3, 8192}},
        {"format 1, a store that receives 8192 drops one",
         8192,
         "-f1",
         "Channel 2: oldest 1 of 8192 events dropped\r\n",
         {3, 3, 8192}},
        {"format 1, a store that receives 10000 drops 1809",
         10000,
         "-f1",
         "Channel 2: oldest 1809 of 10000 events dropped\r\n",
         {3, 3, 8192}},
        {"format 0, a store that receives 8191 keeps all", 8190, "-f0", "", {8194}},
        {"format 0, a store that receives 8192 drops one",
         8191,
         "-f0",
         "Oldest 1 of 8192 events dropped\r\n",
         {8194}},
        {"format 0, a store that receives 10000 drops 1809",
         9999,
         "-f0",
         "Oldest 1809 of 10000 events dropped\r\n",
         {8194}},
    };
    std::vector<Case> all;
    for (const Drop& d : drops) {
        // Both sides are C strings in origin; the std::string makes this compare the text and not
        // the addresses.
        bool format1 = d.format == std::string("-f1");
        // Format 0 does not ask for track names, so the answers meant for them are left unread.
        std::string prompts = kTitlePrompts + (format1 ? kTrackPrompts : "");
        // The expected output follows the run: progress while the listing is read, then the report
        // of dropped events, then the prompts and the final line. progressLines takes all lines of
        // the listing, so the program change is counted.
        all.push_back({d.name,
                       {"song.txt", "song.mid", d.format},
                       manyNotes(d.notes),
                       kAnswers,
                       0,
                       test::progressLines(d.notes + 1) + d.line + prompts + kWritten,
                       std::nullopt,
                       "song.mid",
                       -1,
                       d.eventsPerTrack});
    }
    return all;
}

// The main table, grouped by what a row shows. Rows that supply kAnswers but expect only an error
// prove that the program stopped without asking. Some values need working out: -T65656 is 65656 -
// 65536 = 120, and -t$78 is 7 * 16 + 8 = 120. With -V5 the velocities 63 and 5A become 5E and 55,
// that is 99 to 94 and 90 to 85. RoundTrip reuses the rows that write song.mid.
std::vector<Case> cases() {
    const std::string song = kSong;
    // 96 zeros and "120" fill the 99 characters, so the "x" is the hundredth and must be cut off.
    // Were it kept, the value would not be a number and the run would end with the invalid tempo
    // message instead of writing the file.
    const std::string longValue = "-t" + std::string(96, '0') + "120" + "x";  // 99 characters kept
    return {
        // What the console shows, situation by situation.
        {"no parameters: the usage block", {}, song, "", 2, kUsage, std::nullopt},
        {"unknown option",
         {"song.txt", "song.mid", "-x3"},
         song,
         "",
         2,
         "*** Unrecognized option <-x3>\r\n",
         std::nullopt},
        {"bad format",
         {"song.txt", "song.mid", "-f2"},
         song,
         "",
         2,
         "*** Format must be 0 or 1\r\n",
         std::nullopt},
        {"bad tempo",
         {"song.txt", "song.mid", "-t9"},
         song,
         "",
         2,
         "*** Invalid tempo: 9\r\n",
         std::nullopt},
        {"one parameter", {"song.txt"}, song, "", 2, "Output file not specified\r\n", std::nullopt},
        {"listing missing",
         {"missing.txt", "song.mid"},
         song,
         "",
         1,
         "Error opening file - missing.txt\r\n",
         std::nullopt},
        {"no event lines",
         {"song.txt", "song.mid"},
         "; only\r\n; comments\r\n",
         kAnswers,
         1,
         "*** No MIDI events to convert\r\n",
         std::nullopt},
        {"output folder missing: refused before the prompts",
         {"song.txt", "nodir/song.mid"},
         song,
         kAnswers,
         1,
         "Error writing file\r\n",
         std::nullopt,
         "nodir/song.mid"},
        {"a folder as the output",
         {"song.txt", "adir"},
         song,
         kAnswers,
         1,
         "Error writing file\r\n",
         std::nullopt},
        {"a file as the output's folder",
         {"song.txt", "song.txt/song.mid"},
         song,
         kAnswers,
         1,
         "Error writing file\r\n",
         std::nullopt},
        {"a folder that takes no new file",
         {"song.txt", "rodir/song.mid"},
         song,
         kAnswers,
         1,
         "Error writing file\r\n",
         std::nullopt,
         "rodir/song.mid",
         0,
         {},
         {"rodir"}},
        {"an existing output this user may not write",
         {"song.txt", "empty.txt"},
         song,
         kAnswers,
         1,
         "Error writing file\r\n",
         "",  // it stays empty
         "empty.txt",
         0,
         {},
         {"empty.txt"}},
        {"a folder that takes no new file, over an existing writable output",
         {"song.txt", "empty.txt"},
         song,
         kAnswers,
         0,
         kTitlePrompts + kTrackPrompts + "empty.txt written\r\n",
         kSong120,
         "empty.txt",
         0,
         {},
         {"."}},
        {"written, format 1", {"song.txt", "song.mid"}, song, kAnswers, 0, kFormat1Run, kSong120},
        {"written, format 0",
         {"song.txt", "song.mid", "-f0"},
         song,
         kAnswers,
         0,
         kTitlePrompts + kWritten,
         kSong0},

        // Which error wins.
        {"unknown option after bad values",
         {"song.txt", "song.mid", "-f2", "-t5", "-x3"},
         song,
         "",
         2,
         "*** Unrecognized option <-x3>\r\n",
         std::nullopt},
        {"format before tempo",
         {"song.txt", "song.mid", "-t9", "-f2"},
         song,
         "",
         2,
         "*** Format must be 0 or 1\r\n",
         std::nullopt},
        {"tempo before the missing output",
         {"-t9"},
         song,
         "",
         2,
         "*** Invalid tempo: 9\r\n",
         std::nullopt},
        {"format in second place is also the output",
         {"missing.txt", "-f2"},
         song,
         "",
         2,
         "*** Format must be 0 or 1\r\n",
         std::nullopt},
        {"format before opening the listing",
         {"missing.txt", "song.mid", "-f2"},
         song,
         "",
         2,
         "*** Format must be 0 or 1\r\n",
         std::nullopt},
        {"missing output before opening",
         {"missing.txt"},
         song,
         "",
         2,
         "Output file not specified\r\n",
         std::nullopt},
        {"no events before the writer",
         {"empty.txt", "nodir/song.mid"},
         song,
         kAnswers,
         1,
         "*** No MIDI events to convert\r\n",
         std::nullopt,
         "nodir/song.mid"},

        // Options.
        {"-T90",
         {"song.txt", "song.mid", "-T90"},
         song,
         kAnswers,
         0,
         kFormat1Run,
         songFile1("0A 2C 00", false)},
        {"-t90",
         {"song.txt", "song.mid", "-t90"},
         song,
         kAnswers,
         0,
         kFormat1Run,
         songFile1("0A 2C 00", false)},
        {"-t100",
         {"song.txt", "song.mid", "-t100"},
         song,
         kAnswers,
         0,
         kFormat1Run,
         songFile1("09 27 C0", true)},
        {"-t10 is accepted",
         {"song.txt", "song.mid", "-t10"},
         song,
         kAnswers,
         0,
         kFormat1Run,
         songFile1("5B 8D 80", true)},
        {"-t1000 is accepted",
         {"song.txt", "song.mid", "-t1000"},
         song,
         kAnswers,
         0,
         kFormat1Run,
         songFile1("00 EA 60", true)},
        {"-t1001",
         {"song.txt", "song.mid", "-t1001"},
         song,
         "",
         2,
         "*** Invalid tempo: 1001\r\n",
         std::nullopt},
        {"-tfast",
         {"song.txt", "song.mid", "-tfast"},
         song,
         "",
         2,
         "*** Invalid tempo: fast\r\n",
         std::nullopt},
        {"-t$78 is hexadecimal 120",
         {"song.txt", "song.mid", "-t$78"},
         song,
         kAnswers,
         0,
         kFormat1Run,
         kSong120},
        {"-T65656 keeps the low 16 bits",
         {"song.txt", "song.mid", "-T65656"},
         song,
         kAnswers,
         0,
         kFormat1Run,
         kSong120},
        {"-t5 then -t120: the last counts",
         {"song.txt", "song.mid", "-t5", "-t120"},
         song,
         kAnswers,
         0,
         kFormat1Run,
         kSong120},
        {"-t100 then -t: back to the default",
         {"song.txt", "song.mid", "-t100", "-t"},
         song,
         kAnswers,
         0,
         kFormat1Run,
         kSong120},
        {"-t alone", {"song.txt", "song.mid", "-t"}, song, kAnswers, 0, kFormat1Run, kSong120},
        {"option values keep 99 characters",
         {"song.txt", "song.mid", longValue},
         song,
         kAnswers,
         0,
         kFormat1Run,
         kSong120},
        {"-fx",
         {"song.txt", "song.mid", "-fx"},
         song,
         "",
         2,
         "*** Format must be 0 or 1\r\n",
         std::nullopt},
        {"-f alone is format 1",
         {"song.txt", "song.mid", "-f"},
         song,
         kAnswers,
         0,
         kFormat1Run,
         kSong120},
        {"-F0",
         {"song.txt", "song.mid", "-F0"},
         song,
         kAnswers,
         0,
         kTitlePrompts + kWritten,
         kSong0},
        {"-r is the driver's",
         {"song.txt", "song.mid", "-r"},
         song,
         "",
         2,
         "*** Unrecognized option <-r>\r\n",
         std::nullopt},
        {"an option as the listing path",
         {"-t100", "song.mid"},
         song,
         "",
         1,
         "Error opening file - -t100\r\n",
         std::nullopt},
        {"a lone - is no option",
         {"song.txt", "song.mid", "-"},
         song,
         kAnswers,
         0,
         kFormat1Run,
         kSong120},
        {"velocity jitter abc is 0",
         {"song.txt", "song.mid", "-vabc"},
         song,
         kAnswers,
         0,
         kFormat1Run,
         kSong120},
        {"velocity jitter 5",
         {"song.txt", "song.mid", "-V5"},
         song,
         kAnswers,
         0,
         kFormat1Run,
         "4D 54 68 64 00 00 00 06 00 01 00 03 00 60 "
         "4D 54 72 6B 00 00 00 14 00 FF 01 04 44 65 6D 6F 00 FF 51 03 07 A1 00 81 3F FF 2F 00 "
         "4D 54 72 6B 00 00 00 18 00 FF 04 04 4B 65 79 73 00 C0 04 00 90 3C 5E 81 3F 80 3C 40 "
         "00 FF 2F 00 "
         "4D 54 72 6B 00 00 00 0C 5F 91 40 55 60 81 40 00 00 FF 2F 00"},
        {"empty parameter 1",
         {"", "song.mid"},
         song,
         "",
         1,
         "Error opening file - \r\n",
         std::nullopt},
        {"empty parameter 2",
         {"song.txt", ""},
         song,
         "",
         2,
         "Output file not specified\r\n",
         std::nullopt},
        {"a directory as the listing",
         {"adir", "song.mid"},
         song,
         "",
         1,
         "Error opening file - adir\r\n",
         std::nullopt},

        // Without the probe: "--no-probe" anywhere, taken out before any
        // other parameter is read; no port access, no wait, no probe line.
        {"--no-probe first",
         {"--no-probe", "song.txt", "song.mid"},
         song,
         kAnswers,
         0,
         kFormat1Run,
         kSong120},
        {"--no-probe last, with options",
         {"song.txt", "song.mid", "-f0", "--no-probe"},
         song,
         kAnswers,
         0,
         kTitlePrompts + kWritten,
         kSong0},
        {"--no-probe alone: the usage block", {"--no-probe"}, song, "", 2, kUsage, std::nullopt},
        {"--no-probe is no parameter of its own",
         {"song.txt", "--no-probe"},
         song,
         "",
         2,
         "Output file not specified\r\n",
         std::nullopt},
        {"--no-probe with -d: no trace, and -d is still no converter option",
         {"song.txt", "song.mid", "-d", "--no-probe"},
         song,
         "",
         2,
         "*** Unrecognized option <-d>\r\n",
         std::nullopt},
        {"--no-probe is no parameter of the check",
         {"--check", "song.txt", "--no-probe"},
         song,
         "",
         0,
         "",
         std::nullopt},
        {"--no-probe with -t: the tempo only",
         {"song.txt", "song.mid", "--no-probe", "-t100"},
         song,
         kAnswers,
         0,
         kFormat1Run,
         songFile1("09 27 C0", true)},

        // The exact grid: "--grid" anywhere, taken out like "--no-probe";
        // a quarter note is 96 ticks and the Set Tempo 500000.
        {"--grid first",
         {"--grid", "song.txt", "song.mid", "--no-probe"},
         song,
         kAnswers,
         0,
         kFormat1Run,
         songFile1("07 A1 20", true)},
        {"--grid between the options",
         {"song.txt", "song.mid", "-f1", "--grid", "-t120"},
         song,
         kAnswers,
         0,
         kFormat1Run,
         songFile1("07 A1 20", true)},
        {"--grid is no parameter of the check",
         {"--check", "song.txt", "--grid", "--no-probe"},
         song,
         "",
         0,
         "",
         std::nullopt},

        // The listing.
        {"a tempo line sets the writer's tempo",
         {"song.txt", "song.mid"},
         kTempoLine + "\r\n" + song,
         kAnswers,
         0,
         kFormat1Run,
         songFile1("0B 71 80", true)},
        {"a tempo line overrides -t",
         {"song.txt", "song.mid", "-t100"},
         kTempoLine + "\r\n" + song,
         kAnswers,
         0,
         kFormat1Run,
         songFile1("0B 71 80", true)},
        {"lines ending in LF",
         {"song.txt", "song.mid"},
         joinedLines(songLines(), "\n"),
         kAnswers,
         0,
         kFormat1Run,
         kSong120},
        {"lines ending in CR",
         {"song.txt", "song.mid"},
         joinedLines(songLines(), "\r"),
         kAnswers,
         0,
         kFormat1Run,
         kSong120},
        {"a Ctrl-Z ends the listing",
         {"song.txt", "song.mid"},
         song + "\x1A" + eventLine(480, 3, "note on   50    v50") + "\r\n",
         kAnswers,
         0,
         kFormat1Run,
         kSong120},
        {"a failed read stops the run with the I/O error report and writes nothing",
         {"song.txt", "song.mid"},
         song + joinedLines(std::vector<std::string>(400, "; " + std::string(196, '-'))) +
             eventLine(9000, 3, "note on   50    v50") + "\r\n",
         kAnswers,
         162,
         "Runtime error 162 at 0003:0001.\r\n",
         std::nullopt,
         "song.mid",
         2},
        {"progress line at 512 lines",
         {"song.txt", "song.mid"},
         joinedLines(std::vector<std::string>(512, "; filler")) + song,
         kAnswers,
         0,
         "Lines:     512\r" + kFormat1Run,
         kSong120},
        {"event lines without events",
         {"song.txt", "song.mid"},
         "00000000: fd 00 00 00\r\n",
         "Demo\n\n",
         0,
         kTitlePrompts + test::kTrackHeading + kWritten,
         "4D 54 68 64 00 00 00 06 00 01 00 02 00 60 "
         "4D 54 72 6B 00 00 00 13 00 FF 01 04 44 65 6D 6F 00 FF 51 03 07 A1 00 00 FF 2F 00 "
         "4D 54 72 6B 00 00 00 04 00 FF 2F 00"},
        {"no answers at all",
         {"song.txt", "song.mid"},
         song,
         "",
         0,
         test::titlePrompts(1) + kTrackPrompts + kWritten,
         "4D 54 68 64 00 00 00 06 00 01 00 03 00 60 "
         "4D 54 72 6B 00 00 00 0C 00 FF 51 03 07 A1 00 81 3F FF 2F 00 "
         "4D 54 72 6B 00 00 00 10 00 C0 04 00 90 3C 63 81 3F 80 3C 40 00 FF 2F 00 "
         "4D 54 72 6B 00 00 00 0C 5F 91 40 5A 60 81 40 00 00 FF 2F 00"},
    };
}

// A case's name as a test name: its letters and digits, every other run of
// characters one "_".
std::string testName(const testing::TestParamInfo<Case>& info) {
    // GoogleTest accepts only letters, digits and underscores here, and the names within one suite
    // must differ. "-t$78 is hexadecimal 120" becomes "t_78_is_hexadecimal_120". Two rows that
    // differ only in punctuation would collide; "-T90" and "-t90" do not, because case is kept.
    std::string name;
    for (const char* p = info.param.name; *p != '\0'; ++p) {
        // isalnum is undefined for negative values, which a plain char may hold; the cast prevents
        // that.
        if (std::isalnum(static_cast<unsigned char>(*p))) {
            // Characters are kept as they are; the branch below adds an underscore only after a
            // kept character, so a name such as "--no-probe first" does not begin with one.
            name += *p;
        } else if (!name.empty() && name.back() != '_') {
            name += '_';
        }
    }
    while (!name.empty() && name.back() == '_') {
        name.pop_back();
    }
    return name;
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Case.
// Without it a failure would print the raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

// Carries only the row; each test makes its own folder, so the cases share no files and may run in
// any order.
class RunProgram : public testing::TestWithParam<Case> {};

// Compares the exit code, the complete console output, the names left in the folder and the
// contents of the output, in that order. The first three use EXPECT, so one run reports all that
// differ.
TEST_P(RunProgram, ShowsWritesAndEnds) {
    const Case& c = GetParam();
    test::TempDir dir;
    test::ChildResult child = runCase(c, dir);
    EXPECT_EQ(child.exitCode, c.exitCode);
    // An exact comparison, so a tripwire mark or a stray message fails the case as surely as a
    // missing line does.
    EXPECT_EQ(child.stdoutBytes, (probes(c) ? test::kProbeLine : "") + c.shown);
    // An optional that holds an empty string also counts as written here; only nullopt with no
    // event counts means that no file is expected.
    bool written = c.fileHex || !c.eventsPerTrack.empty();
    bool overFixture =
        std::find(kFixtures.begin(), kFixtures.end(), c.outputFile) != kFixtures.end();
    // A fixture used as the output is already filtered out by namesLeft, so the list must then be
    // empty, and its contents are checked below. In other rows the output must be the only new
    // name.
    EXPECT_EQ(namesLeft(dir), written && !overFixture ? std::vector<std::string>{c.outputFile}
                                                      : std::vector<std::string>{});
    std::optional<std::string> file = test::readFile(dir.path / c.outputFile);
    if (c.fileHex) {
        // ASSERT ends the test here, as the next line would otherwise dereference an empty
        // optional.
        ASSERT_TRUE(file.has_value());
        // The table's text is turned into bytes and back, so that both sides are spelled alike
        // whatever the spacing in the table, and a mismatch prints as readable hex.
        EXPECT_EQ(test::hexOf(*file), test::hexOf(test::bytesFromHex(*c.fileHex)));
    } else if (!c.eventsPerTrack.empty()) {
        ASSERT_TRUE(file.has_value());
        // The structure is checked first: the counts on their own would not tell whether the file
        // is well formed.
        test::SmfCheck check = test::checkSmf({file->begin(), file->end()});
        EXPECT_EQ(check.error, "");
        EXPECT_EQ(check.eventsPerTrack, c.eventsPerTrack);
    } else {
        EXPECT_FALSE(file.has_value());
    }
}

// ValuesIn copies the rows, so the temporary vector may go away. The prefix is part of the full
// test name, which a filter can use, for example EndToEnd/RunProgram.ShowsWritesAndEnds/t90.
INSTANTIATE_TEST_SUITE_P(EndToEnd, RunProgram, testing::ValuesIn(cases()), testName);
INSTANTIATE_TEST_SUITE_P(DroppedEvents, RunProgram, testing::ValuesIn(droppedEventCases()),
                         testName);

// Every file the table writes comes back byte for byte: mklist lists it, and
// mkmid rebuilds it from the listing and answers with the options mklist gives.
std::vector<Case> writtenCases() {
    std::vector<Case> written;
    // Both tables end up in a single suite, so their row names must differ from each other as
    // well.
    for (const std::vector<Case>& table : {cases(), droppedEventCases()}) {
        for (const Case& c : table) {
            // Keeps rows that expect a file, by bytes or by counts. Those that write to empty.txt
            // are left out, because the round trip is given only the folder and not the name of
            // the file.
            if ((c.fileHex || !c.eventsPerTrack.empty()) &&
                c.outputFile == std::string("song.mid")) {
                written.push_back(c);
            }
        }
    }
    return written;
}

// Shares its name with the struct test::RoundTrip, so the test below has to qualify that one.
class RoundTrip : public testing::TestWithParam<Case> {};

TEST_P(RoundTrip, MklistAndMkmidGiveTheFileBack) {
    const Case& c = GetParam();
    test::TempDir dir;
    (void)runCase(c, dir);
    // Read into memory before the round trip, so the final comparison uses the bytes of this first
    // run whatever the trip does in the folder. The child's exit code and output are ignored
    // above, since RunProgram checks them for the same rows.
    std::optional<std::string> file = test::readFile(dir.path / c.outputFile);
    ASSERT_TRUE(file.has_value());
    test::RoundTrip trip = test::roundTrip(dir);
    // The listing step must end with the clean status and report nothing; the bytes could match
    // even though mklist had complained.
    EXPECT_EQ(trip.listed.result.status, mklist::kClean);
    EXPECT_EQ(trip.listed.reports, "");
    ASSERT_TRUE(trip.rebuilt.has_value());
    // Full equality, also for rows with dropped events: the file holds only the records that were
    // kept, and these must survive the trip without a further loss.
    EXPECT_EQ(test::hexOf(*trip.rebuilt), test::hexOf(*file));
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, RoundTrip, testing::ValuesIn(writtenCases()), testName);

}  // namespace
}  // namespace mkmid

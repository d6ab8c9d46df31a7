// Mending a listing: each kind of line that has one right reading, the
// lines that have more than one and stay, the line ends kept, and a listing
// that cannot be replaced left as it was.

#include "converter/listing_fix.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "converter/listing_check.h"
#include "platform/signals.h"
#include "runtime/runtime.h"
#include "smf/event_store.h"
#include "test_util.h"

namespace mkmid::converter {
namespace {

// A clean note on at 480, and a clean tempo line.
const std::string kNote =
    "0000001b: 90 43 3e                        480      1:note on   67    v62  G4";
const std::string kTempo = "00000000: fd 48                    tempo  72 bpm";
const std::string kPedal = "00000017: b0 40 7f                          5      1:sus  ped p  down";

TEST(ListingFix, LinesWithOneRightReadingAreMended) {
    struct Case {
        std::string written;
        std::string mended;
        std::string report;  // "column: text"
    };
    const Case cases[] = {
        {kNote.substr(1), " " + kNote.substr(1),
         "52: \":note\" moved from column 52 to 53: 1 blank added at the start"},
        // A blank lost from the time's own leading blanks: wherever else it
        // goes back, the time does not read right.
        {kNote.substr(0, 40) + kNote.substr(41), " " + kNote.substr(0, 40) + kNote.substr(41),
         "52: \":note\" moved from column 52 to 53: 1 blank added at the start"},
        {"   " + kNote, kNote,
         "56: \":note\" moved from column 56 to 53: 3 blanks removed at the start"},
        {"\t: 90 43 3e                        480      1:note on   67    v62  G4",
         "        : 90 43 3e                        480      1:note on   67    v62  G4",
         "46: \":note\" moved from column 46 to 53: the tab in column 1 became 8 blanks"},
        {"0000001b:\t\t   480      1:note on   67    v62  G4",
         "0000001b:\t\t   480      1:note on   67    v62  G4", ""},  // two tabs
        {kNote.substr(0, 9) + "\t" + kNote.substr(9), kNote,
         "54: \":note\" moved from column 54 to 53: the tab in column 10 removed"},
        {" " + kTempo, kTempo,
         "10: \": fd\" moved from column 10 to 9: 1 blank removed at the start"},
        {"00000000: fd 48                     tempo  72 bpm", kTempo,
         "37: \"tempo\" moved from column 37 to 36"},
        {"00000000: fd 48                   tempo  72 bpm", kTempo,
         "35: \"tempo\" moved from column 35 to 36"},
        {"00000000: fd 4A                    tempo  74 bpm",
         "00000000: fd 4a                    tempo  74 bpm", "14: tempo \"4A\" written \"4a\""},
        {"00000017: b0 40 7f                          5      1:sus  ped P  down", kPedal,
         "63: pedal \"P\" written \"p\""},
        {"0000001b: 90 43 3e                        480      1:note on   67    v 62 G4", kNote,
         "71: velocity \" 62\" written \"62\""},
        {"0000001b: 90 43 3e                        480      1:note on   67    v  6 G4",
         "0000001b: 90 43 3e                        480      1:note on   67    v6   G4",
         "71: velocity \"  6\" written \"6\""},
        // More than one reading, or none needed: as written. A blank lost
        // between the time and the channel, put back at the start, would
        // make the time 48; one added there, taken out at the start, would
        // move the time out of its columns.
        {kNote.substr(0, 46) + kNote.substr(47), kNote.substr(0, 46) + kNote.substr(47), ""},
        {" " + kNote.substr(0, 46) + " " + kNote.substr(46),
         " " + kNote.substr(0, 46) + " " + kNote.substr(46), ""},
        // A digit behind the velocity's digits may belong to them.
        {"0000001b: 90 43 3e                        480      1:note on   67    v  6 2 G4",
         "0000001b: 90 43 3e                        480      1:note on   67    v  6 2 G4", ""},
        {"0000001b: 90 43 3e                        480      1:note on   67    v 6  G4",
         "0000001b: 90 43 3e                        480      1:note on   67    v 6  G4", ""},
        {"0000001b: 90 43 3e                        480      1:note on   67    v 128 G4",
         "0000001b: 90 43 3e                        480      1:note on   67    v 128 G4", ""},
        {"0000001b: 90 43 3e                     100000      1:note on   67    v62  G4",
         "0000001b: 90 43 3e                     100000      1:note on   67    v62  G4", ""},
        {"0000001b: 90 43 3e                        480      1:ctl  on   67    v62  G4",
         "0000001b: 90 43 3e                        480      1:ctl  on   67    v62  G4", ""},
        {"0000001b: 90 43 3e                        480      1:note  on  67    v62  G4",
         "0000001b: 90 43 3e                        480      1:note  on  67    v62  G4", ""},
        {"00000000: fd 100                   tempo 100 bpm",
         "00000000: fd 100                   tempo 100 bpm", ""},
        {"x" + kNote, "x" + kNote, ""},  // shifted right by a letter, not by a blank
        // Behind the "v" in column 79 the digits would still end past column 80.
        {kNote.substr(0, 68) + "          v 50", kNote.substr(0, 68) + "          v 50", ""},
        {kNote, kNote, ""},
        {"; a comment with :note in it", "; a comment with :note in it", ""},
    };
    for (const Case& c : cases) {
        std::vector<Mend> mends;
        EXPECT_EQ(mendLine(c.written, 7, mends), c.mended) << c.written;
        std::string reports;
        for (const Mend& m : mends) {
            EXPECT_EQ(m.line, 7u);
            reports += std::to_string(m.column) + ": " + m.text;
        }
        EXPECT_EQ(reports, c.report) << c.written;
        std::vector<Mend> again;
        EXPECT_EQ(mendLine(c.mended, 7, again), c.mended) << "mended twice: " << c.written;
        EXPECT_TRUE(again.empty()) << c.written;
    }
}

TEST(ListingFix, LineEndsAndTheTailStayAsTheyAre) {
    std::string bytes = "; head\r\n" + kNote.substr(1) + "\r" + kTempo + "\n" + " " + kTempo +
                        "\r\n\x1a" + kNote.substr(1) + "\r\n";
    MendedListing m = mendListing(bytes);
    EXPECT_EQ(m.bytes, "; head\r\n " + kNote.substr(1) + "\r" + kTempo + "\n" + kTempo +
                           "\r\n\x1a" + kNote.substr(1) + "\r\n");
    ASSERT_EQ(m.mends.size(), 2u);
    EXPECT_EQ(m.mends[0].line, 2u);
    EXPECT_EQ(m.mends[1].line, 4u);
    // A last line without a line end is a line as well.
    EXPECT_EQ(mendListing(kNote.substr(1)).bytes, " " + kNote.substr(1));
    EXPECT_EQ(mendListing("").bytes, "");
}

// A small listing: a note on whose first character is lost (one right
// reading), and its note off.
const std::string kShifted = kNote.substr(1) + "\r\n" +
                             "0000001f: 80 43 40                        500      1:note off  67"
                             "    v64  G4\r\n";

// The files in the folder, by name.
std::vector<std::string> namesIn(const test::TempDir& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path)) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

// Runs --fix on the listing `t.txt` of `dir` with the runtime's OS calls.
int fixIn(test::TestRuntime& t, const test::TempDir& dir) {
    smf::EventStore store;
    smf::initEventStore(store);
    ListingCheck c;
    c.name = dir.file("t.txt");
    int code = fixAndCheckListing(t.rt, store, c);
    smf::releaseEventStore(t.rt, store);
    return code;
}

// The listing is read once; its mends are reported and are no findings: a
// listing whose only faults are mended is clean.
TEST(ListingFix, TheListingIsReadOnceAndItsMendsAreNoFindings) {
    test::TempDir dir;
    std::ofstream(dir.file("t.txt"), std::ios::binary) << kShifted;
    test::TestRuntime t;
    EXPECT_EQ(fixIn(t, dir), kCheckClean);
    EXPECT_EQ(t.os.calls(test::Call::openRead), 1u);
    EXPECT_EQ(t.output(), dir.file("t.txt") +
                              ":1:52: mended: \":note\" moved from column 52 to 53: 1 blank "
                              "added at the start\n");
    EXPECT_EQ(test::readFile(dir.file("t.txt")).value_or(""), " " + kShifted);
    EXPECT_EQ(namesIn(dir), std::vector<std::string>{"t.txt"});
}

// The replace fails at its write or its rename, or the listing may not be
// written: the listing stays as it was and nothing is left beside it, exit
// code 2. A failed write or a listing that may not be written is found
// before anything is reported; a rename fails after the reports.
TEST(ListingFix, AListingThatCannotBeReplacedIsNotTouched) {
    struct Case {
        test::Fault fault;
        bool reported;
    };
    const Case cases[] = {
        {{.call = test::Call::write, .error = -ENOSPC, .onward = true}, false},
        {{.call = test::Call::mayWrite, .onward = true}, false},
        {{.call = test::Call::rename, .error = -EACCES, .onward = true}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.fault.call));
        test::TempDir dir;
        std::ofstream(dir.file("t.txt"), std::ios::binary) << kShifted;
        test::TestRuntime t;
        t.os.faults = {c.fault};
        EXPECT_EQ(fixIn(t, dir), kCheckFailed);
        EXPECT_EQ(test::readFile(dir.file("t.txt")).value_or(""), kShifted);
        EXPECT_EQ(t.output().find("mended: ") != std::string::npos, c.reported) << t.output();
        EXPECT_EQ(namesIn(dir), std::vector<std::string>{"t.txt"});
    }
}

// A read that fails after the listing's first block: the listing is not
// mended nor checked from what was read, and stays as it was.
TEST(ListingFix, AFailedReadLeavesTheListingAsItWas) {
    test::TempDir dir;
    std::string listing;
    while (listing.size() < (1 << 17)) {
        listing += kShifted;
    }
    std::ofstream(dir.file("t.txt"), std::ios::binary) << listing;
    test::TestRuntime t;
    t.os.faults = {{.call = test::Call::read, .nth = 2, .error = -EIO}};
    EXPECT_EQ(fixIn(t, dir), kCheckFailed);
    EXPECT_EQ(t.output(), dir.file("t.txt") + ": cannot read: Input/output error\n");
    EXPECT_EQ(test::readFile(dir.file("t.txt")).value_or(""), listing);
    EXPECT_EQ(namesIn(dir), std::vector<std::string>{"t.txt"});
}

// The steps of --fix that make OS calls.
enum class Step { read, newListing, report };

// The OS calls of the host, with Ctrl-C pressed once the nth call of a step
// has been made.
struct BreakingOs : test::CapturingOs {
    Step step = Step::read;
    std::size_t nth = 1;
    std::size_t made = 0;
    void madeOne(Step s) {
        if (s == step && ++made == nth) {
            platform::setBreakRequested(true);
        }
    }
    long read(int handle, void* buffer, std::size_t count) override {
        long n = test::CapturingOs::read(handle, buffer, count);
        madeOne(Step::read);
        return n;
    }
    long write(int handle, const void* buffer, std::size_t count) override {
        long n = test::CapturingOs::write(handle, buffer, count);
        if (handle != platform::kStdError) {
            madeOne(handle == platform::kStdOutput ? Step::report : Step::newListing);
        }
        return n;
    }
};

// Ctrl-C in each step of --fix ends it with 255, the listing as it was and
// nothing left beside it: while it is read, after its last read (while it
// is mended), while the new listing is written, after the first report.
TEST(ListingFix, CtrlCEndsItAtOnceWithTheListingAsItWas) {
    test::TempDir dir;
    std::string listing;
    for (int i = 0; i < 20000; ++i) {
        listing += kShifted;
    }
    constexpr std::size_t kBlock = 1 << 16;
    std::size_t reads = (listing.size() + kBlock - 1) / kBlock + 1;  // the last finds the end
    // Each run ends on Ctrl-C's "^C" on the console.
    const std::string firstMend = dir.file("t.txt") + ":1:52: mended: ";
    struct Case {
        Step step;
        std::size_t nth;
        std::string output;
    };
    const Case cases[] = {
        {Step::read, 1, ""},       {Step::read, reads / 2, ""},  {Step::read, reads, ""},
        {Step::newListing, 1, ""}, {Step::report, 1, firstMend}, {Step::report, 2, firstMend},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.step)) + " " + std::to_string(c.nth));
        std::ofstream(dir.file("t.txt"), std::ios::binary | std::ios::trunc) << listing;
        test::ChildResult r = test::runInChild([&] {
            BreakingOs os;
            os.step = c.step;
            os.nth = c.nth;
            test::ScriptedConsole console;
            platform::VirtualClock clock;
            runtime::Runtime rt;
            runtime::startRuntime(rt, os, console, clock);
            smf::EventStore store;
            smf::initEventStore(store);
            ListingCheck check;
            check.name = dir.file("t.txt");
            runtime::halt(rt, fixAndCheckListing(rt, store, check));
        });
        EXPECT_EQ(r.exitCode, 255);
        EXPECT_EQ(r.stdoutBytes.substr(0, c.output.size()), c.output);
        std::string_view last =
            std::string_view(r.stdoutBytes)
                .substr(r.stdoutBytes.rfind('\n', r.stdoutBytes.size() - 2) + 1);
        EXPECT_EQ(last, "^C\r\n");
        EXPECT_EQ(std::count(r.stdoutBytes.begin(), r.stdoutBytes.end(), '\n'),
                  c.step == Step::report ? static_cast<long>(c.nth) + 1 : 1);
        EXPECT_TRUE(test::readFile(dir.file("t.txt")) == listing);
        EXPECT_EQ(namesIn(dir), std::vector<std::string>{"t.txt"});
    }
}

}  // namespace
}  // namespace mkmid::converter

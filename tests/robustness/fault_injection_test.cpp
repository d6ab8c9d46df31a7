// The whole program when the operating system lets it down: the output file
// cannot be created, a write fails or stores too little, the close or the
// rename fails, a read of the listing fails, or memory runs out at each
// place that takes some; and when the output's name reaches the listing.
// Each case runs the program on a simulated platform in a child process in a
// fresh directory and checks the whole standard output, the exit code and
// what is left of the output file.

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "listing_support.h"
#include "platform/port_bus.h"
#include "platform/sim/virtual_clock.h"
#include "platform/vector_table.h"
#include "program.h"
#include "runtime/text_file.h"
#include "smf_checker.h"
#include "test_util.h"

namespace mkmid {
namespace {

using test::kProbeLine;
using test::kSong;

const std::string kTitlePrompts = test::titlePrompts(2);
const std::string kPrompts = kTitlePrompts + test::trackPrompts(2);

// Comment lines of 100 bytes and one shorter one fill the first read block
// up to 14 bytes before its end, so that the first read ends 14 bytes into
// the first event line.
constexpr std::size_t kCommentLine = 100;
constexpr std::size_t kSongHead = 16;  // the song's comment line and its CR LF

std::size_t longSongCommentLines() {
    return (runtime::kReadBlock - 14 - kSongHead - 3) / kCommentLine;
}

std::string longSong() {
    std::string text;
    for (std::size_t i = 0; i < longSongCommentLines(); ++i) {
        text += "; " + std::string(kCommentLine - 4, '-') + "\r\n";
    }
    std::size_t rest = runtime::kReadBlock - 14 - kSongHead - text.size();
    return text + std::string(rest - 2, ';') + "\r\n" + kSong;
}

// The progress lines shown while the long song's whole lines are read.
std::string longSongProgress() {
    return test::progressLines(static_cast<long>(longSongCommentLines()) + 2);
}

enum class FileLeft {
    before,  // the output as it was before the run: no file, or the earlier file unchanged
    whole,   // every byte of the file written without faults
};

struct Fault {
    const char* name;
    std::function<void(test::CapturingOs&)> inject;
    int exitCode;
    std::string shown;  // the standard output after the probe's line
    FileLeft file;
    std::vector<std::string> options = {};
    std::string listing = kSong;
    std::string output = "song.mid";
};

// The names in a folder, sorted.
std::vector<std::string> namesIn(const test::TempDir& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

test::ChildResult run(const Fault& fault, const test::TempDir& dir) {
    std::ofstream(dir.file("song.txt"), std::ios::binary) << fault.listing;
    return test::runInChild([&] {
        if (::chdir(dir.path.c_str()) != 0) {
            return;
        }
        test::CapturingOs os;
        fault.inject(os);
        test::ScriptedConsole console(test::kSongAnswers);
        platform::VirtualClock clock;
        platform::PortBus bus;
        platform::VectorTable vectors;
        Platform simulated{&os, &console, &clock, &bus, &vectors};
        std::vector<std::string> args{"song.txt", fault.output};
        args.insert(args.end(), fault.options.begin(), fault.options.end());
        runProgram(simulated, args);
    });
}

std::string runtimeError(int number, const char* site) {
    char report[64];
    std::snprintf(report, sizeof report, "Runtime error %03d at %s.\r\n", number, site);
    return report;
}

// Makes the calls of the rows fail.
std::function<void(test::CapturingOs&)> failing(std::vector<test::Fault> rows) {
    return [rows](test::CapturingOs& os) { os.faults = rows; };
}

std::vector<Fault> faults() {
    return {
        {"the output file cannot be created",
         failing({{.call = test::Call::create, .error = -EACCES, .onward = true},
                  {.call = test::Call::createNew, .error = -EACCES, .onward = true},
                  {.call = test::Call::openExisting, .error = -EACCES, .onward = true}}),
         1, kPrompts + "Error writing file\r\n", FileLeft::before},
        {"the disk is full at the first write",
         failing({{.call = test::Call::write, .error = -ENOSPC, .onward = true}}), 1,
         kPrompts + "Error writing file\r\n", FileLeft::before},
        {"the disk is full at the second write",
         failing({{.call = test::Call::write, .nth = 2, .error = -ENOSPC}}), 1,
         kPrompts + "Error writing file\r\n", FileLeft::before},
        {"the disk is full at the last write",
         failing({{.call = test::Call::write, .nth = 3, .error = -ENOSPC}}), 1,
         kPrompts + "Error writing file\r\n", FileLeft::before},
        {"a write stores one byte too few",
         failing({{.call = test::Call::write, .onward = true, .shortBy = 1}}), 1,
         kPrompts + "Error writing file\r\n", FileLeft::before},
        {"the close fails with a hardware error",
         failing({{.call = test::Call::close, .error = -EIO, .onward = true}}), 162,
         kPrompts + runtimeError(162, "0002:0004"), FileLeft::before},
        {"the close finds the disk full",
         failing({{.call = test::Call::close, .error = -ENOSPC, .onward = true}}), 101,
         kPrompts + runtimeError(101, "0002:0004"), FileLeft::before},
        {"the new file cannot take the output's name",
         failing({{.call = test::Call::rename, .error = -EIO, .onward = true}}), 1,
         kPrompts + "Error writing file\r\n", FileLeft::before},
        {"the first read of the listing fails",
         failing({{.call = test::Call::read, .onward = true}}), 162, runtimeError(162, "0003:0001"),
         FileLeft::before},
        {"a read fails in the middle of an event line, after one block",
         failing({{.call = test::Call::read, .nth = 2, .onward = true}}),
         162,
         longSongProgress() + runtimeError(162, "0003:0001"),
         FileLeft::before,
         {},
         longSong()},
        // --strict reads the listing once, checking it beside the
        // conversion: a failed read ends it as it ends a conversion, and a
        // listing the check passes is written as ever.
        {"with --strict, a read fails in the middle of an event line",
         failing({{.call = test::Call::read, .nth = 2, .onward = true}}),
         162,
         longSongProgress() + runtimeError(162, "0003:0001"),
         FileLeft::before,
         {"--strict"},
         longSong()},
        {"with --strict, the disk is full at the first write",
         failing({{.call = test::Call::write, .error = -ENOSPC, .onward = true}}),
         1,
         kPrompts + "Error writing file\r\n",
         FileLeft::before,
         {"--strict"}},
    };
}

// The file written without a fault, which every case is compared with.
std::string wholeFile() {
    test::TempDir dir;
    Fault none{"no fault", [](test::CapturingOs&) {}, 0, "", FileLeft::whole};
    test::ChildResult child = run(none, dir);
    EXPECT_EQ(child.stdoutBytes, kProbeLine + kPrompts + "song.mid written\r\n");
    std::string file = test::readFile(dir.path / "song.mid").value_or("");
    EXPECT_EQ(test::checkSmf({file.begin(), file.end()}).error, "");
    return file;
}

// Each fault is met once without an output file and once with an earlier
// file of the output's name: a run that fails leaves the output as it was
// and no new file beside it.
TEST(FaultInjection, EachFaultEndsAsReportedAndLeavesTheOutputAsItWas) {
    ASSERT_EQ(longSong().find("00000010"), runtime::kReadBlock - 14);
    const std::string whole = wholeFile();
    ASSERT_GT(whole.size(), 22u);
    const std::string earlierFile = "an earlier file\n";
    for (const Fault& fault : faults()) {
        for (bool earlier : {false, true}) {
            SCOPED_TRACE(std::string(fault.name) + (earlier ? ", over an earlier file" : ""));
            test::TempDir dir;
            if (earlier) {
                std::ofstream(dir.file("song.mid"), std::ios::binary) << earlierFile;
            }
            test::ChildResult child = run(fault, dir);
            EXPECT_EQ(child.exitCode, fault.exitCode);
            EXPECT_EQ(child.stdoutBytes, kProbeLine + fault.shown);
            std::optional<std::string> before =
                earlier ? std::optional<std::string>(earlierFile) : std::nullopt;
            EXPECT_EQ(test::readFile(dir.path / "song.mid"),
                      fault.file == FileLeft::whole ? whole : before);
            std::vector<std::string> names{"song.txt"};
            if (earlier || fault.file == FileLeft::whole) {
                names.insert(names.begin(), "song.mid");
            }
            EXPECT_EQ(namesIn(dir), names);
        }
    }
}

// The other ways an output is written: through a dangling link, under a
// name too long for the usual temporary name, in place in a folder that
// takes no new file, and not at all when this user may not write it. Each
// ends with the whole file where it belongs or with the earlier file as it
// was, and with no other file left.
TEST(FaultInjection, EachWayOfWritingEndsWholeOrLeavesTheEarlierFile) {
    const std::string whole = wholeFile();
    const std::string earlierFile =
        "an earlier file, longer than the new one: " + std::string(whole.size(), '-') + "\n";
    const std::string longName = std::string(251, 'n') + ".mid";
    // In place, as in a folder that takes no new file, with the reservation,
    // the writes or the lock failing with their error when it is not 0.
    auto inPlace = [](int reserve, int write, int lock) {
        std::vector<test::Fault> rows = {
            {.call = test::Call::createNew, .error = -EACCES, .onward = true}};
        for (auto [call, error] :
             {std::pair{test::Call::reserveSpace, reserve}, std::pair{test::Call::write, write},
              std::pair{test::Call::lockFile, lock}}) {
            if (error != 0) {
                rows.push_back({.call = call, .error = error, .onward = true});
            }
        }
        return failing(rows);
    };
    auto danglingLink = [](const test::TempDir& dir) {
        std::filesystem::create_symlink("target.mid", dir.path / "song.mid");
    };
    auto none = [](test::CapturingOs&) {};
    auto diskFull = failing({{.call = test::Call::write, .error = -ENOSPC, .onward = true}});
    struct Case {
        const char* name;
        std::string output;
        std::function<void(const test::TempDir&)> prepare;  // besides song.txt
        std::string holder;                                 // the file the output's bytes go to
        bool earlier;                                       // the holder holds an earlier file
        std::function<void(test::CapturingOs&)> inject;
        bool written;
        bool refusedBeforeThePrompts = false;
    };
    const Case cases[] = {
        {"a dangling link", "song.mid", danglingLink, "target.mid", false, none, true},
        {"a dangling link, the disk full", "song.mid", danglingLink, "target.mid", false, diskFull,
         false},
        {"the longest name", longName, nullptr, longName, false, none, true},
        {"the longest name over an earlier file, the disk full", longName, nullptr, longName, true,
         diskFull, false},
        {"in place", "song.mid", nullptr, "song.mid", true, inPlace(0, 0, 0), true},
        {"in place, no room for the file", "song.mid", nullptr, "song.mid", true,
         inPlace(-ENOSPC, 0, 0), false},
        {"in place, past the file-size limit", "song.mid", nullptr, "song.mid", true,
         inPlace(-EFBIG, 0, 0), false},
        {"in place, the write fails after the reservation", "song.mid", nullptr, "song.mid", true,
         inPlace(0, -EIO, 0), false},
        {"in place, the lock cannot be had", "song.mid", nullptr, "song.mid", true,
         inPlace(0, 0, -ENOLCK), false},
        {"in place, no earlier file to write into", "song.mid", nullptr, "song.mid", false,
         inPlace(0, 0, 0), false},
        {"an earlier file this user may not write", "song.mid", nullptr, "song.mid", true,
         failing({{.call = test::Call::mayWrite, .onward = true}}), false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        if (c.prepare) {
            c.prepare(dir);
        }
        if (c.earlier) {
            std::ofstream(dir.file(c.holder), std::ios::binary) << earlierFile;
        }
        Fault fault{c.name, c.inject, 0, "", FileLeft::before};
        fault.output = c.output;
        test::ChildResult child = run(fault, dir);
        EXPECT_EQ(child.stdoutBytes,
                  kProbeLine + (c.refusedBeforeThePrompts ? "" : kPrompts) +
                      (c.written ? c.output + " written\r\n" : "Error writing file\r\n"));
        EXPECT_EQ(child.exitCode, c.written ? 0 : 1);
        std::optional<std::string> before =
            c.earlier ? std::optional<std::string>(earlierFile) : std::nullopt;
        EXPECT_EQ(test::readFile(dir.path / c.holder), c.written ? whole : before);
        std::vector<std::string> names{c.output, "song.txt"};
        if (c.holder != c.output && c.written) {
            names.push_back(c.holder);
        }
        if (c.holder == c.output && !c.written && !c.earlier) {
            names.erase(names.begin());
        }
        std::sort(names.begin(), names.end());
        EXPECT_EQ(namesIn(dir), names);
    }
}

// Ctrl-C while the open of a pipe waits for a reader: the open is not tried
// again for the next track, and the run ends at once, with no message after
// the break's own.
TEST(FaultInjection, OneCtrlCEndsAnOpenThatWaitsForAReader) {
    // Sends SIGINT to the thread that opens, once the open has begun; ends
    // the child when the run is still waiting ten seconds later (a run that
    // ends at once ends long before, on a busy machine too).
    struct SignallingOs : test::CapturingOs {
        std::thread signaller;
        int create(const std::string& path) override {
            if (!signaller.joinable()) {
                pthread_t opener = ::pthread_self();
                signaller = std::thread([opener] {
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                    ::pthread_kill(opener, SIGINT);
                    std::this_thread::sleep_for(std::chrono::seconds(10));
                    std::printf("still waiting");
                    std::fflush(stdout);
                    ::_exit(99);
                });
                signaller.detach();
            }
            return CapturingOs::create(path);
        }
    };
    test::TempDir dir;
    ASSERT_EQ(::mkfifo(dir.file("song.mid").c_str(), 0644), 0);
    std::ofstream(dir.file("song.txt"), std::ios::binary) << kSong;
    test::ChildResult child = test::runInChild([&] {
        if (::chdir(dir.path.c_str()) != 0) {
            return;
        }
        SignallingOs os;
        test::ScriptedConsole console(test::kSongAnswers);
        platform::VirtualClock clock;
        platform::PortBus bus;
        platform::VectorTable vectors;
        Platform simulated{&os, &console, &clock, &bus, &vectors};
        runProgram(simulated, {"song.txt", "song.mid"});
    });
    EXPECT_EQ(child.exitCode, 255);
    EXPECT_EQ(child.stdoutBytes, kProbeLine + kPrompts + "^C\r\n");
}

TEST(OutputIsInput, TheListingIsNeverOverwritten) {
    struct Case {
        const char* name;
        std::string output;
        std::function<void(const test::TempDir&)> prepare;
    };
    const Case cases[] = {
        {"the same name", "song.txt", [](const test::TempDir&) {}},
        {"another path to it", "./song.txt", [](const test::TempDir&) {}},
        {"a symbolic link to it", "link.txt",
         [](const test::TempDir& dir) {
             std::filesystem::create_symlink("song.txt", dir.path / "link.txt");
         }},
        {"a hard link to it", "hard.txt",
         [](const test::TempDir& dir) {
             std::filesystem::create_hard_link(dir.path / "song.txt", dir.path / "hard.txt");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        std::ofstream(dir.file("song.txt"), std::ios::binary) << kSong;
        c.prepare(dir);
        Fault none{"", [](test::CapturingOs&) {}, 0, "", FileLeft::before};
        none.output = c.output;
        test::ChildResult child = run(none, dir);
        EXPECT_EQ(child.exitCode, 1);
        EXPECT_EQ(child.stdoutBytes, kProbeLine + "*** Output file is the input file\r\n");
        EXPECT_EQ(test::readFile(dir.path / "song.txt"), kSong);
    }
}

// Where the run with memory for `left` allocations ran out: '1' a store's
// slot table, '2' a record block, '3' the writer's buffer, or 'w' when it
// had enough and wrote the file. Checks the whole output and that no file
// is left behind when memory ran out.
char memoryRunsOut(long left, const std::vector<std::string>& options, const std::string& prompts) {
    Fault fault{"", nullptr, 0, "", FileLeft::before, options};
    fault.inject = failing(
        {{.call = test::Call::allocate, .nth = static_cast<int>(left) + 1, .onward = true}});
    test::TempDir dir;
    test::ChildResult child = run(fault, dir);
    std::optional<std::string> file = test::readFile(dir.path / "song.mid");
    if (child.stdoutBytes == kProbeLine + prompts + "song.mid written\r\n") {
        EXPECT_EQ(child.exitCode, 0);
        EXPECT_TRUE(file.has_value());
        return 'w';
    }
    EXPECT_EQ(child.exitCode, 203);
    EXPECT_EQ(file, std::nullopt);
    for (char site : {'1', '2', '3'}) {
        std::string shownBefore = site == '3' ? prompts : "";
        std::string report = runtimeError(203, (std::string("0002:000") + site).c_str());
        if (child.stdoutBytes == kProbeLine + shownBefore + report) {
            return site;
        }
    }
    ADD_FAILURE() << "unexpected output: " << child.stdoutBytes;
    return '?';
}

TEST(FaultInjection, MemoryRunsOutAtEachAllocationInTurn) {
    struct Case {
        const char* name;
        std::vector<std::string> options;
        std::string prompts;
        const char* sites;  // the places memory runs out, one allocation after another
    };
    const Case cases[] = {
        {"format 1: a store's slot table, then its records, for each of the two stores; then "
         "the writer's buffer, after the prompts",
         {},
         kPrompts,
         "12123w"},
        {"format 0: store 1, opened before the listing is read, its records, the buffer",
         {"-f0"},
         kTitlePrompts,
         "123w"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string sites;
        for (long left = 0; sites.find_first_of("w?") == std::string::npos && left < 64; ++left) {
            sites += memoryRunsOut(left, c.options, c.prompts);
        }
        EXPECT_EQ(sites, c.sites);
    }
}

}  // namespace
}  // namespace mkmid

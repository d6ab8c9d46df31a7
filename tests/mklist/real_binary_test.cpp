// The mklist binary as a user runs it: --help and --version, the round trip
// through the printed command with the real mkmid, the listing on standard
// output, and a listing of a file whose name and texts hold the listing's
// own markers, which mkmid --check passes without a report.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "listing_support.h"
#include "mklist_support.h"

namespace mkmid {
namespace {

const std::string kMklist = MKLIST_BINARY;

std::string lastLine(const std::string& text) {
    std::string trimmed = text.substr(0, text.find_last_not_of('\n') + 1);
    return trimmed.substr(trimmed.find_last_of('\n') + 1);
}

// A file mkmid wrote from the test song, in dir/`name`.
void writeSong(const test::TempDir& dir, const std::string& name, const std::string& answers,
               const std::string& format = "-f1") {
    std::ofstream(dir.file("in.txt"), std::ios::binary) << test::kSong;
    (void)test::runMkmidIn(dir, {"in.txt", name, format}, answers);
}

TEST(MklistBinary, HelpAndVersion) {
    test::CommandResult help = test::runCommand(kMklist + " --help");
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.out.rfind(
                  "Usage:  mklist [--strict] [--plain] <MIDI file> [<listing> [<answers>]]\n", 0),
              0u);
    EXPECT_EQ(help.out.find('\r'), std::string::npos);
    // -h is the help as well, as for mkmid, and only as the one parameter.
    test::CommandResult shortHelp = test::runCommand(kMklist + " -h");
    EXPECT_EQ(shortHelp.exitCode, 0);
    EXPECT_EQ(shortHelp.out, help.out);
    test::CommandResult beside = test::runCommand(kMklist + " -h song.mid 2>&1");
    EXPECT_EQ(beside.exitCode, 2);
    EXPECT_EQ(beside.out, "mklist: unknown option -h\n");
    test::CommandResult version = test::runCommand(kMklist + " --version");
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, "mklist " + std::string(MKMID_VERSION_TEXT) + "\n");
    EXPECT_EQ(test::runCommand(kMklist + " 2>/dev/null").exitCode, 2);
    std::string page = test::readFile(MKLIST_MAN_PAGE).value_or("");
    EXPECT_NE(page.find("\"mklist " + std::string(MKMID_VERSION_TEXT) + "\""), std::string::npos);
}

TEST(MklistBinary, ThePrintedCommandRebuildsTheFile) {
    test::TempDir dir;
    writeSong(dir, "song.mid", test::kSongAnswers);
    test::CommandResult listed =
        test::runCommand("cd " + dir.path.string() + " && " + kMklist + " song.mid song.txt");
    EXPECT_EQ(listed.exitCode, 0);
    std::string command = lastLine(listed.out);
    EXPECT_EQ(command, "mkmid song.txt song.new.mid -f1 --no-probe < song.answers");
    std::string bin = std::filesystem::path(MKMID_BINARY).parent_path().string();
    test::CommandResult rebuilt = test::runCommand("cd " + dir.path.string() + " && PATH=" + bin +
                                                   ":$PATH sh -c " + test::quoted(command));
    EXPECT_EQ(rebuilt.exitCode, 0);
    EXPECT_EQ(test::hexOf(test::readFile(dir.path / "song.new.mid").value_or("")),
              test::hexOf(*test::readFile(dir.path / "song.mid")));
}

TEST(MklistBinary, WithoutAListingWritesItToStandardOutput) {
    test::TempDir dir;
    writeSong(dir, "song.mid", test::kSongAnswers, "-f0");
    test::CommandResult listed =
        test::runCommand("cd " + dir.path.string() + " && " + kMklist + " song.mid");
    EXPECT_EQ(listed.exitCode, 0);
    EXPECT_EQ(lastLine(listed.out), "; mkmid LISTING song.new.mid -f0 --no-probe\r");
    EXPECT_NE(listed.out.find("      1:note on   60    v99  C4\r\n"), std::string::npos);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path),
                            std::filesystem::directory_iterator()),
              2);  // in.txt and song.mid: no answers file
}

// A name with a line end, a colon and a quote: the rebuild command stays on
// one line, in the listing's last comment whole as well, and the shell
// gives the command back its names.
TEST(MklistBinary, TheRebuildCommandStaysOneLineWhole) {
    test::TempDir dir;
    std::string name = "it's a\nlong: name, longer than a comment line of eighty columns.mid";
    writeSong(dir, name, test::kSongAnswers, "-f0");
    std::string command =
        "mkmid LISTING $'it\\'s a\\x0along: name, longer than a comment line "
        "of eighty columns.new.mid' -f0 --no-probe";
    test::CommandResult listed = test::runCommand("cd " + dir.path.string() + " && " + kMklist +
                                                  " \"$(printf 'it'\\''s a\\nlong: name, longer "
                                                  "than a comment line of eighty columns.mid')\"");
    EXPECT_EQ(listed.exitCode, 0);
    EXPECT_EQ(lastLine(listed.out), "; " + command + "\r");
    std::size_t first = std::string("mkmid LISTING ").size();
    std::ofstream(dir.file("word.sh"))
        << "printf %s " << command.substr(first, command.find(" -f0") - first);
    test::CommandResult word = test::runCommand("bash " + dir.file("word.sh"));
    EXPECT_EQ(word.out, name.substr(0, name.size() - 4) + ".new.mid");
}

// Names that give no name to build another on: a listing that is a device
// takes its answers' name only as given, and a song read from a pipe gives
// the rebuild target the listing's name (or song.new.mid with the listing
// on standard output). An empty name is a usage fault.
TEST(MklistBinary, NamesThatAreNoFileOnDisk) {
    struct Case {
        const char* name;
        std::string command;
        int exitCode;
        std::string lastLine;
        std::set<std::string> written;  // besides in.txt and song.mid
    };
    const Case cases[] = {
        {"a listing into a device, answers unnamed",
         kMklist + " song.mid /dev/null 2>&1",
         2,
         "mklist: /dev/null is no file on disk: name the answers file (mklist <MIDI file> "
         "<listing> <answers>)",
         {}},
        {"a listing into a device, answers named",
         kMklist + " song.mid /dev/null got.answers",
         0,
         "mkmid /dev/null song.new.mid -f1 --no-probe < got.answers",
         {"got.answers"}},
        {"a song from a pipe into files",
         "cat song.mid | " + kMklist + " /dev/stdin got.txt",
         0,
         "mkmid got.txt got.new.mid -f1 --no-probe < got.answers",
         {"got.txt", "got.answers"}},
        {"a song from a pipe to standard output",
         "cat song.mid | " + kMklist + " /dev/stdin",
         0,
         "; mkmid LISTING song.new.mid -f1 --no-probe\r",
         {}},
        {"an empty answers name", kMklist + " song.mid got.txt '' 2>/dev/null", 2, "", {}},
        {"an empty listing name", kMklist + " song.mid '' 2>/dev/null", 2, "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        writeSong(dir, "song.mid", test::kSongAnswers);
        bool devicesClean = !std::filesystem::exists("/dev/null.answers");
        test::CommandResult run = test::runCommand("cd " + dir.path.string() + " && " + c.command);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_EQ(lastLine(run.out), c.lastLine);
        if (devicesClean) {
            EXPECT_FALSE(std::filesystem::exists("/dev/null.answers"));
        }
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path)) {
            names.insert(entry.path().filename().string());
        }
        std::set<std::string> expected = c.written;
        expected.insert({"in.txt", "song.mid"});
        EXPECT_EQ(names, expected);
    }
}

// A name with a control character is shown in $'...' in every message, so
// that no raw control byte reaches the terminal.
TEST(MklistBinary, NamesWithControlCharactersAreShownEscaped) {
    struct Case {
        std::string arguments;  // for sh, with printf making the names
        std::string shown;
    };
    const Case cases[] = {
        {"\"$(printf 'a\033]0;b.mid')\"",
         "$'a\\x1b]0;b.mid': cannot open: No such file or directory\n"},
        {"--roll song.mid \"$(printf 'none/p\001.svg')\"",
         "$'none/p\\x01.svg': cannot write: cannot create it: No such file or directory\n"},
        {"\"$(printf -- '-\033')\"", "mklist: unknown option $'-\\x1b'\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        test::TempDir dir;
        writeSong(dir, "song.mid", test::kSongAnswers);
        test::CommandResult run = test::runCommand("cd " + dir.path.string() + " && " + kMklist +
                                                   " " + c.arguments + " 2>&1");
        EXPECT_EQ(run.out, c.shown);
    }
}

// A listing into a FIFO gets no byte when the answers file cannot be made,
// and the message gives the system's reason.
TEST(MklistBinary, NoListingIsStreamedWithoutItsAnswers) {
    test::TempDir dir;
    writeSong(dir, "song.mid", test::kSongAnswers);
    test::CommandResult run = test::runCommand("cd " + dir.path.string() +
                                               " && mkfifo list.fifo && { cat list.fifo "
                                               "> got.txt & " +
                                               kMklist +
                                               " song.mid list.fifo none/song.answers 2>&1; "
                                               "status=$?; wait; exit $status; }");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out,
              "none/song.answers: cannot write: cannot create it: No such file or "
              "directory\n");
    EXPECT_EQ(test::readFile(dir.path / "got.txt"), "");
}

// Header and comment lines hold no ":" and no tab, whatever the file's name;
// the check passes the listing without a report.
TEST(MklistBinary, HeaderLinesNeverPassTheEventFilter) {
    test::TempDir dir;
    std::string name = "x                                        a:note b\t: fd tempo.mid";
    writeSong(dir, name, "t:note on\n\nCh: fd\n:pgm :sus \n");
    test::CommandResult listed = test::runCommand("cd " + dir.path.string() + " && " + kMklist +
                                                  " " + test::quoted(name) + " song.txt");
    EXPECT_EQ(listed.exitCode, 0);
    std::istringstream lines(test::readFile(dir.path / "song.txt").value_or(""));
    int events = 0;
    for (std::string line; std::getline(lines, line);) {
        bool event = line.size() > 53 && line[52] == ':';
        events += event ? 1 : 0;
        if (!event && line.find("tempo") == std::string::npos) {
            EXPECT_EQ(line.find_first_of(":\t"), std::string::npos) << line;
        }
    }
    EXPECT_EQ(events, 5);
    test::ChildResult check = test::runMkmidIn(dir, {"--check", "song.txt"}, "");
    EXPECT_EQ(check.exitCode, 0);
    EXPECT_EQ(check.stdoutBytes, "");
}

}  // namespace
}  // namespace mkmid

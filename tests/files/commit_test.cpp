// Whole files under every failure the system can give: each call of a
// write and of a joint commit failing in turn leaves every name with a whole
// file, its earlier or its new content, and what a failure or a killed run
// leaves behind is cleared up by the next run into the same files. The new
// file keeps the owner of the file it replaces.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "files/leftovers.h"
#include "files/output_file.h"
#include "test_util.h"

namespace mkmid::files {
namespace {

using test::Call;

// The host's calls, the standard error kept, and a run ended at once (as
// SIGKILL ends one) at the entry of the nth rename when `killAtRename` is set.
struct FilesOs : test::CapturingOs {
    std::string stderrBytes;
    int killAtRename = 0;
    int renames = 0;
    std::size_t reserveLimit = SIZE_MAX;  // a file-size limit, as reserveSpace meets it
    int reserveSpace(int handle, std::size_t size) override {
        return size > reserveLimit ? -EFBIG : CapturingOs::reserveSpace(handle, size);
    }
    long write(int handle, const void* buffer, std::size_t count) override {
        if (handle == platform::kStdError) {
            stderrBytes.append(static_cast<const char*>(buffer), count);
            return static_cast<long>(count);
        }
        return CapturingOs::write(handle, buffer, count);
    }
    int rename(const std::string& from, const std::string& to) override {
        fileCalls.push_back("rename");
        if (++renames == killAtRename) {
            ::_exit(9);
        }
        return CapturingOs::rename(from, to);
    }
    int link(const std::string& from, const std::string& to) override {
        fileCalls.push_back("link");
        return CapturingOs::link(from, to);
    }
};

struct Folder {
    test::TempDir dir;
    FilesOs os;
    runtime::Runtime rt;
    Folder() { rt.os = &os; }
    std::string path(const std::string& name) const { return dir.file(name); }
    void put(const std::string& name, const std::string& text) const {
        std::ofstream(path(name), std::ios::binary) << text;
    }
    std::string text(const std::string& name) const {
        return test::readFile(dir.path / name).value_or("(none)");
    }
    std::set<std::string> names() const {
        std::set<std::string> all;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path)) {
            all.insert(entry.path().filename().string());
        }
        return all;
    }
};

// The calls a write and a commit make, each of which a test fails in turn
// (with a dead run's file to clear up beside the target).
constexpr Call kCalls[] = {
    Call::statPath,     Call::resolvePath, Call::mayWrite,     Call::rename,     Call::remove,
    Call::openRead,     Call::createNew,   Call::openExisting, Call::openFolder, Call::read,
    Call::write,        Call::close,       Call::statHandle,   Call::setMode,    Call::lockFile,
    Call::reserveSpace, Call::truncate,    Call::link,         Call::listFolder, Call::syncFolder,
    Call::setOwner,     Call::syncFile,    Call::tryLockFile,
};
constexpr int kMostCalls = 12;  // of one kind, in one run

std::string traceOf(Call call, int nth, bool earlier) {
    return "call " + std::to_string(static_cast<int>(call)) + " #" + std::to_string(nth) +
           (earlier ? " over earlier files" : "");
}

// The pair a.txt and b.txt opened, written and committed as one; true when
// committed.
bool commitPair(Folder& f, const std::string& a, const std::string& b) {
    std::array<OutputFile, 2> files;
    files[0].fileName = f.path("a.txt");
    files[1].fileName = f.path("b.txt");
    bool whole = true;
    for (std::size_t i = 0; i < files.size(); ++i) {
        whole = whole && openOutput(f.rt, files[i]);
        whole = whole && writeAllOutput(f.rt, files[i], i == 0 ? a : b) == 0;
    }
    for (OutputFile& file : files) {
        if (file.fileOpen) {
            whole = closeOutputFile(f.rt, file) == 0 && whole;
        }
    }
    std::array<OutputFile*, 2> both = {&files[0], &files[1]};
    return commitOutputs(f.rt, both, whole).committed;
}

TEST(JointCommit, EveryCallFailingInTurnLeavesOnePairWhole) {
    for (bool earlier : {true, false}) {
        for (Call call : kCalls) {
            for (int nth = 1; nth <= kMostCalls; ++nth) {
                SCOPED_TRACE(traceOf(call, nth, earlier));
                Folder f;
                if (earlier) {
                    f.put("a.txt", "earlier a");
                    f.put("b.txt", "earlier b");
                }
                f.put(".a.txt.mkmid-Dead01", "left by a dead run");
                f.os.faults = {{.call = call, .nth = nth, .error = -EIO}};
                bool committed = commitPair(f, "new a", "new b");
                std::string a = f.text("a.txt");
                std::string b = f.text("b.txt");
                if (committed) {
                    EXPECT_EQ(a + "|" + b, "new a|new b");
                } else if (earlier) {
                    // A failure while putting the files back leaves each a
                    // whole file, and the record, for the next run to finish.
                    EXPECT_TRUE(a == "earlier a" || a == "new a") << a;
                    EXPECT_TRUE(b == "earlier b" || b == "new b") << b;
                }
                f.os.faults.clear();
                clearLeftovers(f.rt, f.path("a.txt"));
                clearLeftovers(f.rt, f.path("b.txt"));
                std::set<std::string> pair = {"a.txt", "b.txt"};
                EXPECT_EQ(f.names(), committed || earlier ? pair : std::set<std::string>{});
                if (!committed && earlier) {
                    EXPECT_EQ(f.text("a.txt") + "|" + f.text("b.txt"), "earlier a|earlier b");
                }
            }
        }
    }
}

TEST(WholeFile, EveryCallFailingInTurnLeavesTheEarlierFileOrTheNew) {
    for (bool earlier : {true, false}) {
        for (Call call : kCalls) {
            for (int nth = 1; nth <= kMostCalls; ++nth) {
                SCOPED_TRACE(traceOf(call, nth, earlier));
                Folder f;
                if (earlier) {
                    f.put("a.txt", "earlier");
                }
                f.put(".a.txt.mkmid-Dead01", "left by a dead run");
                f.os.faults = {{.call = call, .nth = nth, .error = -EIO}};
                WholeFileWrite written = writeWholeFile(f.rt, f.path("a.txt"), "new");
                f.os.faults.clear();
                clearLeftovers(f.rt, f.path("a.txt"));  // what a failed clearing left
                // A folder that cannot be synced is told, the new file in place.
                bool named =
                    written.failed == WriteStep::none || written.failed == WriteStep::syncFolder;
                std::string expected = named ? "new" : earlier ? "earlier" : "(none)";
                EXPECT_EQ(f.text("a.txt"), expected);
                if (written.failed != WriteStep::none) {
                    EXPECT_NE(written.error, 0);
                }
                EXPECT_EQ(f.names().size(), expected == "(none)" ? 0u : 1u);
            }
        }
    }
}

// Each step's failure named with the system's own reason, never a reason
// made up for it.
TEST(WholeFile, AFailureIsToldWithTheFailedCallsReason) {
    const struct {
        test::Fault fault;
        const char* message;
    } cases[] = {
        {{.call = Call::createNew, .error = -ENOSPC, .onward = true},
         "cannot create it: No space left on device"},
        {{.call = Call::write, .error = -EDQUOT}, "Disk quota exceeded"},
        {{.call = Call::syncFile, .error = -EIO}, "Input/output error"},
        {{.call = Call::close, .nth = 2, .error = -EIO}, "Input/output error"},  // the new file's
        {{.call = Call::rename, .error = -EPERM},
         "cannot give the new file its name: Operation not permitted"},
        {{.call = Call::syncFolder, .error = -EROFS},
         "the new file has its name, but its folder cannot be synced: Read-only file system"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        Folder f;
        f.put("a.txt", "earlier");
        f.os.faults = {c.fault};
        WholeFileWrite written = writeWholeFile(f.rt, f.path("a.txt"), "new");
        ASSERT_NE(written.failed, WriteStep::none);
        EXPECT_EQ(writeFailure(written), c.message);
        if (c.fault.call != Call::syncFolder) {
            EXPECT_EQ(f.text("a.txt"), "earlier");
        }
        EXPECT_EQ(f.names(), std::set<std::string>{"a.txt"});
    }
}

// The new file's bytes are made to last before it takes its name, and the
// name after it.
TEST(WholeFile, TheNewFileIsSyncedBeforeItsRenameAndTheFolderAfter) {
    Folder f;
    f.put("a.txt", "earlier");
    ASSERT_EQ(writeWholeFile(f.rt, f.path("a.txt"), "new").failed, WriteStep::none);
    EXPECT_EQ(f.os.fileCalls,
              (std::vector<std::string>{"lock", "lock", "write", "sync", "rename", "sync folder"}));
}

// The record first, then the earlier files' second names, then the renames,
// the folder synced after each; the earlier files are never renamed away,
// so a name always holds a file.
TEST(JointCommit, RecordsItselfAndKeepsTheEarlierFilesByLinksBeforeAnyRename) {
    Folder f;
    f.put("a.txt", "earlier a");
    f.put("b.txt", "earlier b");
    ASSERT_TRUE(commitPair(f, "new a", "new b"));
    std::vector<std::string> commit(f.os.fileCalls.begin() + 8, f.os.fileCalls.end());
    EXPECT_EQ(commit, (std::vector<std::string>{"lock", "write", "sync", "sync folder", "link",
                                                "link", "sync folder", "rename", "rename",
                                                "sync folder", "sync folder"}));
}

// A run killed between the two renames leaves one new file and one earlier,
// the record and the kept file: the next run into the files puts the
// earlier pair back and says so.
TEST(JointCommit, ACommitKilledHalfwayIsRolledBackByTheNextRun) {
    for (bool earlier : {true, false}) {
        SCOPED_TRACE(earlier ? "over earlier files" : "new files");
        Folder f;
        if (earlier) {
            f.put("a.txt", "earlier a");
            f.put("b.txt", "earlier b");
        }
        test::ChildResult killed = test::runInChild([&] {
            f.os.killAtRename = 2;
            (void)commitPair(f, "new a", "new b");
        });
        ASSERT_EQ(killed.exitCode, 9);
        EXPECT_EQ(f.text("a.txt"), "new a");
        EXPECT_EQ(f.text("b.txt"), earlier ? "earlier b" : "(none)");
        EXPECT_TRUE(f.names().count(".a.txt.mkmid-journal"));
        clearLeftovers(f.rt, f.path("a.txt"));
        EXPECT_NE(f.os.stderrBytes.find("a.txt: a commit left unfinished by a run that was killed "
                                        "was rolled back"),
                  std::string::npos)
            << f.os.stderrBytes;
        std::set<std::string> left =
            earlier ? std::set<std::string>{"a.txt", "b.txt"} : std::set<std::string>{};
        EXPECT_EQ(f.names(), left);
        if (earlier) {
            EXPECT_EQ(f.text("a.txt") + "|" + f.text("b.txt"), "earlier a|earlier b");
        }
    }
}

// The answers cannot take their name, and the listing cannot be put back:
// each name holds a whole file, and the record and the kept file stay, so
// that the next run into the files puts the earlier pair back.
TEST(JointCommit, APairThatCannotBePutBackIsPutBackByTheNextRun) {
    Folder f;
    f.put("a.txt", "earlier a");
    f.put("b.txt", "earlier b");
    f.os.faults = {{.call = Call::rename, .nth = 2, .error = -EBUSY},
                   {.call = Call::rename, .nth = 3, .error = -EIO}};
    EXPECT_FALSE(commitPair(f, "new a", "new b"));
    EXPECT_EQ(f.text("a.txt") + "|" + f.text("b.txt"), "new a|earlier b");
    f.os.faults.clear();
    clearLeftovers(f.rt, f.path("a.txt"));
    EXPECT_EQ(f.text("a.txt") + "|" + f.text("b.txt"), "earlier a|earlier b");
    EXPECT_EQ(f.names(), (std::set<std::string>{"a.txt", "b.txt"}));
}

// In place, room is made for the larger of the earlier and the new content:
// an earlier file that could not be written back (past a file-size limit)
// stops the commit before any byte is written.
TEST(JointCommit, InPlaceRoomIsMadeForTheEarlierContentToo) {
    Folder f;
    f.put("a.txt", std::string(100, 'a'));
    f.put("b.txt", "earlier b");
    f.os.reserveLimit = 50;
    f.os.faults = {{.call = Call::createNew, .error = -EACCES, .onward = true}};
    EXPECT_FALSE(commitPair(f, "new a", "new b"));
    EXPECT_EQ(std::count(f.os.fileCalls.begin(), f.os.fileCalls.end(), "write"), 0);
    EXPECT_EQ(f.text("a.txt") + "|" + f.text("b.txt"), std::string(100, 'a') + "|earlier b");
}

// A new file whose writer is still at work is no dead run's leftover: a
// second write into the same output passes it by, and the first one's
// file still takes its name.
TEST(Leftovers, ANewFileStillBeingWrittenIsLeftToItsWriter) {
    Folder f;
    f.put("a.txt", "earlier");
    OutputFile first;
    first.fileName = f.path("a.txt");
    ASSERT_TRUE(openOutput(f.rt, first));
    ASSERT_EQ(writeWholeFile(f.rt, f.path("a.txt"), "second").failed, WriteStep::none);
    ASSERT_EQ(writeAllOutput(f.rt, first, "first"), 0);
    ASSERT_EQ(closeOutputFile(f.rt, first), 0);
    EXPECT_TRUE(commitOutput(f.rt, first, true));
    EXPECT_EQ(f.text("a.txt"), "first");
    EXPECT_EQ(f.os.stderrBytes, "");
}

// What a dead run left for the target goes, and is said; a new file that
// its writer still holds, another target's and another kind of name stay.
TEST(Leftovers, OnlyAFileOfTheTargetThatNobodyHoldsIsRemoved) {
    Folder f;
    f.put("a.txt", "earlier");
    for (const char* name : {".a.txt.mkmid-Dead01", ".a.txt.mkmid-Live01", ".b.txt.mkmid-Dead02",
                             ".a.txt.mkmid-journalX", "a.txt.mkmid-Dead03"}) {
        f.put(name, "left");
    }
    int live = ::open(f.path(".a.txt.mkmid-Live01").c_str(), O_RDONLY);
    ASSERT_GE(live, 0);
    ASSERT_EQ(::flock(live, LOCK_EX), 0);
    ASSERT_EQ(writeWholeFile(f.rt, f.path("a.txt"), "new").failed, WriteStep::none);
    ::close(live);
    EXPECT_EQ(f.names(),
              (std::set<std::string>{"a.txt", ".a.txt.mkmid-Live01", ".b.txt.mkmid-Dead02",
                                     ".a.txt.mkmid-journalX", "a.txt.mkmid-Dead03"}));
    EXPECT_EQ(f.os.stderrBytes, f.path("a.txt") + ": removed " + f.path(".a.txt.mkmid-Dead01") +
                                    ", left by a run that was killed\n");
    EXPECT_EQ(f.text("a.txt"), "new");
}

// A name with a control character is shown escaped in what is said.
TEST(Leftovers, WhatIsSaidShowsANamesControlCharactersEscaped) {
    Folder f;
    f.put(".a\x1b.txt.mkmid-Dead01", "left");
    ASSERT_EQ(writeWholeFile(f.rt, f.path("a\x1b.txt"), "new").failed, WriteStep::none);
    EXPECT_EQ(f.os.stderrBytes, "$'" + f.path("a\\x1b.txt") + "': removed $'" +
                                    f.path(".a\\x1b.txt.mkmid-Dead01") +
                                    "', left by a run that was killed\n");
}

TEST(Journal, ReadsBackWhatItRecordsAndRefusesARecordCutShort) {
    std::vector<JournalEntry> entries = {
        {"/x/a\nb.txt", "/x/.a\nb.txt.mkmid-Q1w2E3", "", 7, 1234567890123ULL},
        {"/x/c:d.answers", "/x/.c:d.answers.mkmid-aaaaaa", "/x/.c:d.answers.mkmid-bbbbbb", 8, 9},
    };
    std::string text = journalText(entries);
    std::vector<JournalEntry> read;
    ASSERT_TRUE(parseJournal(text, read));
    ASSERT_EQ(read.size(), entries.size());
    for (std::size_t i = 0; i < read.size(); ++i) {
        EXPECT_EQ(read[i].target, entries[i].target);
        EXPECT_EQ(read[i].temporary, entries[i].temporary);
        EXPECT_EQ(read[i].kept, entries[i].kept);
        EXPECT_EQ(read[i].device, entries[i].device);
        EXPECT_EQ(read[i].inode, entries[i].inode);
    }
    std::size_t beforeEnd = text.size() - 4;  // every entry whole, the line "end" missing
    for (std::size_t cut :
         {text.size() - 1, beforeEnd, text.size() / 2, std::size_t{5}, std::size_t{0}}) {
        std::vector<JournalEntry> partial;
        EXPECT_FALSE(parseJournal(std::string_view(text).substr(0, cut), partial)) << cut;
    }
}

// Root replacing another user's file: the new file is that user's again,
// with its mode; where the owner cannot be given, the setuid bit is not
// carried onto the file of another owner (nor setgid where the group is
// not kept either).
TEST(WholeFile, TheNewFileKeepsTheOwnerAndNeverCarriesSetuidToAnother) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root may give a file to another user";
    }
    const struct {
        const char* name;
        std::vector<test::Fault> faults;
        uid_t owner;
        gid_t group;
        unsigned mode;
    } cases[] = {
        {"owner and group kept", {}, 65534, 65534, 06755},
        {"neither can be given", {{.call = Call::setOwner, .onward = true}}, 0, 0, 0755},
        {"the group alone", {{.call = Call::setOwner, .nth = 1}}, 0, 65534, 02755},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Folder f;
        f.put("a.txt", "earlier");
        ASSERT_EQ(::chown(f.path("a.txt").c_str(), 65534, 65534), 0);
        ASSERT_EQ(::chmod(f.path("a.txt").c_str(), 06755), 0);
        f.os.faults = c.faults;
        ASSERT_EQ(writeWholeFile(f.rt, f.path("a.txt"), "new").failed, WriteStep::none);
        struct stat info {};
        ASSERT_EQ(::stat(f.path("a.txt").c_str(), &info), 0);
        EXPECT_EQ(info.st_uid, c.owner);
        EXPECT_EQ(info.st_gid, c.group);
        EXPECT_EQ(info.st_mode & 07777, c.mode);
    }
}

// A pair of one file written in place (its folder takes no new file for
// it) and one replaced: the replaced file takes its name first, so that a
// rename that fails leaves the file written in place untouched, never
// written and then written back.
TEST(JointCommit, AReplacedFileTakesItsNameBeforeAFileIsWrittenInPlace) {
    Folder f;
    f.put("a.txt", "earlier a");
    f.put("b.txt", "earlier b");
    f.os.faults = {{.call = Call::createNew, .nth = 1, .error = -EACCES},
                   {.call = Call::rename, .nth = 1, .error = -EBUSY}};
    EXPECT_FALSE(commitPair(f, "new a", "new b"));
    EXPECT_EQ(f.text("a.txt") + "|" + f.text("b.txt"), "earlier a|earlier b");
    EXPECT_EQ(std::count(f.os.fileCalls.begin(), f.os.fileCalls.end(), "truncate"), 0);
    EXPECT_EQ(f.names(), (std::set<std::string>{"a.txt", "b.txt"}));
}

}  // namespace
}  // namespace mkmid::files

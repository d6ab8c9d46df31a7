#pragma once
// The names of the files a write leaves beside its target while it works
// (the new file, the earlier file kept by a second name, the record of a
// joint commit), and the clearing up of those that a run killed on the way
// left behind. Every one of them starts with ".NAME.mkmid-", NAME being the
// target's name, so that they are recognised as a target's own.
//
// A new file is locked by its writer for as long as it lives, so a file of
// that form that nobody holds locked is a dead run's. The record of a joint
// commit and the kept files exist only while their run holds the folder's
// lock, so under that lock they are a dead run's too.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mkmid::runtime {
struct Runtime;
}

namespace mkmid::files {

/// The folder a path's file is in ("." for a bare name).
[[nodiscard]] std::string folderOf(const std::string& path);

/// ".NAME.mkmid-" and six letters or digits, beside the target. The name is
/// cut where the whole would be too long for a name; the random letters keep
/// it apart from other files all the same.
[[nodiscard]] std::string temporaryName(const std::string& target);

/// The record of a joint commit whose first file is `target`:
/// ".NAME.mkmid-journal", beside it.
[[nodiscard]] std::string journalName(const std::string& target);

/// One file of a joint commit, as its record keeps it: the new file takes
/// the target's name, the earlier file kept meanwhile as `kept` (no such
/// file when the name held none); `device` and `inode` are the new file's.
struct JournalEntry {
    std::string target;
    std::string temporary;
    std::string kept;
    unsigned long long device = 0;
    unsigned long long inode = 0;
};

/// The record's text, every name written with its length so that any byte
/// may stand in one; it ends in a line "end", so a record cut short is told
/// from a whole one.
[[nodiscard]] std::string journalText(const std::vector<JournalEntry>& entries);

/// The entries of a whole record; false for one cut short or not a record.
[[nodiscard]] bool parseJournal(std::string_view text, std::vector<JournalEntry>& entries);

/// Puts a joint commit's files back as they were before it, from its whole
/// record: each earlier file takes its name again, a name that held no file
/// loses the new one, the new files and the record are removed. A record cut
/// short is from before any file moved, and is only removed. Returns 0, or
/// the -errno of the step that failed (the record then stays, to be tried
/// again). Called with the folder's lock held.
[[nodiscard]] int rollBackJournal(runtime::Runtime& rt, const std::string& journal);

/// Under the folder's lock, before a new file for `target` is made: an
/// unfinished joint commit of the target is rolled back, and the files a
/// dead run left for the target are removed; each is said on the standard
/// error.
void clearLeftovers(runtime::Runtime& rt, const std::string& target);

/// Reads the whole file into `bytes`. 0, or the -errno of what failed.
[[nodiscard]] int readAll(runtime::Runtime& rt, const std::string& path,
                          std::vector<std::uint8_t>& bytes);

/// Says on the standard error, in one line, what a run found and did.
void tellOnStandardError(runtime::Runtime& rt, const std::string& line);

}  // namespace mkmid::files

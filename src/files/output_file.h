#pragma once
// Whole files, as every program writes them: a new file, a replaced one,
// or several committed as one. A regular file is written under a new name
// in its own directory, made to last (synced) and renamed over the output's
// name only once it is whole, so a failed or interrupted write leaves an
// earlier file as it was and the name never without a file. An existing
// output in a directory that takes no new file is written in place, all at
// once at the end: its space reserved first, locked against another run,
// with the signals that end the process held back. Devices and pipes are
// written directly.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mkmid::platform {
struct OsCalls;
}

namespace mkmid::runtime {
struct Runtime;
}

namespace mkmid::files {

enum class OutputWay {
    direct,   // a device or pipe, written as the bytes come
    replace,  // a new file beside the output, renamed over it when whole
    inPlace,  // the existing output, written whole at the commit
};

struct OutputFile {
    std::string fileName;       // the output's name as given
    std::string targetPath;     // the file the new one replaces (links resolved)
    std::string temporaryPath;  // the new file while it is written (replace)
    OutputWay way = OutputWay::direct;
    std::vector<std::uint8_t> content;  // the whole file, until written in place
    bool fileOpen = false;              // created, or taken on to be written in place
    int fileHandle = -1;
    int lockHandle = -1;            // holds the new file locked while it lives (replace)
    bool named = false;             // the new file has taken the output's name
    unsigned long long device = 0;  // the new file's identity (replace)
    unsigned long long inode = 0;
    int error = 0;              // -errno of the open or commit step that failed
    std::string earlierKeptIn;  // where an earlier file's bytes that could not go back are
};

/// Writes all the bytes to the handle, in as many writes as it takes;
/// returns 0, or the -errno of the write that failed (-EIO for one that
/// stored nothing).
[[nodiscard]] int writeWhole(platform::OsCalls& os, int handle, std::string_view bytes);

/// An output written directly to the standard output.
[[nodiscard]] OutputFile standardOutputFile();

/// Whether two names reach one file, so that writing one would destroy the
/// other: compared as the files they finally name (their folders and links
/// resolved, dangling links included, so that new names count too), and
/// existing files by identity, so that a hard link counts as well.
[[nodiscard]] bool namesOneFile(platform::OsCalls& os, const std::string& a, const std::string& b);

/// False when the output plainly cannot be written, so that a run can say so
/// before it asks for anything: its folder is missing or is no folder, the
/// output is a folder, an existing output may not be written, or the output
/// is new and its folder takes no new file. Whatever is not plain (a full
/// disk, a dangling link) is left to the write, which keeps its own checks.
[[nodiscard]] bool outputWritable(runtime::Runtime& rt, const std::string& fileName);

/// Creates the file to write into: a new file beside the output, with the
/// owner, group and permission bits of the file it will replace (setuid and
/// setgid only where the owner, or the group, is kept); before it, what a
/// killed run left for the output is cleared up. Or the output itself when it
/// is no regular file; or, when its directory takes no new file, the
/// existing output to be written in place. False when none of these can be
/// had, and for an existing output that this user may not write.
[[nodiscard]] bool openOutput(runtime::Runtime& rt, OutputFile& file);

/// Writes the bytes to the open file (in place: keeps them for the commit).
/// Returns how many were written, as a write does, or -errno.
[[nodiscard]] long writeOutput(runtime::Runtime& rt, OutputFile& file, const void* bytes,
                               std::size_t count);

/// Writes all the bytes to the open file, in as many writes as it takes;
/// returns 0, or the -errno of the write that failed (-EIO for one that
/// stored nothing).
[[nodiscard]] int writeAllOutput(runtime::Runtime& rt, OutputFile& file, std::string_view bytes);

/// Closes the file, a new one made to last first; returns 0 or the -errno
/// of the sync or the close.
[[nodiscard]] int closeOutputFile(runtime::Runtime& rt, OutputFile& file);

/// After the close: a `whole` new file takes the output's name (and the
/// folder is synced), any other is removed; a `whole` file kept for writing
/// in place is written now. True when the output now holds the whole file.
[[nodiscard]] bool commitOutput(runtime::Runtime& rt, OutputFile& file, bool whole);

/// What a joint commit did: `committed` when every file holds its new
/// content; else `failed` names the file that could not take it (the number
/// of files when none failed: not whole, or a signal came meanwhile).
struct JointCommit {
    bool committed = false;
    std::size_t failed = 0;
};

/// Commits closed outputs as one, with their folders (and the files written
/// in place) locked and the signals that end the process held: when all are
/// `whole`, a record of the commit is made to last, each earlier file is
/// kept by a second name, and each new file takes its name in turn. When
/// one fails, or a held signal arrived meanwhile, the files already in place
/// are put back as they were (a name that held no file holds none again; a
/// file written in place gets its earlier bytes back, or, where it cannot,
/// they are kept in the file `earlierKeptIn` names). New files that did not
/// take their names, the kept files and the record are removed. A run
/// killed on the way leaves the record, from which the next run into the
/// files rolls the commit back.
[[nodiscard]] JointCommit commitOutputs(runtime::Runtime& rt, std::span<OutputFile* const> files,
                                        bool whole);

/// What a whole file's write did: 0, or the -errno of the step that failed.
enum class WriteStep { none, create, write, name, inPlace, syncFolder };
struct WholeFileWrite {
    WriteStep failed = WriteStep::none;
    int error = 0;
};

/// Writes `bytes` as the whole file `path`, through openOutput, the write,
/// the close and the commit.
[[nodiscard]] WholeFileWrite writeWholeFile(runtime::Runtime& rt, const std::string& path,
                                            std::string_view bytes);

/// What failed, for a message "<path>: cannot write: <what>", with the
/// system's reason.
[[nodiscard]] std::string writeFailure(const WholeFileWrite& write);

}  // namespace mkmid::files

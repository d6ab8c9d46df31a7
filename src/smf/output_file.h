#pragma once
// The file a MIDI file is written to. A regular file is written under a new
// name in its own directory and takes the output's name only once it is
// whole, so a failed or interrupted write leaves an earlier file as it was
// and no half file behind. Devices and pipes are written directly.

#include <string>

namespace mkmid::runtime {
struct Runtime;
}

namespace mkmid::smf {

struct OutputFile {
    std::string fileName;       // the output's name as given
    std::string targetPath;     // the file the new one replaces (links resolved)
    std::string temporaryPath;  // the new file; empty when writing directly
    bool fileOpen = false;
    int fileHandle = -1;
};

/// False when the output plainly cannot be written, so that a run can say so
/// before it asks for anything: its folder is missing or is no folder, the
/// output is a folder, an existing output may not be written, or the output
/// is new and its folder takes no new file. Whatever is not plain (a full
/// disk, a dangling link) is left to the write, which keeps its own checks.
[[nodiscard]] bool outputWritable(runtime::Runtime& rt, const std::string& fileName);

/// Creates the file to write into: a new file beside the output, with the
/// permission bits of the file it will replace; or the output itself when it
/// is no regular file, or when its directory takes no new file. False when
/// no file could be created.
[[nodiscard]] bool openOutput(runtime::Runtime& rt, OutputFile& file);

/// Closes the file; returns 0 or the -errno of the close.
[[nodiscard]] int closeOutputFile(runtime::Runtime& rt, OutputFile& file);

/// After the close: a `whole` new file takes the output's name, any other is
/// removed. True when the output now holds the whole file.
[[nodiscard]] bool commitOutput(runtime::Runtime& rt, OutputFile& file, bool whole);

}  // namespace mkmid::smf

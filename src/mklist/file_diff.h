#pragma once
// mklist --diff: what changed in the music between two MIDI files. Each
// file is listed in the full form in memory; the two listings are read and
// matched as mkmid --diff reads and matches two listings, at the files'
// own musical time (bars and beats under their time signatures), and each
// difference is reported without a line or column: "<file>: bar N, beat M:
// ...", NEW's name, OLD's for what was removed; a count per kind last.

#include <string>
#include <vector>

namespace mkmid::platform {
struct OsCalls;
}

namespace mkmid::mklist {

/// A MIDI file's name and its full listing.
struct ListedFile {
    std::string name;
    std::string listing;
};

/// What the comparison found: the exit status (converter::kDiffSame,
/// kDiffDiffers, kDiffFailed), the report lines, and for kDiffFailed why.
struct FileDiff {
    int status = 0;
    std::vector<std::string> lines;
    std::string failed;
};

/// Compares the music of the two listed files. With `picture`, NEW is
/// drawn as mkmid --diff draws it and written to that file, whole or not
/// at all; a picture that cannot be written is kDiffFailed, the lines kept.
[[nodiscard]] FileDiff diffListedFiles(platform::OsCalls& os, const ListedFile& old,
                                       const ListedFile& now, const std::string& picture);

}  // namespace mkmid::mklist

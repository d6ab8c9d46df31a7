#pragma once
// A picture's file, written whole or not at all through the output path
// that every file of the programs takes.

#include <string>

namespace mkmid::runtime {
struct Runtime;
}

namespace mkmid::roll {

/// Exit statuses of a run that draws a picture.
inline constexpr int kPictureWritten = 0;
inline constexpr int kPictureNotWritten = 1;
inline constexpr int kPictureUsage = 2;

/// Writes `content` as the file `path`. Gives what failed, for the
/// message "<path>: cannot write: <what>"; empty when the file is whole.
[[nodiscard]] std::string writePicture(runtime::Runtime& rt, const std::string& path,
                                       const std::string& content);

}  // namespace mkmid::roll

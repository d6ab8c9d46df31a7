#pragma once
// The steps that a single output's write and a joint commit share: the
// lock on a folder, the write of a whole file in place, and letting go of
// a new file once it has its name or has been removed.

#include <cstdint>
#include <string>
#include <vector>

namespace mkmid::runtime {
struct Runtime;
}

namespace mkmid::files {

struct OutputFile;

/// The folder opened and locked, so that runs into it take turns; -1 when
/// it cannot be (the work goes on unlocked).
[[nodiscard]] int lockFolder(runtime::Runtime& rt, const std::string& folder);
/// Releases a lock that lockFolder took.
void unlockFolder(runtime::Runtime& rt, int handle);

/// Space first, then the bytes, then the length, then the sync: a file
/// that cannot take the whole is never touched, and, with `hold`, no signal
/// but SIGKILL stops the write halfway. 0, or the -errno of the failed step.
[[nodiscard]] int writeHeld(runtime::Runtime& rt, int handle,
                            const std::vector<std::uint8_t>& bytes, bool hold);

/// The existing target opened for writing in place and locked; the handle,
/// or -errno.
[[nodiscard]] int openLocked(runtime::Runtime& rt, const std::string& path);

/// The file's content written into its target in place, under the target's
/// lock; true when whole. Records the -errno of the step that failed.
[[nodiscard]] bool writeInPlace(runtime::Runtime& rt, OutputFile& file, bool hold);

/// After a new file has taken its name or been removed: signals leave it,
/// and its lock is let go.
void letGo(runtime::Runtime& rt, OutputFile& file);

}  // namespace mkmid::files

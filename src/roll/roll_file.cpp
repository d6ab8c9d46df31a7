/*
 * Hands a picture's text to the programs' whole-file writer and turns its outcome into a message,
 * empty when no step failed.
 */
#include "roll/roll_file.h"

#include "files/output_file.h"
#include "runtime/runtime.h"

namespace mkmid::roll {

std::string writePicture(runtime::Runtime& rt, const std::string& path,
                         const std::string& content) {
    files::WholeFileWrite written = files::writeWholeFile(rt, path, content);
    return written.failed == files::WriteStep::none ? std::string() : files::writeFailure(written);
}

}  // namespace mkmid::roll

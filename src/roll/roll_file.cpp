/*
 * Takes a picture through open, write, close and commit, and reports the first step that failed.
 * Once the file is open, close and commit run even after a failed write, and the commit is told
 * whether the earlier steps succeeded.
 */
#include "roll/roll_file.h"

#include <cstring>

#include "runtime/runtime.h"
#include "smf/output_file.h"

namespace mkmid::roll {
namespace {

std::string reason(long error) {
    // The output calls give negative error numbers; strerror wants them positive.
    return std::strerror(static_cast<int>(-error));
}

}  // namespace

std::string writePicture(runtime::Runtime& rt, const std::string& path,
                         const std::string& content) {
    smf::OutputFile out;
    out.fileName = path;
    if (!smf::openOutput(rt, out)) {
        return "cannot create it";
    }
    int written = smf::writeAllOutput(rt, out, content);
    std::string failed = written != 0 ? reason(written) : "";
    int closed = smf::closeOutputFile(rt, out);
    // A close error counts only if the write succeeded, so the earlier cause is kept.
    if (failed.empty() && closed != 0) {
        failed = reason(closed);
    }
    bool committed = smf::commitOutput(rt, out, failed.empty());
    if (failed.empty() && !committed) {
        failed = out.way == smf::OutputWay::inPlace ? "cannot write it in place"
                                                    : "cannot give the new file its name";
    }
    return failed;
}

}  // namespace mkmid::roll

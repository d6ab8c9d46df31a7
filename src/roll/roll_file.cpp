#include "roll/roll_file.h"

#include <cerrno>
#include <cstring>

#include "runtime/runtime.h"
#include "smf/output_file.h"

namespace mkmid::roll {
namespace {

std::string reason(long error) {
    return std::strerror(static_cast<int>(-error));
}

// The bytes into the open file, all of them; what failed, or empty.
std::string writeAll(runtime::Runtime& rt, smf::OutputFile& out, const std::string& content) {
    std::size_t done = 0;
    while (done < content.size()) {
        long n = smf::writeOutput(rt, out, content.data() + done, content.size() - done);
        if (n <= 0) {
            return reason(n < 0 ? n : -EIO);
        }
        done += static_cast<std::size_t>(n);
    }
    return "";
}

}  // namespace

std::string writePicture(runtime::Runtime& rt, const std::string& path,
                         const std::string& content) {
    smf::OutputFile out;
    out.fileName = path;
    if (!smf::openOutput(rt, out)) {
        return "cannot create it";
    }
    std::string failed = writeAll(rt, out, content);
    int closed = smf::closeOutputFile(rt, out);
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

#include "program.h"

#include "runtime/runtime.h"

namespace mkmid {

void runProgram(Platform& platform, const std::vector<std::string>& parameters) {
    static runtime::Runtime rt;
    runtime::startRuntime(rt, *platform.os, *platform.console, *platform.clock);
    (void)parameters;
    runtime::halt(rt, 0);
}

}  // namespace mkmid

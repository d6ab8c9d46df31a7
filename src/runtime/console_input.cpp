#include "runtime/console_input.h"

#include "platform/console_device.h"
#include "runtime/runtime.h"

namespace mkmid::runtime {

// Piped input: lines as they come, control characters dropped.
std::string readConsoleLine(Runtime& rt) {
    std::string line;
    if (rt.lineState.inputEnded) {
        return line;
    }
    for (;;) {
        int c = rt.console->readByte();
        if (c == platform::kEndOfInput) {
            rt.lineState.inputEnded = true;
            return line;
        }
        if (c == '\n' || c == '\r') {
            return line;
        }
        if (c >= 32 && c != 127 && line.size() < kConsoleLineMax) {
            line.push_back(static_cast<char>(c));
        }
    }
}

}  // namespace mkmid::runtime

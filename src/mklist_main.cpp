#include <string>
#include <vector>

#include "mklist/mklist.h"
#include "platform/os_calls.h"
#include "platform/signals.h"

namespace {
void leaveTerminal() {}
}  // namespace

int main(int argc, char** argv) {
    // A signal that ends the run removes a listing or answers file half
    // written; Ctrl-C ends it at any point, a blocked open or write included.
    mkmid::platform::installSignalHandlers(leaveTerminal);
    mkmid::platform::endOnInterrupt(mkmid::mklist::kInterrupted);
    std::vector<std::string> parameters(argv + 1, argv + argc);
    return mkmid::mklist::runMklist(mkmid::platform::hostOsCalls(), parameters).status;
}

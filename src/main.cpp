#include <string>
#include <vector>

#include "program.h"

int main(int argc, char** argv) {
    mkmid::platform::openMissingStandardHandles();
    // The shipped program has nothing on its port bus: a Linux process cannot
    // reach the PC's ISA ports.
    static mkmid::platform::PortBus bus;
    static mkmid::platform::VectorTable vectors;
    mkmid::Platform platform{&mkmid::platform::hostOsCalls(), &mkmid::platform::hostConsole(),
                             &mkmid::platform::hostClock(), &bus, &vectors};
    std::vector<std::string> parameters(argv + 1, argv + argc);
    mkmid::runProgram(platform, parameters);
}

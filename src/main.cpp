#include <string>
#include <vector>

#include "program.h"

int main(int argc, char** argv) {
    mkmid::Platform platform{&mkmid::platform::hostOsCalls(), &mkmid::platform::hostConsole(),
                             &mkmid::platform::hostClock()};
    std::vector<std::string> parameters(argv + 1, argv + argc);
    mkmid::runProgram(platform, parameters);
}

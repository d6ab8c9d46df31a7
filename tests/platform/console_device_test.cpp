// The host console when standard input is a pipe: bytes as they come, no
// terminal to set up or echo on.

#include "platform/console_device.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "test_util.h"

namespace mkmid::platform {
namespace {

// Makes the read end of a new pipe the standard input; returns the write end.
int pipeAsStandardInput() {
    int ends[2];
    if (::pipe(ends) != 0 || ::dup2(ends[0], STDIN_FILENO) < 0) {
        ::_exit(98);
    }
    ::close(ends[0]);
    return ends[1];
}

void put(int handle, const char* bytes) {
    if (::write(handle, bytes, std::char_traits<char>::length(bytes)) < 0) {
        ::_exit(99);
    }
}

TEST(HostConsolePipe, GivesTheBytesThenTheEnd) {
    test::ChildResult result = test::runInChild([] {
        int writer = pipeAsStandardInput();
        put(writer, "ab");
        ConsoleDevice& console = hostConsole();
        console.enterRawMode();
        console.echo("never shown");
        console.discardTypedAhead();
        std::string trace = console.inputIsTerminal() ? "terminal" : "pipe";
        trace += " " + std::to_string(console.readByte());
        trace += " " + std::to_string(console.readByteWithin(1000));
        trace += " " + std::to_string(console.readByteWithin(20));
        ::close(writer);
        trace += " " + std::to_string(console.readByte());
        trace += " " + std::to_string(console.readByteWithin(1000));
        std::printf("%s", trace.c_str());
    });
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.stdoutBytes, "pipe 97 98 -3 -1 -1");
}

// An input left in non-blocking mode is waited for, not taken as ended.
TEST(HostConsolePipe, WaitsOnANonBlockingInput) {
    test::ChildResult result = test::runInChild([] {
        int writer = pipeAsStandardInput();
        ::fcntl(STDIN_FILENO, F_SETFL, ::fcntl(STDIN_FILENO, F_GETFL) | O_NONBLOCK);
        std::thread typist([writer] {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            put(writer, "z");
            ::close(writer);
        });
        int first = hostConsole().readByte();
        int second = hostConsole().readByte();
        typist.join();
        std::printf("%d %d", first, second);
    });
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.stdoutBytes, "122 -1");
}

}  // namespace
}  // namespace mkmid::platform

// The shipped binary on a real pseudo-terminal: answers typed at the prompts
// with the line editor, and Ctrl-C at a prompt. The terminal must be back in
// its own mode afterwards.

#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "test_util.h"

namespace mkmid {
namespace {

const std::string kExample = std::string(MKMID_SOURCE_DIR) + "/examples/prelude.txt";
constexpr int kProbeAndPromptMs = 15000;  // the probe alone takes about 3.2 s

// Starts mkmid on a new terminal, in `dir`, converting the example.
void startMkmid(const test::TempDir& dir, const char* format) {
    if (::chdir(dir.path.c_str()) == 0) {
        ::execl(MKMID_BINARY, MKMID_BINARY, kExample.c_str(), "out.mid", format, nullptr);
    }
    ::_exit(127);
}

bool cookedMode(const termios& mode) {
    return (mode.c_lflag & ICANON) != 0 && (mode.c_lflag & ECHO) != 0;
}

TEST(Terminal, TypedAnswersAreEditedAndWritten) {
    test::TempDir dir;
    test::PtyChild child([&] { startMkmid(dir, "-f0"); });
    ASSERT_TRUE(child.started());
    ASSERT_TRUE(child.waitForText("1: ", kProbeAndPromptMs)) << child.shown;
    // The prompt is out before the line editor takes the terminal over; keys
    // typed sooner would meet the terminal's own line editing.
    ASSERT_TRUE(child.waitForMode([](const termios& m) { return !cookedMode(m); }));
    child.type("Demx\x7fo\r");
    ASSERT_TRUE(child.waitForText("2: ")) << child.shown;
    child.type("\r");
    test::PtyExit end = child.finish(kProbeAndPromptMs);
    EXPECT_EQ(end.exitCode, 0);
    EXPECT_NE(child.shown.find("1: Demx\b \bo\r\n2: \r\nout.mid written\r\n"), std::string::npos)
        << child.shown;
    // Format 0 carries title line 1 as the track's name.
    EXPECT_NE(test::readFile(dir.path / "out.mid")
                  .value_or("")
                  .find("\xFF\x03\x04"
                        "Demo"),
              std::string::npos);
    EXPECT_TRUE(cookedMode(child.mode()));
}

TEST(Terminal, CtrlCAtAPromptEndsWith255AndRestoresTheTerminal) {
    test::TempDir dir;
    test::PtyChild child([&] { startMkmid(dir, "-f1"); });
    ASSERT_TRUE(child.started());
    ASSERT_TRUE(child.waitForText("1: ", kProbeAndPromptMs)) << child.shown;
    ASSERT_TRUE(child.waitForMode([](const termios& m) { return !cookedMode(m); }));
    child.type("ab");
    ASSERT_TRUE(child.waitForText("1: ab")) << child.shown;
    child.type("\x03");
    test::PtyExit end = child.finish(kProbeAndPromptMs);
    EXPECT_EQ(end.exitCode, 255);
    EXPECT_NE(child.shown.find("1: ab^C\r\n"), std::string::npos) << child.shown;
    EXPECT_FALSE(std::filesystem::exists(dir.path / "out.mid"));
    EXPECT_TRUE(cookedMode(child.mode()));
}

}  // namespace
}  // namespace mkmid

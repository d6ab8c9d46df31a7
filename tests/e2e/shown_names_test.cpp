// The shipped mkmid's messages on names and listing fields that hold control
// characters: each such text is shown in $'...', and no raw control byte
// but the line ends reaches the terminal.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "listing_support.h"
#include "test_util.h"

namespace mkmid {
namespace {

using namespace std::string_literals;

bool onlyLineEndsAmongControls(const std::string& text) {
    for (char c : text) {
        auto u = static_cast<unsigned char>(c);
        if ((u < 32 || u == 127) && c != '\r' && c != '\n') {
            return false;
        }
    }
    return true;
}

TEST(ShownNames, ControlCharactersInNamesAndFieldsAreEscaped) {
    // A kind field with an ESC, and a note field with a NUL.
    const std::string listing = test::eventLine(0, 1, "no\x1b[2Jon   60    v99") + "\r\n" +
                                test::eventLine(0, 1, "note on   6\0    v99"s) + "\r\n";
    struct Case {
        std::vector<std::string> arguments;
        std::string shown;
    };
    const Case cases[] = {
        {{"--check", "a\x1b]0;b.txt"},
         "$'a\\x1b]0;b.txt': cannot open: No such file or directory\n"},
        {{"--no-probe", "a\x1b]0;b.txt", "out.mid"}, "Error opening file - $'a\\x1b]0;b.txt'\r\n"},
        {{"--check", "song.txt", "-t\x1b"}, "*** Invalid tempo: $'\\x1b'\r\n"},
        {{"--roll", "song.txt", "none/x\x01.svg"},
         "$'none/x\\x01.svg': cannot write: cannot create it: No such file or directory\r\n"},
        {{"--check", "song.txt"},
         "song.txt:1:54: kind $'no\\x1b[' is not note, pgm or sus: line skipped\n"
         "song.txt:2:64: note $'6\\x00' does not parse: note 0\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        test::TempDir dir;
        std::ofstream(dir.file("song.txt"), std::ios::binary) << listing;
        std::vector<std::string> arguments = c.arguments;
        arguments.insert(arguments.begin(), MKMID_BINARY);
        test::ChildResult r = test::runBinaryIn(dir.path, arguments);
        EXPECT_EQ(r.stdoutBytes.substr(0, c.shown.size()), c.shown);
        EXPECT_TRUE(onlyLineEndsAmongControls(r.stdoutBytes));
    }
}

}  // namespace
}  // namespace mkmid

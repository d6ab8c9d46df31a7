// Names and fields as messages show them: as they are, or in $'...' with
// every control character escaped, so that no byte acts on the terminal.

#include "runtime/shown_text.h"

#include <gtest/gtest.h>

#include <string>

namespace mkmid::runtime {
namespace {

using namespace std::string_literals;

TEST(ShownText, NamesAndFields) {
    struct Case {
        std::string text;
        std::string name;   // as shownName gives it
        std::string field;  // as shownField gives it
    };
    const Case cases[] = {
        {"song.txt", "song.txt", "\"song.txt\""},
        {"it's a \\ name", "it's a \\ name", "\"it's a \\ name\""},
        {"caf\xc3\xa9", "caf\xc3\xa9", "\"caf\xc3\xa9\""},  // UTF-8 stays
        {"", "", "\"\""},
        {"a\x1b[2Jb", "$'a\\x1b[2Jb'", "$'a\\x1b[2Jb'"},
        {"nul\0in"s, "$'nul\\x00in'", "$'nul\\x00in'"},
        {"del\x7f", "$'del\\x7f'", "$'del\\x7f'"},
        {"\x1f\x01", "$'\\x1f\\x01'", "$'\\x1f\\x01'"},
        {"it's\n\\", "$'it\\'s\\x0a\\\\'", "$'it\\'s\\x0a\\\\'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(shownName(c.text), c.name);
        EXPECT_EQ(shownField(c.text), c.field);
    }
}

}  // namespace
}  // namespace mkmid::runtime

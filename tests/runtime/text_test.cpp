// Bounded texts: capacities, joining, the substring and delete rules,
// comparison and upper-casing.

#include "runtime/text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace mkmid::runtime {
namespace {

// The 300-character text marks index 0 and index 254, the first and last places that fit in 255.
// Finding 'b' at the back shows that the cut falls at the tail and is not off by one.
TEST(BoundedText, KeepsTheFirstCapacityCharacters) {
    std::string longText(300, 'x');
    longText[0] = 'a';
    longText[254] = 'b';
    std::string kept = bounded(longText);
    EXPECT_EQ(kept.size(), 255u);
    EXPECT_EQ(kept.front(), 'a');
    EXPECT_EQ(kept.back(), 'b');
    EXPECT_EQ(bounded(std::string(81, 'l'), kListingLineCapacity), std::string(80, 'l'));
    EXPECT_EQ(bounded("short", kListingLineCapacity), "short");
    EXPECT_EQ(bounded("abc", 1), "a");
    // The length argument keeps the zero byte in the string, so the test fails if the text is
    // handled as a zero-terminated string, which would give "a".
    EXPECT_EQ(bounded(std::string("a\0b", 3)), std::string("a\0b", 3));
}

TEST(BoundedText, JoiningDropsWhatPasses255) {
    EXPECT_EQ(joinTexts("ab", "cd"), "abcd");
    EXPECT_EQ(joinTexts("", ""), "");
    std::string joined = joinTexts(std::string(200, 'a'), std::string(100, 'b'));
    EXPECT_EQ(joined, std::string(200, 'a') + std::string(55, 'b'));
    EXPECT_EQ(joinTexts(std::string(300, 'a'), "b"), std::string(255, 'a'));
    EXPECT_EQ(joinTexts(std::string(255, 'a'), "b"), std::string(255, 'a'));
    EXPECT_EQ(joinTexts("", std::string(256, 'b')), std::string(255, 'b'));
}

// One row for the substring and delete tables. Positions count from 1, so start 2 with count 3
// covers "bcd" in "abcdef".
struct CutCase {
    const char* text;
    int start;
    int count;
    const char* expected;
};

TEST(BoundedText, SubstringRules) {
    // A start below 1 is moved up to 1 and the count stays whole, so start -5 with count 2 still
    // gives "ab". The rows with 2147483647 and the smallest int would overflow if start and count
    // were added or subtracted in int.
    const CutCase cases[] = {
        {"abcdef", 2, 3, "bcd"},
        {"abcdef", 1, 6, "abcdef"},
        {"abcdef", 4, 10, "def"},
        {"abcdef", 6, 1, "f"},
        {"abcdef", 7, 1, ""},
        {"abcdef", 100, 5, ""},
        {"abcdef", 0, 2, "ab"},
        {"abcdef", -5, 2, "ab"},
        {"abcdef", 2, 0, ""},
        {"abcdef", 2, -1, ""},
        {"abcdef", -1, -1, ""},
        {"", 1, 5, ""},
        {"", 0, 0, ""},
        {"abc", 1, 2147483647, "abc"},
        {"abc", 2147483647, 1, ""},
        {"abc", -2147483647 - 1, 2, "ab"},
    };
    for (const CutCase& c : cases) {
        EXPECT_EQ(substring(c.text, c.start, c.count), c.expected)
            << c.text << " " << c.start << " " << c.count;
    }
}

TEST(BoundedText, DeleteRules) {
    // Here a start below 1 is not moved: the range keeps its place and the part before the text is
    // lost. Start -3 with count 5 covers positions -3 to 1, so one character goes and "bcdef"
    // stays; start 0 with count 2 does the same.
    const CutCase cases[] = {
        {"abcdef", 2, 3, "aef"},
        {"abcdef", 1, 1, "bcdef"},
        {"abcdef", 6, 1, "abcde"},
        {"abcdef", 4, 10, "abc"},
        {"abcdef", 7, 1, "abcdef"},
        {"abcdef", 100, 3, "abcdef"},
        {"abcdef", 3, 0, "abcdef"},
        {"abcdef", 3, -2, "abcdef"},
        {"abcdef", 1, 6, ""},
        {"abcdef", 0, 2, "bcdef"},
        {"abcdef", -3, 5, "bcdef"},
        {"", 1, 1, ""},
        {"abc", 2, 2147483647, "a"},
        {"abc", 2147483647, 2147483647, "abc"},
        {"abc", -2147483647 - 1, 3, "abc"},
    };
    for (const CutCase& c : cases) {
        EXPECT_EQ(deleteText(c.text, c.start, c.count), c.expected)
            << c.text << " " << c.start << " " << c.count;
    }
}

TEST(BoundedText, ComparisonIsUnsignedBytesShorterPrefixFirst) {
    // The members are std::string because one row holds a zero byte, which a plain C string could
    // not carry.
    struct Case {
        std::string a;
        std::string b;
        int order;
    };
    const Case cases[] = {
        {"abc", "abc", 0},
        {"", "", 0},
        {"ab", "abc", -1},
        {"", "a", -1},
        {"abd", "abc", 1},
        {"B", "a", -1},       // upper case before lower case
        {"\x80", "\x7F", 1},  // bytes above 127 sort after, not before
        {"a\xFF", "a\x01", 1},
        {std::string("a\0", 2), "a", 1},  // an embedded zero byte still counts
        {"note", "note ", -1},
    };
    for (const Case& c : cases) {
        int order = compareTexts(c.a, c.b);
        // Just the sign of the result is compared, so compareTexts may return any magnitude.
        EXPECT_EQ((order > 0) - (order < 0), c.order) << c.a << " / " << c.b;
        // Swapping the arguments must turn the sign around, which checks each row in both
        // directions.
        int reverse = compareTexts(c.b, c.a);
        EXPECT_EQ((reverse > 0) - (reverse < 0), -c.order) << c.b << " / " << c.a;
    }
}

TEST(BoundedText, UpcaseChangesOnlyAToZ) {
    constexpr std::string_view kLower = "abcdefghijklmnopqrstuvwxyz";
    constexpr std::string_view kUpper = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    for (int code = 0; code < 256; ++code) {
        // Codes from 128 up become negative where char is signed, so the loop also covers negative
        // arguments to upcase.
        char c = static_cast<char>(code);
        std::size_t place = kLower.find(c);
        char expected = place == std::string_view::npos ? c : kUpper[place];
        EXPECT_EQ(upcase(c), expected) << code;
    }
}

TEST(AppendDecimal, AppendsBehindTheTextWithItsSign) {
    std::string text = "line ";
    appendDecimal(text, 0);
    text += ':';
    appendDecimal(text, 4294967295);
    text += ' ';
    // The magnitude of INT64_MIN does not fit in a signed 64-bit integer, so its digits cannot
    // come from a plain negation.
    appendDecimal(text, INT64_MIN);
    EXPECT_EQ(text, "line 0:4294967295 -9223372036854775808");
}

}  // namespace
}  // namespace mkmid::runtime

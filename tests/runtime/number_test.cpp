// The integer parser: blanks, signs, decimal and "$" hexadecimal, overflow,
// and the error position of every way a text can fail; the hexadecimal digit
// values it shares with the driver's port option.

#include "runtime/number.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>

namespace mkmid::runtime {
namespace {

// One text with its expected outcome. An errorPos of 0 means success; otherwise it is the 1-based
// position of the character that stopped the parser, or the length plus 1 if the text ended too
// early, and the value is then 0.
struct ParseCase {
    std::string text;
    std::int32_t value;
    std::int16_t errorPos;
};

void expectParses(const ParseCase& c) {
    ParseResult r = parseInteger(c.text);
    EXPECT_EQ(r.value, c.value) << '"' << c.text << '"';
    EXPECT_EQ(r.errorPos, c.errorPos) << '"' << c.text << '"';
}

TEST(ParseInteger, TableOfTexts) {
    // A blank is skipped only in front: "12 " fails at 3. Decimal digits may reach 2147483647
    // whatever the sign, so "-2147483648" fails at its last digit, position 11, while "$FFFFFFFF"
    // fills all 32 bits and reads as -1.
    const ParseCase cases[] = {
        {"12", 12, 0},
        {"  12", 12, 0},
        {"12 ", 0, 3},
        {"", 0, 1},
        {"   ", 0, 4},
        {"-5", -5, 0},
        {"- 5", 0, 2},
        {"+", 0, 2},
        {"$ff", 255, 0},
        {"-$10", -16, 0},
        {"$FFFFFFFF", -1, 0},
        {"$100000000", 0, 10},
        {"2147483647", 2147483647, 0},
        {"2147483648", 0, 10},
        {"-2147483648", 0, 11},
        {"1.5", 0, 2},
        {"12a", 0, 3},
        {"\t5", 0, 1},
        {"007", 7, 0},
        {"65536", 65536, 0},
    };
    for (const ParseCase& c : cases) {
        expectParses(c);
    }
}

TEST(ParseInteger, SignsAndHexadecimalDetails) {
    // Overflow is judged by value, not by digit count: leading zeros are free, and "$1FFFFFFFF"
    // fails at its ninth digit, position 10. "99999999999" fails at 10, since nine nines still
    // fit, but "21474836470" only at 11. Negating $80000000 gives the same 32 bits again.
    const ParseCase cases[] = {
        {"$", 0, 2},
        {"  $", 0, 4},
        {"-", 0, 2},
        {"-$", 0, 3},
        {"+5", 5, 0},
        {"+-5", 0, 2},
        {"--5", 0, 2},
        {"$aBcD", 0xABCD, 0},
        {"$AbCdEf01", static_cast<std::int32_t>(0xABCDEF01u), 0},
        {"$000000001", 1, 0},
        {"$0000000000000000ff", 255, 0},
        {"$80000000", static_cast<std::int32_t>(0x80000000u), 0},
        {"-$80000000", static_cast<std::int32_t>(0x80000000u), 0},
        {"$7FFFFFFF", 2147483647, 0},
        {"$1FFFFFFFF", 0, 10},
        {"$fg", 0, 3},
        {"$g", 0, 2},
        {"$ 1", 0, 2},
        {"x", 0, 1},
        {"-x", 0, 2},
        {"1 2", 0, 2},
        {"-2147483647", -2147483647, 0},
        {"0000000000002147483647", 2147483647, 0},
        {"21474836470", 0, 11},
        {"99999999999", 0, 10},
        {"0", 0, 0},
        {"-0", 0, 0},
    };
    for (const ParseCase& c : cases) {
        expectParses(c);
    }
}

TEST(ParseInteger, OnlyCode32IsABlank) {
    for (char c : {'\t', '\n', '\r', '\0', '\xA0'}) {
        // The character is appended as a char, so even the NUL becomes part of the text. The real
        // blank at position 1 is skipped and the parser must stop at position 2.
        std::string text = std::string(" ") + c + "5";
        ParseResult r = parseInteger(text);
        EXPECT_EQ(r.value, 0) << int(c);
        EXPECT_EQ(r.errorPos, 2) << int(c);
    }
}

TEST(ParseInteger, ReadsOnlyTheGivenView) {
    // A listing field is a view into a longer line: the digits behind it do
    // not belong to the number.
    std::string line = "  480123";
    // The view holds "  480"; a parser that ran on to the end of the string would return 480123.
    ParseResult r = parseInteger(std::string_view(line).substr(0, 5));
    EXPECT_EQ(r.value, 480);
    EXPECT_EQ(r.errorPos, 0);
}

TEST(ParseInteger, FailureInAHugeTextNeverReadsAsSuccess) {
    // Positions beyond the 16-bit field stay at its largest value.
    std::string blanks(70000, ' ');
    EXPECT_EQ(parseInteger(blanks).errorPos, 32767);
    EXPECT_EQ(parseInteger(blanks + "x").errorPos, 32767);
    // The failing position here is 65536, whose low 16 bits are all zero: plain truncation would
    // give 0, which means success.
    EXPECT_EQ(parseInteger(std::string(65535, ' ') + "x").errorPos, 32767);
    // Length alone is no failure: a number behind 70000 blanks still parses.
    ParseResult r = parseInteger(blanks + "12");
    EXPECT_EQ(r.value, 12);
    EXPECT_EQ(r.errorPos, 0);
}

TEST(HexDigit, DigitsOfEitherCaseAndNothingElse) {
    constexpr std::string_view kUpper = "0123456789ABCDEF";
    constexpr std::string_view kLower = "0123456789abcdef";
    // All 256 codes are tried, so those from 128 up, negative where char is signed, must also give
    // -1.
    for (int code = 0; code < 256; ++code) {
        char c = static_cast<char>(code);
        // npos is the largest size_t, so the minimum picks whichever search succeeded: 'a' is
        // found only in the lower-case list and gives 10. It stays npos only if both fail.
        std::size_t place = std::min(kUpper.find(c), kLower.find(c));
        int expected = place == std::string_view::npos ? -1 : static_cast<int>(place);
        EXPECT_EQ(hexDigit(c), expected) << code;
    }
}

}  // namespace
}  // namespace mkmid::runtime

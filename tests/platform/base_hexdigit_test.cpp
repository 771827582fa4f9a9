// The one hexadecimal digit reading and writing, for every character type its callers pass.
#include "platform/base/hexdigit.h"

#include <gtest/gtest.h>

namespace {

struct DigitCase {
    char32_t c;
    int value;
};

class HexDigitValue : public ::testing::TestWithParam<DigitCase> {};

TEST_P(HexDigitValue, GivesTheDigitsValueOrMinusOne)
{
    const char32_t c = GetParam().c;
    EXPECT_EQ(base::hexDigitValue(c), GetParam().value) << std::hex << static_cast<unsigned>(c);
    // The same through the narrower types the text of each caller has.
    if (c <= 0xFFFF)
        EXPECT_EQ(base::hexDigitValue(static_cast<char16_t>(c)), GetParam().value);
    if (c <= 0x7F)
        EXPECT_EQ(base::hexDigitValue(static_cast<char>(c)), GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(Digits, HexDigitValue,
                         ::testing::Values(DigitCase{U'0', 0}, DigitCase{U'9', 9}, DigitCase{U'A', 10},
                                           DigitCase{U'F', 15}, DigitCase{U'a', 10}, DigitCase{U'f', 15},
                                           DigitCase{U'G', -1}, DigitCase{U'g', -1}, DigitCase{U' ', -1},
                                           DigitCase{U'\r', -1}, DigitCase{U'\n', -1}, DigitCase{U'/', -1},
                                           DigitCase{U':', -1}, DigitCase{U'@', -1}, DigitCase{U'`', -1},
                                           DigitCase{U'\0', -1}, DigitCase{U'\uFF10', -1}, // full-width 0
                                           DigitCase{U'\u00E9', -1}, DigitCase{U'\u0130', -1},
                                           DigitCase{U'\u0660', -1}, // Arabic-Indic zero
                                           DigitCase{0x10030, -1}));

TEST(HexDigitValue, NoCharAboveAsciiIsADigit)
{
    // A char is signed here: a byte above 0x7F must not wrap onto a digit's code.
    for (int b = 0x80; b <= 0xFF; ++b)
        EXPECT_EQ(base::hexDigitValue(static_cast<char>(b)), -1) << b;
    // Nor may a wide character whose low byte is a digit's code.
    EXPECT_EQ(base::hexDigitValue(static_cast<char16_t>(0x0130)), -1);
    EXPECT_EQ(base::hexDigitValue(static_cast<char16_t>(0xFF41)), -1);
}

TEST(HexDigitChar, WritesUpperCaseDigitsOfTheLowFourBits)
{
    const char expected[] = "0123456789ABCDEF";
    for (unsigned v = 0; v < 16; ++v) {
        EXPECT_EQ(base::hexDigitChar(v), expected[v]);
        EXPECT_EQ(base::hexDigitValue(base::hexDigitChar(v)), static_cast<int>(v));
    }
    EXPECT_EQ(base::hexDigitChar(0xAB), 'B');
    EXPECT_EQ(base::hexDigitChar(0x1F0), '0');
}

} // namespace

// Tests of reading an integer from text: decimal, hexadecimal, range, junk.
#include "IntegerText.h"

#include <gtest/gtest.h>

#include <QString>

using ruvo::integerFromText;

namespace {

struct TextCase {
    const char *text;
    // Empty when the text must be rejected, which keeps a refusal apart from a valid 0.
    std::optional<int32_t> expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// TextCase; failures then show the text.
void PrintTo(const TextCase &c, std::ostream *os)
{
    *os << '"' << c.text << '"';
}

class IntegerText : public testing::TestWithParam<TextCase> {};

} // namespace

TEST_P(IntegerText, ConvertsByTheRules)
{
    const TextCase &c = GetParam();
    EXPECT_EQ(integerFromText(QString::fromUtf8(c.text)), c.expected);
}

constexpr std::optional<int32_t> none = std::nullopt;

// The range applies to the value, not the number of digits: "0002147483647" has thirteen digits
// and is still accepted.
INSTANTIATE_TEST_SUITE_P(
    Decimal, IntegerText,
    testing::Values(TextCase{"3", 3}, TextCase{"0", 0}, TextCase{"007", 7}, TextCase{" 7", 7},
                    TextCase{"\t 7", 7}, TextCase{"-5", -5}, TextCase{"+5", 5}, TextCase{"99", 99},
                    TextCase{"-0", 0}, TextCase{"2147483647", 2147483647},
                    TextCase{"-2147483648", INT32_MIN}, TextCase{"0002147483647", 2147483647}));

// The sign applies to the hexadecimal magnitude, so "-$10" is -16 and "-0x80000000" just reaches
// the minimum.
INSTANTIATE_TEST_SUITE_P(
    Hexadecimal, IntegerText,
    testing::Values(TextCase{"$1F", 31}, TextCase{"0x1f", 31}, TextCase{"0X1F", 31},
                    TextCase{"0x3", 3}, TextCase{" $a", 10}, TextCase{"-$10", -16},
                    TextCase{"+0x10", 16}, TextCase{"$7FFFFFFF", INT32_MAX},
                    TextCase{"-0x80000000", INT32_MIN}));

// Blanks may only lead: " 7" is a number, "7 " and "- 5" are not. Hexadecimal is no bit pattern
// either: "$FFFFFFFF" is 4294967295 and out of range, not -1. "$1FFFFFFFF" would wrap in 32 bits
// and the twenty nines even in 64, so overflow must be noticed while the digits are read.
INSTANTIATE_TEST_SUITE_P(
    NoValue, IntegerText,
    testing::Values(TextCase{"", none}, TextCase{" ", none}, TextCase{"7 ", none},
                    TextCase{"abc", none}, TextCase{"1a", none}, TextCase{"- 5", none},
                    TextCase{"-", none}, TextCase{"+", none}, TextCase{"--5", none},
                    TextCase{"0x", none}, TextCase{"$", none}, TextCase{"-$", none},
                    TextCase{"$G", none}, TextCase{"0x1g", none}, TextCase{"x1F", none},
                    TextCase{"0b1", none}, TextCase{"1.5", none}, TextCase{"1,000", none},
                    TextCase{"2147483648", none}, TextCase{"-2147483649", none},
                    TextCase{"99999999999999999999", none}, TextCase{"$80000000", none},
                    TextCase{"$FFFFFFFF", none}, TextCase{"-0x80000001", none},
                    TextCase{"$1FFFFFFFF", none}, TextCase{"\xd9\xa3", none} /* Arabic-Indic 3 */));

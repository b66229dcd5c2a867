/*
 * Checks reading text into a binary32 value and writing one back, mostly from tables of rows. Each
 * table feeds a parameterised fixture: accepted texts are compared with expected bits, refused
 * ones with a failure kind, and written values with exact strings. PrintTo shortens a row for
 * messages, and CaseNames builds the test name from that same output. The last test joins both
 * directions by formatting values spread over the bit patterns and parsing the result. The tests
 * keep no shared mutable state, so they can run in any order.
 */
#include "number_text.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <variant>

#include "case_name.hpp"

namespace {

constexpr float infinity = std::numeric_limits<float>::infinity();
constexpr float largest = std::numeric_limits<float>::max();
// For floating types min() is the smallest positive normal value, 2^-126, not the most negative
// one.
constexpr float smallest_normal = std::numeric_limits<float>::min();
constexpr float smallest_subnormal = std::numeric_limits<float>::denorm_min();

// Exactly 2^-150, halfway between zero and the smallest subnormal.
const std::string half_smallest_subnormal =
    "7.00649232162408535461864791644958065640130970938257885878534141944895541342930300743319"
    "094181060791015625e-46";

// The string is built from the buffer together with what format_value returns, so its end does not
// depend on a terminating null character.
std::string format(float value) {
  char text[value_text_capacity];
  return {text, format_value(value, text)};
}

std::string repeat(char c, std::size_t count) {
  // Parentheses matter here: with braces the initializer_list constructor would be chosen, taking
  // the arguments as characters rather than as a count and a character.
  return std::string(count, c);
}

// count digits, the first and the last not zero.
std::string digit_run(std::size_t count) {
  // count must be at least 2, since a smaller one would wrap in the unsigned subtraction. For
  // example, 5 gives "12223". The nonzero ends keep normalising from dropping any digit, so the
  // whole count is charged to the budget.
  return "1" + repeat('2', count - 2) + "3";
}

// One row of the reading tables. Most expected values are float literals, so the compiler's own
// rounding is the yardstick. NaN has no place here because the comparison is by bits; it has a
// test of its own.
struct ReadCase {
  std::string text;
  float expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ReadCase. The test names pass through it too: in the Grammar table "5." and ".5" both reduce to
// the word 5, and only the row index tells 1_5 from 2_5.
void PrintTo(const ReadCase& c, std::ostream* os) {
  *os << case_name(c.text);
}

class ParseValueReads : public testing::TestWithParam<ReadCase> {};

TEST_P(ParseValueReads, ToTheNearestBinary32) {
  const ParseResult result = parse_value(GetParam().text);
  // Must stop the test here, because std::get<float> below throws when the variant holds a
  // ParseFailure.
  ASSERT_TRUE(std::holds_alternative<float>(result)) << GetParam().text;
  // Bits, so that the sign of zero counts.
  EXPECT_EQ(std::bit_cast<std::uint32_t>(std::get<float>(result)),
            std::bit_cast<std::uint32_t>(GetParam().expected))
      << GetParam().text;
}

// Digits may be absent on one side of the point but not on both: "5." and ".5" are read here,
// while "." stands among the rejected texts. Leading zeros do not mean octal, and a minus sign
// survives on zero.
INSTANTIATE_TEST_SUITE_P(
    Grammar, ParseValueReads,
    testing::Values(ReadCase{"14", 14.0f}, ReadCase{"5.", 5.0f}, ReadCase{".5", 0.5f},
                    ReadCase{".5e5", 50000.0f}, ReadCase{"5e5", 500000.0f}, ReadCase{"5.E-1", 0.5f},
                    ReadCase{"+5", 5.0f}, ReadCase{"-5", -5.0f}, ReadCase{"-0", -0.0f},
                    ReadCase{"-0.000", -0.0f}, ReadCase{"007", 7.0f}, ReadCase{"1e+2", 100.0f},
                    ReadCase{"inf", infinity}, ReadCase{"INF", infinity},
                    ReadCase{"InFiNiTy", infinity}, ReadCase{"-infinity", -infinity},
                    ReadCase{"+Inf", infinity}),
    CaseNames{});

// Ties go both ways: 16777217 falls to 16777216, but 16777219, midway between 2 · 8388609 and 2 ·
// 8388610, rises to the even significand. The text a hair above 1 + 2^-24 exceeds it by 1e-45, far
// below the spacing of doubles near 1, so a reading that went through double would see an exact
// tie and wrongly give 1.
INSTANTIATE_TEST_SUITE_P(
    Rounding, ParseValueReads,
    testing::Values(ReadCase{"6.0000001", 6.0f}, ReadCase{"36.000001", 36.0f},
                    ReadCase{"1.99999999", 2.0f}, ReadCase{"0.1", 0.1f},
                    // 2^24 + 1 lies halfway between two binary32 values: ties to even.
                    ReadCase{"16777217", 16777216.0f}, ReadCase{"16777219", 16777220.0f},
                    // 1 + 2^-24 exactly, then a hair above it.
                    ReadCase{"1.000000059604644775390625", 1.0f},
                    ReadCase{"1.000000059604644775390625000000000000000000001", 1.0000001f},
                    ReadCase{"3.4028235e38", largest},
                    ReadCase{"340282356779733661637539395458142568447", largest},
                    ReadCase{"1.17549435e-38", smallest_normal}, ReadCase{"1e-40", 1e-40f}),
    CaseNames{});

// The overflow boundary is 2^128 - 2^103; the integer one below it is in the Rounding table and
// still gives the largest finite value. At the other end 7e-46 lies just under 2^-150 and 8e-46
// just over, and a single further digit 1 on the exact halfway text lifts it from zero to the
// smallest subnormal.
INSTANTIATE_TEST_SUITE_P(
    OverflowAndUnderflow, ParseValueReads,
    testing::Values(
        // Halfway between the largest binary32 and the next power of two: ties to even,
        // which is infinity.
        ReadCase{"340282356779733661637539395458142568448", infinity},
        ReadCase{"-340282356779733661637539395458142568448", -infinity}, ReadCase{"1e39", infinity},
        ReadCase{"1e40", infinity}, ReadCase{"-1e40", -infinity}, ReadCase{"7e-46", 0.0f},
        ReadCase{"-7e-46", -0.0f}, ReadCase{"8e-46", smallest_subnormal},
        ReadCase{"-8e-46", -smallest_subnormal}, ReadCase{half_smallest_subnormal, 0.0f},
        ReadCase{"7.0064923216240853546186479164495806564013097093825788587853414194489554134293"
                 "03007433190941810607910156251e-46",
                 smallest_subnormal},
        ReadCase{"1e-45", smallest_subnormal}, ReadCase{"1e-50", 0.0f}),
    CaseNames{});

// The top place is the digit count plus the exponent for an integer without leading zeros: 400 -
// 359 = 41 and 400 - 449 = -49. Both texts would far exceed the digit budget, so these rows fix
// the order of the checks. The zero rows likewise require that a zero be recognised before a huge
// exponent decides.
INSTANTIATE_TEST_SUITE_P(
    Shortcuts, ParseValueReads,
    testing::Values(
        // Eighteen exponent digits settle the value.
        ReadCase{"1e999999999999999999", infinity}, ReadCase{"-1e999999999999999999", -infinity},
        ReadCase{"1e-999999999999999999", 0.0f},
        // Zero stays zero whatever its exponent.
        ReadCase{"0e999999999999999999", 0.0f}, ReadCase{"-0e999999999999999999", -0.0f},
        ReadCase{"0e-999999999999999999", 0.0f}, ReadCase{"0.000e99999", 0.0f},
        // Leading zeros of the exponent do not count.
        ReadCase{"1e000000000000000000001", 10.0f},
        // Seventeen digits: the top place decides.
        ReadCase{"1e99999999999999999", infinity}, ReadCase{"1e-99999999999999999", 0.0f},
        // Top place 41 and -49 settle the value before the digit budget is counted.
        ReadCase{repeat('1', 400) + "e-359", infinity}, ReadCase{repeat('1', 400) + "e-449", 0.0f},
        // Digits that leave through the normalising.
        ReadCase{"0.0000000000000000000000000000000000000000000001e45", 0.1f},
        ReadCase{"10000000000000000000000000000000000000000e-40", 1.0f}),
    CaseNames{});

// The first two rows cost exactly 375, the most that is accepted; the rejected table starts at
// 376. Cost is counted after normalising, so a thousand zeros before "2.5" leave two digits, one
// of them after the point: 2 + 1 + 17 = 20.
INSTANTIATE_TEST_SUITE_P(DigitBudget, ParseValueReads,
                         testing::Values(
                             // 179 fraction digits: budget 179 + 179 + 17 = 375.
                             ReadCase{"0." + digit_run(179), 0.12222222222222222222f},
                             // 180 digits, 178 after the point: 180 + 178 + 17 = 375.
                             ReadCase{"12." + digit_run(178), 12.122222222222222222f},
                             // Zeros dropped in normalising cost nothing.
                             ReadCase{"1." + repeat('0', 1000), 1.0f},
                             ReadCase{repeat('0', 1000) + "2.5", 2.5f},
                             ReadCase{"0." + repeat('0', 1000) + "1", 0.0f},
                             ReadCase{"0." + repeat('0', 40) + "1e40", 0.1f},
                             // A megabyte of integer digits is infinite at once.
                             ReadCase{repeat('9', 1 << 20), infinity}),
                         CaseNames{});

TEST(ParseValue, EmptyTextIsEmpty) {
  EXPECT_EQ(std::get<ParseFailure>(parse_value("")), ParseFailure::Empty);
}

// The parameter is std::string rather than a C string because one row contains a null character,
// which would otherwise cut the text short.
class ParseValueRejects : public testing::TestWithParam<std::string> {};

TEST_P(ParseValueRejects, AsInvalid) {
  const ParseResult result = parse_value(GetParam());
  ASSERT_TRUE(std::holds_alternative<ParseFailure>(result)) << GetParam();
  EXPECT_EQ(std::get<ParseFailure>(result), ParseFailure::Invalid) << GetParam();
}

// Several rows are texts a laxer reader would take: strtof accepts "0x1A" and skips the space in "
// 5", and reading only a valid prefix would pass "14abc" or "infinityy". The escapes include
// non-ASCII digits, which must not count as digits. The last row needs its explicit length of 2,
// or it would be the valid text "5".
INSTANTIATE_TEST_SUITE_P(Grammar, ParseValueRejects,
                         testing::Values(".", "e5", ".e5", "5e", "5e+", "5e-", "+", "-", "--5",
                                         "+-5", "-+5", "1_000", "1,5", "0x1A", "0x10", "1.2.3",
                                         "1e5.5", "1e5e5", "5 ", " 5", "abc", "14abc", "infinite",
                                         "infinityy", "nana", "in", "-nan5", "+ 5", "\u0665",
                                         "\uFF15", "1\u00B5", std::string("5\0", 2)),
                         CaseNames{});

// The last two rows are worth about 1.1e39 and 1.1e-49, which would round to infinity and zero,
// yet they are refused: the first costs 400 + 360 + 17 = 777. One step further in the exponent,
// e-359 and e-449, the same digits are accepted in the Shortcuts table.
INSTANTIATE_TEST_SUITE_P(DigitBudget, ParseValueRejects,
                         // 180 fraction digits: budget 377; 180 digits, 179 after the point:
                         // budget 376.
                         testing::Values("0." + digit_run(180), "1." + digit_run(179),
                                         "0." + digit_run(100000), "1." + repeat('1', 400),
                                         // Top places 40 and -48 still count the budget.
                                         repeat('1', 400) + "e-360", repeat('1', 400) + "e-448"),
                         CaseNames{});

TEST(ParseValue, ReadsNanInAnyCaseWithOrWithoutSign) {
  for (const char* text : {"nan", "NaN", "NAN", "nAn", "-nan", "+NaN"}) {
    const ParseResult result = parse_value(text);
    ASSERT_TRUE(std::holds_alternative<float>(result)) << text;
    // Tested with isnan because a NaN compares unequal even to itself, and this test leaves its
    // sign and payload open.
    EXPECT_TRUE(std::isnan(std::get<float>(result))) << text;
  }
}

TEST(ParseFailureName, NamesEachKind) {
  EXPECT_EQ(parse_failure_name(ParseFailure::Empty), "Empty");
  EXPECT_EQ(parse_failure_name(ParseFailure::Invalid), "Invalid");
}

struct WriteCase {
  float value;
  std::string expected;
};

// Prints the expected text, not the value, so rows can share their words: the three NaN rows of
// Specials differ in name only by index, as 4_NaN, 5_NaN and 6_NaN.
void PrintTo(const WriteCase& c, std::ostream* os) {
  *os << case_name(c.expected);
}

class FormatValueWrites : public testing::TestWithParam<WriteCase> {};

TEST_P(FormatValueWrites, ShortestDigitsInPositionalNotation) {
  EXPECT_EQ(format(GetParam().value), GetParam().expected);
}

// Shortest means the fewest digits that read back to the same value, not the exact value: the
// largest finite one is really 340282346638528859811704183484516925440, but eight digits identify
// it and zeros fill the other 31 places. Near 2097152 the spacing is 0.25, so both .2 and .3 read
// back as .25 and lie 0.05 from it; the even digit 2 is taken.
INSTANTIATE_TEST_SUITE_P(
    Values, FormatValueWrites,
    testing::Values(WriteCase{473.0f, "473"}, WriteCase{14.0f, "14"}, WriteCase{2.5f, "2.5"},
                    WriteCase{208.5f, "208.5"}, WriteCase{0.1f, "0.1"}, WriteCase{-2.5f, "-2.5"},
                    WriteCase{38.71972f, "38.71972"}, WriteCase{177.6f, "177.6"},
                    WriteCase{123456.79f, "123456.79"}, WriteCase{16777216.0f, "16777216"},
                    // Shortest digits, zeros filled up to the point.
                    WriteCase{1e30f, "1" + repeat('0', 30)}, WriteCase{1e10f, "10000000000"},
                    WriteCase{largest, "34028235" + repeat('0', 31)},
                    WriteCase{-largest, "-34028235" + repeat('0', 31)},
                    // Below one: "0." and zeros up to the first digit.
                    WriteCase{1e-10f, "0.0000000001"}, WriteCase{0.015625f, "0.015625"},
                    WriteCase{smallest_normal, "0." + repeat('0', 37) + "11754944"},
                    WriteCase{smallest_subnormal, "0." + repeat('0', 44) + "1"},
                    WriteCase{-smallest_subnormal, "-0." + repeat('0', 44) + "1"},
                    // Two shortest strings equally near: the even last digit.
                    WriteCase{2097152.25f, "2097152.2"}, WriteCase{2097152.75f, "2097152.8"},
                    // Short binary fractions are written exactly only while no shorter
                    // text reads back, which 1 + 2^-8 and 2^-13 have.
                    WriteCase{16777215.0f, "16777215"}, WriteCase{510.25f, "510.25"},
                    WriteCase{1.0078125f, "1.0078125"}, WriteCase{1.00390625f, "1.0039062"},
                    WriteCase{0.0009765625f, "0.0009765625"},
                    WriteCase{0.0001220703125f, "0.00012207031"}),
    CaseNames{});

// Zero and infinity keep their sign, NaN loses it. The pattern 0xFF800001 is one above that of
// negative infinity, so the exponent bits alone cannot tell the two apart.
INSTANTIATE_TEST_SUITE_P(Specials, FormatValueWrites,
                         testing::Values(WriteCase{0.0f, "0"}, WriteCase{-0.0f, "-0"},
                                         WriteCase{infinity, "inf"}, WriteCase{-infinity, "-inf"},
                                         WriteCase{std::numeric_limits<float>::quiet_NaN(), "NaN"},
                                         WriteCase{-std::numeric_limits<float>::quiet_NaN(), "NaN"},
                                         WriteCase{std::bit_cast<float>(0xFF800001U), "NaN"}),
                         CaseNames{});

TEST(FormatValue, ReadsBackToTheSameValueAcrossTheRange) {
  // A stride through every bit pattern; the full walk is a separate, longer check.
  for (std::uint64_t bits = 0; bits <= 0xFFFFFFFFU; bits += 4099) {
    // The counter has 64 bits because a 32-bit one could never exceed 0xFFFFFFFF and the loop
    // would not end; within the loop the cast loses nothing. The stride is odd so that the low
    // bits vary too, which a step of 4096 would leave at zero. About a million patterns are
    // visited.
    const float value = std::bit_cast<float>(static_cast<std::uint32_t>(bits));
    // Every NaN is written as the same text, so its original bits cannot come back.
    if (std::isnan(value)) {
      continue;
    }
    const std::string text = format(value);
    ASSERT_LE(text.size(), value_text_capacity);
    const ParseResult result = parse_value(text);
    ASSERT_TRUE(std::holds_alternative<float>(result)) << text;
    // Comparing bits also tells the two zeros apart. An assertion rather than an expectation ends
    // the walk at the first mismatch instead of reporting possibly a million.
    ASSERT_EQ(std::bit_cast<std::uint32_t>(std::get<float>(result)), bits) << text;
  }
}

}  // namespace

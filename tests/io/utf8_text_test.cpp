/*
 * Tests three functions on UTF-8 text: one judges whether a whole string is valid, one measures
 * the character a string begins with, and one trims white space at both ends. Each has a table of
 * cases that googletest feeds, row by row, through a parameterized fixture to a single comparison,
 * so a new case is a new row. A row's description goes along into the printed parameter and the
 * failure message. A last, unparameterized test loops over the white space characters one by one.
 * Rows share no state, so their order is free.
 */
#include "utf8_text.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "case_name.hpp"

namespace {

struct Utf8Case {
  // Built from a plain literal, this stops at the first NUL, so a case that contains NUL must pass
  // its length, as the "\0\x7F" row does with 2.
  std::string bytes;
  bool valid;
  const char* why;
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Utf8Case; without it a failing parameter would be printed as raw bytes.
void PrintTo(const Utf8Case& c, std::ostream* os) {
  *os << case_name(c.why);
}

class IsValidUtf8 : public testing::TestWithParam<Utf8Case> {};

TEST_P(IsValidUtf8, JudgesEachSequence) {
  EXPECT_EQ(is_valid_utf8(GetParam().bytes), GetParam().valid) << GetParam().why;
}

// Valid and invalid rows sit on either side of each limit. E0 A0 80 gives 0x20 << 6 = U+0800, the
// first code point that needs three bytes, while E0 9F BF gives U+07FF, which fits in two and so
// is overlong. Likewise F4 90 80 80 gives 0x100000 + 0x10000 = U+110000, one past the last. The
// literal with FF inside a word is split because a hex escape would take the 5 after it as another
// digit.
INSTANTIATE_TEST_SUITE_P(
    Sequences, IsValidUtf8,
    testing::Values(
        Utf8Case{"", true, "empty"}, Utf8Case{"14\n", true, "ASCII"},
        Utf8Case{std::string("\0\x7F", 2), true, "NUL and DEL are ASCII"},
        Utf8Case{"\xC2\x80", true, "U+0080, lowest two-byte"}, Utf8Case{"\xCE\xBC", true, "mu"},
        Utf8Case{"\xE0\xA0\x80", true, "U+0800"},
        Utf8Case{"\xED\x9F\xBF", true, "U+D7FF, below the surrogates"},
        Utf8Case{"\xEE\x80\x80", true, "U+E000, above the surrogates"},
        Utf8Case{"\xEF\xBF\xBF", true, "U+FFFF"}, Utf8Case{"\xF0\x90\x80\x80", true, "U+10000"},
        Utf8Case{"\xF4\x8F\xBF\xBF", true, "U+10FFFF, the last code point"},
        Utf8Case{"\xC0\x80", false, "overlong NUL"}, Utf8Case{"\xC1\xBF", false, "overlong DEL"},
        Utf8Case{"\xE0\x9F\xBF", false, "overlong three-byte"},
        Utf8Case{"\xF0\x8F\xBF\xBF", false, "overlong four-byte"},
        Utf8Case{"\xED\xA0\x80", false, "high surrogate"},
        Utf8Case{"\xED\xBF\xBF", false, "low surrogate"},
        Utf8Case{"\xF4\x90\x80\x80", false, "above U+10FFFF"},
        Utf8Case{"\xF5\x80\x80\x80", false, "F5 lead byte"}, Utf8Case{"\xFF", false, "FF byte"},
        Utf8Case{"\x80", false, "lone continuation"}, Utf8Case{"\xC2", false, "two-byte cut short"},
        Utf8Case{"\xE2\x82", false, "three-byte cut short"},
        Utf8Case{"\xF0\x9F\x93", false, "four-byte cut short"},
        Utf8Case{"\xE2\x28\xA1", false, "ASCII in place of a continuation"},
        Utf8Case{"\xE2\x82\x28", false, "ASCII in place of the third byte"},
        Utf8Case{"\xF0\x9F\x28\xA9", false, "ASCII in place of the third of four"},
        Utf8Case{"\xF0\x9F\x93\x28", false, "ASCII in place of the fourth byte"},
        Utf8Case{"\xCE\xBC\xBC", false, "continuation after a whole character"},
        // Faults after and inside the eight-byte ASCII runs.
        Utf8Case{"0123456789abcdef\xFF", false, "after two whole words"},
        Utf8Case{"0123\xFF"
                 "56789abcdef",
                 false, "inside a word"},
        Utf8Case{"0123456789abcde\xCE\xBC", true, "a character across a word"}),
    CaseNames{});

struct CharacterCase {
  std::string bytes;
  // The bytes in the first character, 0 if the bytes so far are a beginning that more could
  // complete, or -1 if nothing that follows could make them valid.
  int length;
  const char* why;
};

void PrintTo(const CharacterCase& c, std::ostream* os) {
  *os << case_name(c.why);
}

class Utf8CharacterLength : public testing::TestWithParam<CharacterCase> {};

// A reader that takes a byte at a time must know whether to read on or give up, and never
// give up on a beginning that more bytes could complete, nor wait on one they cannot.
TEST_P(Utf8CharacterLength, TellsWhetherToReadOn) {
  EXPECT_EQ(utf8_character_length(GetParam().bytes), GetParam().length) << GetParam().why;
}

// A verdict of -1 is due at the earliest byte that settles it: C1 could only lead to code points
// below U+0080, and E0 needs a second byte of at least A0, so E0 9F fails before a third byte
// comes.
INSTANTIATE_TEST_SUITE_P(
    Beginnings, Utf8CharacterLength,
    testing::Values(CharacterCase{"", 0, "nothing yet"},
                    CharacterCase{"14", 1, "ASCII, whatever follows"},
                    CharacterCase{"\xCE", 0, "a lead byte alone"},
                    CharacterCase{"\xCE\xBC"
                                  "4",
                                  2, "mu, whatever follows"},
                    CharacterCase{"\xE3\x80", 0, "two of the three bytes of U+3000"},
                    CharacterCase{"\xE3\x80\x80", 3, "U+3000"},
                    CharacterCase{"\xF0\x9F\x93", 0, "three of four"},
                    CharacterCase{"\xF4\x8F\xBF\xBF", 4, "U+10FFFF"},
                    CharacterCase{"\x80", -1, "a continuation byte"},
                    CharacterCase{"\xC1", -1, "an overlong lead at once, without waiting"},
                    CharacterCase{"\xFF", -1, "a byte of no sequence"},
                    CharacterCase{"\xE0\x9F", -1, "overlong from the second byte"},
                    CharacterCase{"\xED\xA0", -1, "a surrogate from the second byte"},
                    CharacterCase{"\xF4\x90", -1, "above U+10FFFF from the second byte"},
                    CharacterCase{"\xE3\x80"
                                  "4",
                                  -1, "ASCII in place of the third byte"}),
    CaseNames{});

struct TrimCase {
  std::string text;
  std::string expected;
  const char* why;
};

void PrintTo(const TrimCase& c, std::ostream* os) {
  *os << case_name(c.why);
}

class TrimWhiteSpace : public testing::TestWithParam<TrimCase> {};

TEST_P(TrimWhiteSpace, RemovesWhiteSpaceAtBothEnds) {
  EXPECT_EQ(trim_white_space(GetParam().text), GetParam().expected) << GetParam().why;
}

// Several spaces in a row, of mixed byte lengths, check that trimming repeats and removes whole
// characters. The rows that stay unchanged hold characters without Unicode's White_Space property.
INSTANTIATE_TEST_SUITE_P(
    Texts, TrimWhiteSpace,
    testing::Values(TrimCase{"", "", "empty"}, TrimCase{"14", "14", "nothing to trim"},
                    TrimCase{" \t14 \r\n", "14", "blanks and CR LF"},
                    TrimCase{"\v\f14\v\f", "14", "vertical tab and form feed"},
                    TrimCase{" \t\r\n ", "", "only white space"},
                    TrimCase{"1 4", "1 4", "inside untouched"},
                    TrimCase{"\x1C"
                             "14\x1F",
                             "\x1C"
                             "14\x1F",
                             "U+001C to U+001F stay"},
                    TrimCase{"\u200B14\u200B", "\u200B14\u200B", "zero width space stays"},
                    TrimCase{"\u180E14", "\u180E14", "Mongolian vowel separator stays"},
                    TrimCase{"\u00A0\u00A014", "14", "two-byte at the start"},
                    TrimCase{"14\u00A0\u0085", "14", "two-byte at the end"},
                    TrimCase{"\u3000\u2029\u2028\u205F\u202F\u1680"
                             "14"
                             "\u2000\u2005\u200A\u3000",
                             "14", "three-byte"},
                    TrimCase{"\u00A0", "", "a lone two-byte space"}),
    CaseNames{});

// TEST rather than TEST_P, so it takes no parameter and runs once, apart from the table's
// instantiation.
TEST(TrimWhiteSpace, RemovesEveryWhiteSpaceCharacter) {
  // The 25 characters with Unicode's White_Space property, kept as strings because one takes up to
  // three bytes in UTF-8.
  const char* const white_space[] = {
      "\t",     "\n",     "\v",     "\f",     "\r",     " ",      "\u0085", "\u00A0", "\u1680",
      "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005", "\u2006", "\u2007", "\u2008",
      "\u2009", "\u200A", "\u2028", "\u2029", "\u202F", "\u205F", "\u3000"};
  for (const char* space : white_space) {
    // The same character goes at both ends, so the scan from the start and the one from the end
    // each meet it. The first operand must be a std::string, as two pointers cannot be added.
    const std::string text = std::string(space) + "14" + space;
    EXPECT_EQ(trim_white_space(text), "14") << text;
  }
}

}  // namespace

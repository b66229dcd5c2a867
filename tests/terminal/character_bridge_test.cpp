/*
 * Checks both directions between the bytes a terminal sends and the wide characters an editor
 * handles: editor_character takes one character off the front of some bytes, and
 * append_typed_bytes writes characters back as bytes. A byte that is not taken as part of a
 * character travels as an escape, byte_escape plus the byte, and comes back as that single byte.
 * One table pins each direction alone, and a last suite sends bytes through both and expects them
 * unchanged. The suites that call editor_character hold LC_CTYPE at C.UTF-8, which is state of the
 * whole process, and put it back to C when they end.
 */
#include "character_bridge.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>

#include "case_name.hpp"

namespace {

// The editor runs with a UTF-8 character type, which decides what takes a column.
class UnderUtf8Locale : public testing::Test {
 protected:
  // setlocale returns null and changes nothing where C.UTF-8 is not installed, so the failure
  // names the cause here rather than in cases that depend on a character's width.
  static void SetUpTestSuite() { ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr); }
  static void TearDownTestSuite() { std::setlocale(LC_CTYPE, "C"); }
};

struct BytesToCharacter {
  std::string bytes;
  bool utf8;
  bool input_ended;
  wchar_t character;
  // Bytes taken from the front; 0 means that the bytes are only a beginning and that more must be
  // read first.
  std::size_t length;
  const char* why;
};

// googletest finds this by the parameter's type and prints its result for the case, instead of a
// dump of the struct's bytes.
void PrintTo(const BytesToCharacter& c, std::ostream* os) {
  *os << case_name(c.why);
}

class EditorCharacterOf : public UnderUtf8Locale,
                          public testing::WithParamInterface<BytesToCharacter> {};

// The casts make a failure print code numbers, which also tell escapes and invisible characters
// apart.
TEST_P(EditorCharacterOf, IsTheCharacterOrTheFirstByteEscaped) {
  const BytesToCharacter& c = GetParam();
  const EditorCharacter made = editor_character(c.bytes, c.utf8, c.input_ended);
  EXPECT_EQ(static_cast<unsigned>(made.character), static_cast<unsigned>(c.character));
  EXPECT_EQ(made.length, c.length);
}

// Takes any number, not only 0x80 to 0xFF, so that a case can also build the value just below the
// range of the escapes.
constexpr wchar_t escape(unsigned byte) {
  return static_cast<wchar_t>(byte_escape + byte);
}

// The same three bytes F0 9F 98 give length 0 while input may follow, but the escape of F0 with
// length 1 once it has ended, which leaves 9F and 98 for later calls. U+0085, the zero-width space
// and the combining accent are valid UTF-8, yet they too come back as their first byte escaped,
// with length 1.
INSTANTIATE_TEST_SUITE_P(
    Sequences, EditorCharacterOf,
    testing::Values(
        BytesToCharacter{"7", true, false, L'7', 1, "ASCII"},
        BytesToCharacter{"\x01", true, false, L'\x01', 1, "ASCII control, a key"},
        BytesToCharacter{"\xC3\xA9", true, false, L'\u00E9', 2, "two bytes"},
        BytesToCharacter{"\xE4\xB8\xAD", true, false, L'\u4E2D', 3, "three bytes, wide"},
        BytesToCharacter{"\xF0\x9F\x98\x80", true, false, L'\U0001F600', 4, "four bytes"},
        BytesToCharacter{"\xF0\x9F\x98", true, false, 0, 0, "a beginning, read on"},
        BytesToCharacter{"\xF0\x9F\x98", true, true, escape(0xF0), 1, "cut short by the end"},
        BytesToCharacter{"\xFF", true, false, escape(0xFF), 1, "never UTF-8"},
        BytesToCharacter{"\xC3\x37", true, false, escape(0xC3), 1, "lead byte then ASCII"},
        BytesToCharacter{"\xED\xA0\x80", true, false, escape(0xED), 1, "a surrogate"},
        BytesToCharacter{"\xC2\x85", true, false, escape(0xC2), 1, "U+0085, a C1 control"},
        BytesToCharacter{"\xE2\x80\x8B", true, false, escape(0xE2), 1, "zero-width space"},
        BytesToCharacter{"\xCC\x81", true, false, escape(0xCC), 1, "combining accent"},
        BytesToCharacter{"7", false, false, L'7', 1, "ASCII without UTF-8"},
        BytesToCharacter{"\xC3\xA9", false, false, escape(0xC3), 1, "bytes without UTF-8"}));

struct CharactersToBytes {
  std::wstring characters;
  bool made;
  // Compared only where made is true; a refused case says nothing about what was appended.
  std::string bytes;
  const char* why;
};

void PrintTo(const CharactersToBytes& c, std::ostream* os) {
  *os << case_name(c.why);
}

// Sets no locale: the bytes expected are UTF-8 whatever the character type is.
class TypedBytesOf : public testing::TestWithParam<CharactersToBytes> {};

TEST_P(TypedBytesOf, AreTheUtf8OrTheEscapedBytes) {
  const CharactersToBytes& c = GetParam();
  // Starts with a byte already there, so that replacing the string instead of appending to it
  // fails.
  std::string bytes = "1";
  EXPECT_EQ(append_typed_bytes(c.characters, bytes), c.made);
  if (c.made) {
    EXPECT_EQ(bytes, "1" + c.bytes);
  }
}

// The neighbours on each side of a change in length are both here: U+07FF takes two bytes and
// U+0800 three. The character U+00FF must become C3 BF, while the escape of byte FF becomes FF
// alone, so the two must not be mixed up.
INSTANTIATE_TEST_SUITE_P(
    Characters, TypedBytesOf,
    testing::Values(
        CharactersToBytes{L"", true, "", "nothing"},
        CharactersToBytes{L"14\n", true, "14\n", "ASCII"},
        CharactersToBytes{L"\x7F", true, "\x7F", "U+007F, the last of one byte"},
        CharactersToBytes{L"\u0080", true, "\xC2\x80", "U+0080, the first of two bytes"},
        CharactersToBytes{L"\u07FF", true, "\xDF\xBF", "U+07FF, the last of two bytes"},
        CharactersToBytes{L"\u0800", true, "\xE0\xA0\x80", "U+0800, the first of three"},
        CharactersToBytes{L"\uFFFD", true, "\xEF\xBF\xBD", "U+FFFD"},
        CharactersToBytes{L"\uFFFF", true, "\xEF\xBF\xBF", "U+FFFF, the last of three"},
        CharactersToBytes{L"\U00010000", true, "\xF0\x90\x80\x80", "U+10000, the first of four"},
        CharactersToBytes{L"\U0001F600", true, "\xF0\x9F\x98\x80", "an emoji, four bytes"},
        CharactersToBytes{L"\U0010FFFF", true, "\xF4\x8F\xBF\xBF", "U+10FFFF, the last"},
        CharactersToBytes{std::wstring{escape(0x80)}, true, "\x80", "the first escape"},
        CharactersToBytes{std::wstring{escape(0xFF)}, true, "\xFF", "the last escape"},
        CharactersToBytes{L"\u00FF\u0178", true, "\xC3\xBF\xC5\xB8", "y diaeresis, upper case"},
        CharactersToBytes{std::wstring{escape(0x7F)}, false, "", "a surrogate below them"},
        CharactersToBytes{std::wstring{static_cast<wchar_t>(0xD800)}, false, "", "high surrogate"},
        CharactersToBytes{std::wstring{static_cast<wchar_t>(0x110000)}, false, "",
                          "above U+10FFFF"}));

// Hands bytes over a character at a time, as the editor's reader does, with the bytes after
// an escaped one looked at again, and turns the characters back into bytes.
std::string bridged_there_and_back(std::string_view typed) {
  std::wstring characters;
  while (!typed.empty()) {
    EditorCharacter made{0, 0};
    // Offers one byte more each turn until a character is made. The last argument is true only
    // when the prefix is all that is left, and a length above 0 must come by then, or the loop
    // would not end. For F0 9F 98 37, three turns ask for more and the fourth, seeing 37, escapes
    // F0 with length 1.
    for (std::size_t count = 1; made.length == 0; ++count) {
      made = editor_character(typed.substr(0, count), true, count == typed.size());
    }
    characters += made.character;
    typed.remove_prefix(made.length);
  }
  std::string bytes;
  // EXPECT and not ASSERT, because ASSERT returns without a value and this function returns a
  // string.
  EXPECT_TRUE(append_typed_bytes(characters, bytes));
  return bytes;
}

class CharacterBridge : public UnderUtf8Locale, public testing::WithParamInterface<std::string> {};

TEST_P(CharacterBridge, GivesBackEveryByteTyped) {
  EXPECT_EQ(bridged_there_and_back(GetParam()), GetParam());
}

// Literals are split where a digit follows a hex escape, which would otherwise take the digit in
// as part of its number. The last input sets F4 8F BF BF, which is U+10FFFF, before F4 90 80 80,
// which lies above it and must come back through escapes.
INSTANTIATE_TEST_SUITE_P(Typing, CharacterBridge,
                         testing::Values(std::string("14\n"),
                                         std::string("\xF0\x9F\x98\x80"
                                                     "2\xE4\xB8\xAD"),
                                         std::string("1\xFF"
                                                     "4\xC3"),
                                         std::string("\xF0\x9F\x98"
                                                     "7"),
                                         std::string("\xE2\x80\x8B\xCC\x81\xC2\x85\xED\xA0\x80"),
                                         std::string("\xC3\xA9\xF4\x8F\xBF\xBF\xF4\x90\x80\x80")));

}  // namespace

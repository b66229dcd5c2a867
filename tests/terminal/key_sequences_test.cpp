/*
 * Feeds keys that begin with an Esc to scan_key_byte and checks which step ends the scan and after
 * how many bytes. The helper scan carries one KeySequenceScan from byte to byte and stops at the
 * first step other than incomplete. The same helper then checks the sequences in
 * added_key_bindings, and the last test asks has_key_binding about whole sequences, beginnings of
 * them and keys passed in by the caller.
 */
#include "key_sequences.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "case_name.hpp"

namespace {

struct ScanResult {
  KeySequenceStep step;
  // How many bytes, the Esc included, were taken when the step came.
  std::size_t taken;
};

// Scans bytes, which begin with an Esc, to the first step that is not incomplete.
ScanResult scan(const std::string& bytes) {
  // The zeroed state stands for an Esc just read, which is why the loop starts at index 1 and the
  // Esc itself is not passed on.
  KeySequenceScan state{};
  for (std::size_t i = 1; i < bytes.size(); ++i) {
    // Plain char may be signed, and 0xC3 would then arrive as a negative number without the cast.
    const KeySequenceStep step = scan_key_byte(state, static_cast<unsigned char>(bytes[i]));
    if (step != KeySequenceStep::incomplete) {
      return {step, i + 1};
    }
  }
  // The bytes ran out first. For a lone Esc the loop does not run at all, and taken is 1.
  return {KeySequenceStep::incomplete, bytes.size()};
}

struct ScanCase {
  std::string bytes;
  KeySequenceStep step;
  // Counts the byte that decided the step too, even where it is no part of the key: Esc b is a
  // lone escape with 2 taken.
  std::size_t taken;
  const char* why;
};

void PrintTo(const ScanCase& c, std::ostream* os) {
  *os << case_name(c.why);
}

class ScanKeyByte : public testing::TestWithParam<ScanCase> {};

TEST_P(ScanKeyByte, FindsWhereTheKeyEnds) {
  const ScanResult result = scan(GetParam().bytes);
  EXPECT_EQ(result.step, GetParam().step) << GetParam().why;
  EXPECT_EQ(result.taken, GetParam().taken) << GetParam().why;
}

using Step = KeySequenceStep;

// In Esc [ 1 ; 5 C the scan stays incomplete for five bytes, and C makes it whole at 6. In Esc [ 2
// $ the $ ends the key at 4, whereas the space in Esc [ 1 q does not. The b is written \x62
// because a plain b after \x1b would be read as one more hex digit.
INSTANTIATE_TEST_SUITE_P(
    Sequences, ScanKeyByte,
    testing::Values(
        ScanCase{"\x1b[Ax", Step::whole, 3, "Up, then a key"},
        ScanCase{"\x1bOH", Step::whole, 3, "Home in application mode"},
        ScanCase{"\x1b[1;5C", Step::whole, 6, "Ctrl-Right, with parameters"},
        ScanCase{"\x1b[15~", Step::whole, 5, "F5"},
        ScanCase{"\x1b[[A4", Step::whole, 4, "the Linux console's F1"},
        ScanCase{"\x1b\x1b[D", Step::whole, 4, "Alt-Left as an Esc before Left"},
        ScanCase{"\x1b\x1bOP", Step::whole, 4, "Alt-F1 as an Esc before F1"},
        ScanCase{"\x1bO2P", Step::whole, 4, "Shift-F1 as SS3 with a parameter"},
        ScanCase{"\x1b[2$1", Step::whole, 4, "rxvt's Shift-Insert ends with a $"},
        ScanCase{"\x1b[1 q", Step::whole, 5, "an intermediate byte before the final"},
        ScanCase{"\x1b[[[", Step::whole, 4, "any final byte after Esc [ ["},
        ScanCase{"\x1b\x62", Step::lone_escape, 2, "Esc b, a meta binding"},
        ScanCase{"\x1b\x7f", Step::lone_escape, 2, "Esc Backspace"},
        ScanCase{"\x1b\xC3\xA9", Step::lone_escape, 2, "Esc before a character outside ASCII"},
        ScanCase{"\x1b\x1b\x62", Step::lone_escape, 3, "Esc Esc b: the first Esc alone"},
        ScanCase{"\x1b\x1b\x1b", Step::lone_escape, 3, "three Escs: the first alone"},
        ScanCase{"\x1b[1\x03", Step::broken, 4, "a control character cuts a sequence"},
        ScanCase{"\x1b[1\x7f", Step::broken, 4, "DEL cuts a sequence"},
        ScanCase{"\x1b[\xC3", Step::broken, 3, "a byte outside ASCII cuts a sequence"},
        ScanCase{"\x1b[[1", Step::broken, 4, "Esc [ [ takes a final byte only"},
        ScanCase{"\x1b[ 1", Step::broken, 4, "no parameter after an intermediate"},
        ScanCase{"\x1bO\x1b", Step::broken, 3, "an Esc after SS3"},
        ScanCase{"\x1b[1;5", Step::incomplete, 5, "a sequence not yet whole"},
        ScanCase{"\x1b", Step::incomplete, 1, "a lone Esc, the next key not yet come"}));

TEST(AddedKeyBindings, EachIsAWholeSequenceOfItsOwn) {
  // An empty table would pass the loop below without checking anything.
  ASSERT_FALSE(added_key_bindings().empty());
  for (const KeyBinding& binding : added_key_bindings()) {
    const std::string sequence = binding.sequence;
    // The message leaves out the Esc, so that a terminal showing the failure does not act on the
    // sequence.
    EXPECT_EQ(scan(sequence).step, KeySequenceStep::whole) << sequence.substr(1);
    // A sequence with bytes after its first whole key would stop the scan early and fail here.
    EXPECT_EQ(scan(sequence).taken, sequence.size()) << sequence.substr(1);
  }
}

TEST(HasKeyBinding, TakesTheBoundSequencesWholeAndNoOthers) {
  const std::vector<std::string> none;
  // Esc [ 2 ~ is unbound with an empty list and bound with this one, so the second argument alone
  // decides it.
  const std::vector<std::string> terminal_keys = {"\x1b[2~", "\x1b[1;2A"};
  for (const char* bound : {"\x1b[A", "\x1bOD", "\x1b[H", "\x1bOF", "\x1b[1~", "\x1b[7~", "\x1b[4~",
                            "\x1b[8~", "\x1b[3~", "\x1b[1;5C", "\x1b[1;5D"}) {
    EXPECT_TRUE(has_key_binding(bound, none)) << bound + 1;
  }
  // The last three are beginnings of bound sequences and must not match. For the lone Esc, unbound
  // + 1 is an empty string, still valid to print.
  for (const char* unbound : {"\x1b[5~", "\x1b[6~", "\x1b[2~", "\x1b[15~", "\x1bOP", "\x1b[[A",
                              "\x1b[1;5A", "\x1b\x1b[D", "\x1b[1", "\x1b[", "\x1b"}) {
    EXPECT_FALSE(has_key_binding(unbound, none)) << unbound + 1;
  }
  EXPECT_TRUE(has_key_binding("\x1b[2~", terminal_keys));
  EXPECT_TRUE(has_key_binding("\x1b[1;2A", terminal_keys));
  EXPECT_FALSE(has_key_binding("\x1b[1;2", terminal_keys));
}

}  // namespace

#include "key_sequences.hpp"

#include <algorithm>
#include <array>

namespace {

bool is_parameter_byte(unsigned char byte) {
  return byte >= 0x30 && byte <= 0x3F;
}

bool is_intermediate_byte(unsigned char byte) {
  return byte >= 0x20 && byte <= 0x2F;
}

bool is_final_byte(unsigned char byte) {
  return byte >= 0x40 && byte <= 0x7E;
}

// The bytes of a sequence after its introducer, Esc [ or Esc O: parameters, then
// intermediates, then the final byte.
KeySequenceStep scan_body(KeySequenceScan& scan, unsigned char byte) {
  if (is_final_byte(byte)) {
    return KeySequenceStep::whole;
  }
  if (is_parameter_byte(byte) && scan.state == KeySequenceScan::parameters) {
    return KeySequenceStep::incomplete;
  }
  // rxvt ends its shifted editing keys with a $ (Esc [ 2 $ for Shift-Insert), which ECMA-48
  // counts as an intermediate: from a keyboard, none comes but there, so it ends the key.
  if (byte == '$') {
    return KeySequenceStep::whole;
  }
  if (is_intermediate_byte(byte)) {
    scan.state = KeySequenceScan::intermediates;
    return KeySequenceStep::incomplete;
  }
  return KeySequenceStep::broken;
}

// Esc [ A and Esc O A for Up, as libedit binds them for every terminal.
constexpr std::array<const char*, 12> libedit_fixed_sequences = {
    "\x1b[A", "\x1b[B", "\x1b[C", "\x1b[D", "\x1b[H", "\x1b[F",
    "\x1bOA", "\x1bOB", "\x1bOC", "\x1bOD", "\x1bOH", "\x1bOF"};

constexpr std::array<KeyBinding, 7> added_bindings = {{
    {"\x1b[1~", "ed-move-to-beg"},
    {"\x1b[7~", "ed-move-to-beg"},
    {"\x1b[4~", "ed-move-to-end"},
    {"\x1b[8~", "ed-move-to-end"},
    {"\x1b[3~", "ed-delete-next-char"},
    {"\x1b[1;5D", "ed-prev-word"},
    {"\x1b[1;5C", "em-next-word"},
}};

}  // namespace

KeySequenceStep scan_key_byte(KeySequenceScan& scan, unsigned char byte) {
  switch (scan.state) {
    case KeySequenceScan::after_escape:
    case KeySequenceScan::after_two_escapes:
      if (byte == '[') {
        scan.state = KeySequenceScan::introduced;
        return KeySequenceStep::incomplete;
      }
      if (byte == 'O') {
        scan.state = KeySequenceScan::parameters;
        return KeySequenceStep::incomplete;
      }
      // Esc Esc [ D is Alt-Left in some terminals; Esc Esc b is two keys.
      if (byte == escape_byte && scan.state == KeySequenceScan::after_escape) {
        scan.state = KeySequenceScan::after_two_escapes;
        return KeySequenceStep::incomplete;
      }
      return KeySequenceStep::lone_escape;
    case KeySequenceScan::introduced:
      // The Linux console's F1 to F5: Esc [ [ A to Esc [ [ E.
      if (byte == '[') {
        scan.state = KeySequenceScan::last_byte;
        return KeySequenceStep::incomplete;
      }
      scan.state = KeySequenceScan::parameters;
      return scan_body(scan, byte);
    case KeySequenceScan::parameters:
    case KeySequenceScan::intermediates:
      return scan_body(scan, byte);
    case KeySequenceScan::last_byte:
      return is_final_byte(byte) ? KeySequenceStep::whole : KeySequenceStep::broken;
  }
  return KeySequenceStep::broken;
}

std::span<const KeyBinding> added_key_bindings() {
  return added_bindings;
}

bool has_key_binding(std::string_view sequence, std::span<const std::string> terminal_keys) {
  const auto same = [sequence](std::string_view bound) { return bound == sequence; };
  return std::any_of(libedit_fixed_sequences.begin(), libedit_fixed_sequences.end(), same) ||
         std::any_of(added_bindings.begin(), added_bindings.end(),
                     [&](const KeyBinding& binding) { return same(binding.sequence); }) ||
         std::any_of(terminal_keys.begin(), terminal_keys.end(), same);
}

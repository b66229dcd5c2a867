// The keys a terminal sends as several bytes: the control sequences of the cursor, editing
// and function keys, recognised whole, so that a key the editor has no binding for can be
// dropped whole rather than leave the tail of its sequence on the line.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

constexpr unsigned char escape_byte = 0x1B;

// Where the bytes read since an Esc stand. Start with a value-initialised scan, at the Esc.
struct KeySequenceScan {
  enum State { after_escape, after_two_escapes, introduced, parameters, intermediates, last_byte };
  State state = after_escape;
};

enum class KeySequenceStep {
  // The bytes so far begin a control sequence: read on.
  incomplete,
  // This byte ends a whole control sequence (ECMA-48 CSI or SS3, an Esc before one for a key
  // held with Alt, or the Linux console's function keys, Esc [ [ and a letter).
  whole,
  // No control sequence takes this byte: the bytes before it are a sequence cut short, and
  // this byte is a key of its own.
  broken,
  // The first Esc stands alone, a key of its own or the lead of a meta binding such as
  // Esc b: the bytes after it are keys of their own.
  lone_escape,
};

// Takes the next byte after the Esc that began the scan, and those taken before.
KeySequenceStep scan_key_byte(KeySequenceScan& scan, unsigned char byte);

// A control sequence bound to a function of the editor, beyond those libedit binds itself.
struct KeyBinding {
  const char* sequence;
  const char* function;
};

// The encodings of Home, End, Delete and Ctrl-Left and Ctrl-Right that terminals send,
// whatever their terminfo entries say, as bash's editor takes them.
std::span<const KeyBinding> added_key_bindings();

// Whether the editor acts on the whole control sequence: one of the added bindings, one that
// libedit binds for every terminal (the arrows, Esc [ H and F, Esc O H and F), or one of
// terminal_keys, the terminal's own keys as its terminfo entry gives them.
bool has_key_binding(std::string_view sequence, std::span<const std::string> terminal_keys);

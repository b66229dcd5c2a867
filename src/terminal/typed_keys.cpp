#include "typed_keys.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "character_bridge.hpp"
#include "key_sequences.hpp"
#include "typing_signals.hpp"

namespace {

// Whether the C library's character type is UTF-8, so that the editor can be handed
// characters rather than bytes.
bool utf8_characters = false;

// The terminal's own keys, as its terminfo entry gives them, which libedit binds (the
// arrows, Home, End and Delete).
std::vector<std::string> terminal_keys;

// Bytes read from the terminal and not yet handed to the editor, the next first: those after
// the first of a sequence that turned out to be no character the editor is handed, each to
// be looked at again, and the rest of a key whose Esc the editor was just handed.
std::string unread_bytes;

void unread(std::string_view bytes) {
  unread_bytes.insert(0, bytes);
}

int read_error = 0;

int next_byte(unsigned char& byte) {
  if (unread_bytes.empty()) {
    const int got = read_typed_byte(byte);
    if (got < 0) {
      read_error = errno;
    }
    return got;
  }
  byte = static_cast<unsigned char>(unread_bytes.front());
  unread_bytes.erase(0, 1);
  return 1;
}

enum class EscapeKey { handed, dropped, ended };

// Reads on, after an Esc, to the end of the key it begins. The Esc of a control sequence the
// editor has a binding for is handed to it, and the rest of the sequence read next; any
// other control sequence is dropped whole (the tail of one would insert characters no one
// typed), and so is one cut short by a byte no sequence takes, or by the end of input
// (got then tells which). An Esc before any other key goes as itself, for the meta
// bindings such as Esc b.
EscapeKey read_escape_key(int& got) {
  std::string sequence(1, static_cast<char>(escape_byte));
  KeySequenceScan scan{};
  for (;;) {
    unsigned char byte = 0;
    got = next_byte(byte);
    if (got <= 0) {
      return EscapeKey::ended;
    }
    switch (scan_key_byte(scan, byte)) {
      case KeySequenceStep::incomplete:
        sequence += static_cast<char>(byte);
        break;
      case KeySequenceStep::whole:
        sequence += static_cast<char>(byte);
        if (!has_key_binding(sequence, terminal_keys)) {
          return EscapeKey::dropped;
        }
        unread(std::string_view(sequence).substr(1));
        return EscapeKey::handed;
      case KeySequenceStep::broken:
        unread(std::string(1, static_cast<char>(byte)));
        return EscapeKey::dropped;
      case KeySequenceStep::lone_escape:
        unread(std::string_view(sequence).substr(1));
        unread_bytes.insert(sequence.size() - 1, 1, static_cast<char>(byte));
        return EscapeKey::handed;
    }
  }
}

}  // namespace

void set_up_typed_keys(bool utf8, std::vector<std::string> keys) {
  utf8_characters = utf8;
  terminal_keys = std::move(keys);
}

void begin_typed_line() {
  read_error = 0;
}

int read_typed_character(wchar_t& character) {
  std::string bytes;
  for (;;) {
    unsigned char byte = 0;
    int got = next_byte(byte);
    if (got > 0 && byte == escape_byte && bytes.empty()) {
      const EscapeKey key = read_escape_key(got);
      if (key == EscapeKey::dropped) {
        continue;
      }
      if (key == EscapeKey::handed) {
        character = static_cast<wchar_t>(escape_byte);
        return 1;
      }
    }
    if (got <= 0 && bytes.empty()) {
      return got;
    }
    if (got > 0) {
      bytes += static_cast<char>(byte);
    }
    // The end of input or a failure cuts a character short: its bytes go as bytes.
    const EditorCharacter made = editor_character(bytes, utf8_characters, got <= 0);
    if (made.length != 0) {
      unread(std::string_view(bytes).substr(made.length));
      character = made.character;
      return 1;
    }
  }
}

int typed_read_error() {
  return read_error;
}

bool typed_key_waiting() {
  pollfd ready{STDIN_FILENO, POLLIN, 0};
  return !unread_bytes.empty() || ::poll(&ready, 1, 0) > 0;
}

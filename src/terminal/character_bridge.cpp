/*
 * Converts both ways between typed bytes and wide characters: one function takes a single
 * character off the front of the bytes, the other turns a line back. Both use the same byte_escape
 * offset, so an escaped byte returns unchanged. No state is kept between calls; the returned
 * length tells how far to advance.
 */
#include "character_bridge.hpp"

#include <array>
#include <cstddef>
#include <cwchar>
#include <string>
#include <string_view>

#include "utf8_text.hpp"

namespace {

wchar_t decode_utf8(std::string_view bytes, int length) {
  static constexpr std::array<unsigned, 5> lead_bits = {0, 0x7F, 0x1F, 0x0F, 0x07};
  const auto byte = [&bytes](int index) {
    return static_cast<unsigned>(
        static_cast<unsigned char>(bytes[static_cast<std::size_t>(index)]));
  };
  // For E2 82 AC the lead byte leaves 0x2, and six bits from each later byte make 0x82, then
  // 0x20AC.
  unsigned code = byte(0) & lead_bits[static_cast<std::size_t>(length)];
  for (int i = 1; i < length; ++i) {
    code = (code << 6U) | (byte(i) & 0x3FU);
  }
  return static_cast<wchar_t>(code);
}

// Takes codes from 0x80 up, as ASCII is appended by the caller. U+00E9 becomes C3 A9.
void append_utf8(unsigned code, std::string& line) {
  const auto byte = [](unsigned bits) { return static_cast<char>(bits); };
  if (code < 0x800) {
    line += byte(0xC0 | (code >> 6U));
  } else if (code < 0x10000) {
    line += byte(0xE0 | (code >> 12U));
    line += byte(0x80 | ((code >> 6U) & 0x3FU));
  } else {
    line += byte(0xF0 | (code >> 18U));
    line += byte(0x80 | ((code >> 12U) & 0x3FU));
    line += byte(0x80 | ((code >> 6U) & 0x3FU));
  }
  line += byte(0x80 | (code & 0x3FU));
}

}  // namespace

EditorCharacter editor_character(std::string_view bytes, bool utf8, bool input_ended) {
  const auto first = static_cast<unsigned char>(bytes.front());
  const int length = utf8 ? utf8_character_length(bytes) : (first < 0x80 ? 1 : -1);
  if (length == 0 && !input_ended) {
    return {0, 0};
  }
  if (length > 0) {
    const wchar_t decoded = decode_utf8(bytes, length);
    // ASCII passes before the width is asked, since wcwidth gives -1 for control characters, which
    // would turn control keys into escapes.
    if (decoded < 0x80 || ::wcwidth(decoded) > 0) {
      return {decoded, static_cast<std::size_t>(length)};
    }
  }
  // No character the editor may be handed begins with these bytes: the first goes as
  // itself, the others are looked at again.
  return {static_cast<wchar_t>(byte_escape + first), 1};
}

bool append_typed_bytes(std::wstring_view characters, std::string& bytes) {
  for (const wchar_t character : characters) {
    // wchar_t is signed on x86-64 and unsigned on aarch64; wint_t is unsigned on both.
    const std::wint_t code = std::char_traits<wchar_t>::to_int_type(character);
    if (code < 0x80) {
      bytes += static_cast<char>(code);
    } else if (code >= byte_escape + 0x80U && code <= byte_escape + 0xFFU) {
      // These codes are surrogates, which the next branch refuses, so they are handled first:
      // 0xDCFF gives back 0xFF.
      bytes += static_cast<char>(static_cast<unsigned char>(code - byte_escape));
    } else if (code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF)) {
      append_utf8(code, bytes);
    } else {
      // Bytes of the characters before this one stay appended.
      return false;
    }
  }
  return true;
}

#include "utf8_text.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace {

constexpr std::uint64_t high_bits = 0x8080808080808080U;

// Length of the ASCII run at the start of bytes, eight bytes at a time: channel lines are
// almost always pure ASCII.
std::size_t ascii_prefix_length(const unsigned char* bytes, std::size_t size) {
  std::size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, bytes + i, sizeof word);
    if ((word & high_bits) != 0) {
      break;
    }
  }
  while (i < size && bytes[i] < 0x80) {
    ++i;
  }
  return i;
}

bool is_ascii_white_space(unsigned char c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20;
}

// The White_Space characters beyond ASCII, in UTF-8.
constexpr std::string_view multibyte_white_space[] = {
    "\u0085", "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003",
    "\u2004", "\u2005", "\u2006", "\u2007", "\u2008", "\u2009", "\u200A",
    "\u2028", "\u2029", "\u202F", "\u205F", "\u3000"};

// Length of the White_Space character at the start or at the end of text, or 0. In valid
// UTF-8 a lead byte is never a continuation byte, so a matching suffix is a whole character.
std::size_t white_space_length(std::string_view text, bool at_end) {
  if (text.empty()) {
    return 0;
  }
  const auto edge = static_cast<unsigned char>(at_end ? text.back() : text.front());
  if (edge < 0x80) {
    return is_ascii_white_space(edge) ? 1 : 0;
  }
  for (const std::string_view space : multibyte_white_space) {
    if (at_end ? text.ends_with(space) : text.starts_with(space)) {
      return space.size();
    }
  }
  return 0;
}

}  // namespace

int utf8_character_length(std::string_view bytes) {
  if (bytes.empty()) {
    return 0;
  }
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  const unsigned lead = data[0];
  if (lead < 0x80) {
    return 1;
  }
  // The ranges of the second byte rule out overlong forms (E0, F0), surrogates (ED) and
  // code points above U+10FFFF (F4).
  std::size_t length = 0;
  unsigned second_low = 0x80;
  unsigned second_high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead == 0xE0) {
    length = 3;
    second_low = 0xA0;
  } else if (lead == 0xED) {
    length = 3;
    second_high = 0x9F;
  } else if (lead >= 0xE1 && lead <= 0xEF) {
    length = 3;
  } else if (lead == 0xF0) {
    length = 4;
    second_low = 0x90;
  } else if (lead == 0xF4) {
    length = 4;
    second_high = 0x8F;
  } else if (lead >= 0xF1 && lead <= 0xF3) {
    length = 4;
  } else {
    return -1;
  }
  const std::size_t present = std::min(bytes.size(), length);
  for (std::size_t i = 1; i < present; ++i) {
    const unsigned low = i == 1 ? second_low : 0x80;
    const unsigned high = i == 1 ? second_high : 0xBF;
    if (data[i] < low || data[i] > high) {
      return -1;
    }
  }
  return bytes.size() < length ? 0 : static_cast<int>(length);
}

bool is_valid_utf8(std::string_view bytes) {
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t size = bytes.size();
  std::size_t i = 0;
  while (i < size) {
    i += ascii_prefix_length(data + i, size - i);
    if (i == size) {
      break;
    }
    const int length = utf8_character_length(bytes.substr(i));
    if (length <= 0) {
      return false;
    }
    i += static_cast<std::size_t>(length);
  }
  return true;
}

std::string_view trim_white_space(std::string_view text) {
  while (const std::size_t length = white_space_length(text, false)) {
    text.remove_prefix(length);
  }
  while (const std::size_t length = white_space_length(text, true)) {
    text.remove_suffix(length);
  }
  return text;
}

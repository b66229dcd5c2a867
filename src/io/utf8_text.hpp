// Checks and trimming of UTF-8 text.
#pragma once

#include <string_view>

// True when bytes are well-formed UTF-8: no overlong forms, no surrogates, nothing above
// U+10FFFF and no sequence cut short.
bool is_valid_utf8(std::string_view bytes);

// The length of the character that bytes begin with: 1 for ASCII, 2 to 4 for a well-formed
// multibyte sequence. 0 while bytes are a proper beginning of one, so that a reader taking
// a byte at a time knows to read on; -1 when no well-formed character begins so.
int utf8_character_length(std::string_view bytes);

// Removes the leading and trailing characters that have the Unicode White_Space property.
// text must be valid UTF-8.
std::string_view trim_white_space(std::string_view text);

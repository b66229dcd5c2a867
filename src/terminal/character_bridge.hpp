// Between the bytes typed and the characters of the line editor.
//
// libedit would read characters through the C library's multibyte conversion, which drops
// every byte that is not a character of the locale: "1\xFF" "4" would read as 14. So the
// editor is handed what the program reads itself. Each well-formed UTF-8 character goes
// to it as that character, so that it echoes as itself and the editing keys move over it
// whole. Any other byte goes as one of the lone surrogates U+DC80 to U+DCFF, which the
// editor shows as an escape and no key is bound to. So do the bytes of a character that
// takes no column of the screen: a control character of the Latin-1 range (U+0080 to
// U+009F), which libedit would take for a command, and a character of zero width (U+200B,
// a combining accent), which it would draw over. Everything on the line thus shows. The
// line then turns back into the bytes its characters stand for, and reaches the UTF-8
// check and the number reader as from a pipe.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The byte b goes to the editor as the character byte_escape + b.
inline constexpr wchar_t byte_escape = 0xDC00;

// A character for the editor, and how many of the bytes it stands for.
struct EditorCharacter {
  wchar_t character;
  // 0 when the bytes are a proper beginning of a character: read on.
  std::size_t length;
};

// The character the editor is handed for the bytes typed, which begin with it: a
// well-formed UTF-8 character that takes a column of the screen (in the C library's
// character type, which must be UTF-8 when utf8 is true; with utf8 false only ASCII is
// a character), or else the first byte as its escape. input_ended: no byte follows these,
// so a character cut short goes as escapes. bytes is not empty.
EditorCharacter editor_character(std::string_view bytes, bool utf8, bool input_ended);

// Appends the bytes a line of the editor stands for: UTF-8 for each character, the byte
// itself for each escape. False for a character that no bytes were read as (a surrogate
// other than the escapes, a code above U+10FFFF), which the editor does not make up.
bool append_typed_bytes(std::wstring_view characters, std::string& bytes);

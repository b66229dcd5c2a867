// Keys in: what is typed at the terminal, a whole key at a time, as the characters the line
// editor is handed.
#pragma once

#include <string>
#include <vector>

// Sets up the reading of keys for the editor: whether the C library's character type is
// UTF-8, and the terminal's own keys as its terminfo entry gives them, which the editor
// binds.
void set_up_typed_keys(bool utf8, std::vector<std::string> terminal_keys);

// Begins a line: no read of it has failed yet.
void begin_typed_line();

// Reads the next character typed, for the editor (el_rfunc_t): 1, 0 at the end of input, or
// -1 when the read failed, whose error number typed_read_error gives. A control sequence
// the editor has a binding for is handed to it a character at a time, from its Esc; any
// other is dropped whole. Only between take_typing_signals and give_back_typing_signals.
int read_typed_character(wchar_t& character);

// The error number of the last failed read of the terminal in this line, 0 if none: libedit
// may leave errno to what it did after.
int typed_read_error();

// Whether bytes typed wait to be handed to the editor; it does not wait for them.
bool typed_key_waiting();

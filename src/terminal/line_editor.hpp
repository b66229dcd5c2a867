// Lines typed at a terminal: editing and recall through GNU Readline, loaded only when
// needed.
#pragma once

#include <string>
#include <string_view>

// Loads Readline and sets it up to read the terminal of standard input and to draw on it,
// whatever standard output is: the user's inputrc (read when the first line is typed) over
// the program's defaults (emacs keys, Home, End and Delete as terminals send them, other
// escape sequences dropped whole, no bracketed paste), UTF-8 characters and a history in
// memory only. False, with nothing loaded, when the library, one of its entry points or a
// way to draw on the terminal is missing. Once it succeeds, the C library's character type
// stays UTF-8 (C.UTF-8, or the environment's locale if UTF-8), where such a locale is
// installed; numbers are read and written the same in every locale.
bool open_line_editor();

// Whether the editor draws on standard output: the terminal is standard output too, so the
// question that a line answers is the editor's to draw, above the line.
bool line_editor_draws_on_standard_output();

// Appends the next line typed, with its line feed; nothing at the end of input (Ctrl-D on an
// empty line, or a terminal that hung up). The editor draws question, unless it is empty, on
// the rows above the line, and again with the line after a suspend, a new window size or
// Ctrl-L. A line feed inside the line (Ctrl-V Enter) ends a line, as in a pipe: what follows
// is the next line, taken without a question. Returns 0 or the error number of a failed
// read. Memory that Readline cannot have ends the process with the fatal report of a line
// that could not be read, the terminal given back first. open_line_editor must have
// succeeded.
int read_edited_line(std::string& line, std::string_view question);

// Lines typed at a terminal: editing and recall through libedit, loaded only when needed.
#pragma once

#include <string>

// Loads libedit and sets up an editor on the terminal of standard input and output, with
// an empty prompt, emacs keys and a history that lives in memory only. False when the
// library or one of its entry points is missing; nothing stays loaded then.
bool open_line_editor();

// Appends the next line typed, with its line feed, byte for byte as typed; nothing at the
// end of input (Ctrl-D on an empty line). Returns 0, or the error number of a failed read.
// open_line_editor must have succeeded.
int read_edited_line(std::string& line);

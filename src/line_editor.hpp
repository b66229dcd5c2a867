// Lines typed at a terminal: editing and recall through libedit, loaded only when needed.
#pragma once

#include <string>

// Loads libedit and sets up an editor that reads the terminal of standard input and echoes
// to that terminal, whatever standard output is, with an empty prompt, emacs keys, UTF-8
// characters and a history that lives in memory only. False when the library, one of its
// entry points or a way to write to the terminal is missing; nothing stays loaded then.
bool open_line_editor();

// Appends the next line typed, with its line feed: the bytes typed, less those the editing
// erased; nothing at the end of input (Ctrl-D on an empty line). A suspend and resume, or a
// change of the window's size, while the line is typed leaves the line as it stands and
// shows it again. Returns 0, or the error number of a failed read. open_line_editor must
// have succeeded.
int read_edited_line(std::string& line);

// Lines typed at a terminal: editing and recall through libedit, loaded only when needed.
#pragma once

#include <string>

// Loads libedit and sets up an editor that reads the terminal of standard input and echoes
// to that terminal, whatever standard output is, with an empty prompt, emacs keys (Home,
// End, Delete, Ctrl-Left and Ctrl-Right too in each encoding terminals send them; any other
// key's escape sequence is dropped whole), UTF-8 characters and a history that lives in
// memory only. False when the library, one of its entry points or a way to write to the
// terminal is missing; nothing stays loaded then. False too when the editor itself cannot
// be made, for want of memory: what was made for it stays then, unused (the library, the
// streams on the terminal, and the terminal opened anew for the echo if it was). Once the
// library and the terminal are had, the C library's character type stays UTF-8 (C.UTF-8,
// or the environment's locale if that is UTF-8) for the rest of the process, where such a
// locale is installed; numbers are read and written the same in every locale.
bool open_line_editor();

// Appends the next line typed, with its line feed; nothing at the end of input (Ctrl-D on
// an empty line). The line is the bytes the editor's characters stand for: those typed,
// less those the editing erased, and the UTF-8 of any character an editing key made (Esc-u
// upper-cases ÿ into Ÿ, which no typed bytes were). A suspend and resume, or a change of
// the window's size, while the line is typed leaves the line as it stands and shows it
// again. Returns 0, the error number of a failed read, or EILSEQ when the editor's line
// holds a character that no bytes stand for. open_line_editor must have succeeded.
int read_edited_line(std::string& line);

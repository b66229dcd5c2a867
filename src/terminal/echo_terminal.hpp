// Where the line editor echoes what is typed.
#pragma once

// The terminal of standard input, for the editor's echo. Standard output when it is that
// terminal. Otherwise (`tvchan | tee log`) standard output carries the program's lines
// alone, and the echo goes to standard input itself where it is open for writing too, as
// a shell opens a terminal, or else to the terminal opened anew by its name, if that is
// the same terminal. -1 when there is none.
int open_echo_terminal();

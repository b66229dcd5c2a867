// The terminal held in the editor's modes from one line to the next, and given back however
// the process stops or ends.
#pragma once

// Between two lines the terminal stays in the editor's modes. In the driver's line mode,
// keys typed while the program answers a line, such as the rest of a paste, would be
// echoed by the driver in the middle of the answer, and drawn again by the editor behind
// the next question. The editor gives the terminal back itself when the process stops or
// ends while it reads a line. Between two lines the modes it found are put back from here:
// at exit, by the editor's own way (give_back), and on a signal that ends or stops the
// process (or an abort), with the modes noted, which a signal handler can put back.

// Once, before the editor first takes the terminal: from then on, the process's endings put
// the modes back, at exit through give_back.
void see_to_endings(void (*give_back)());

// Notes the terminal's modes as the editor takes the terminal, unless they are noted and
// the terminal is held already.
void note_terminal_modes();

// The editor has given the terminal back itself.
void forget_terminal_modes();

// Whether the terminal is in the driver's line mode, as a shell leaves it, and not in the
// editor's modes.
bool terminal_in_line_mode();

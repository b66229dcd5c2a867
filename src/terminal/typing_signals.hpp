// The job-control signals of a line being typed: an interrupt, a termination or a hang-up,
// a suspend, a resume and a new window size, acted on between two keys.
#pragma once

// What the editor does for them. Each is called between two keys, where the editor's
// line is whole.
struct TypingTerminal {
  // Puts back the terminal modes the editor found when the line began.
  void (*give_back)();
  // Puts the terminal in the editor's modes again.
  void (*take_back)();
  // Draws the line anew for the window's present size.
  void (*show_line_again)();
};

// Takes the signals for the reading of one line, to be acted on through terminal. One that
// was ignored when the line began (the hang-up under nohup, the interrupt of a job started
// without job control) stays ignored.
void take_typing_signals(const TypingTerminal& terminal);

// Gives the signals back once the editor has given the terminal back. One that came after
// the last key takes its own course now: the process ends or stops in the driver's modes.
void give_back_typing_signals();

// Reads one byte of standard input, acting on the signals caught before it comes. Returns
// 1, 0 at the end of input, or -1 with errno. Only between take_typing_signals and
// give_back_typing_signals.
int read_typed_byte(unsigned char& byte);

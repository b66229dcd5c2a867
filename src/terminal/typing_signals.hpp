// The signals of a line being typed: each that would end or stop the process (signal_policy),
// a resume and a new window size, acted on between two keys.
#pragma once

// What the editor does for them (line_editor), called while it waits for a key:
// - before the process stops or ends: the cursor put after the line, and the modes the
//   editor found put back on the terminal;
// - after it goes on, whoever stopped it: the terminal taken into the editor's modes again,
//   and the line drawn anew from the cursor's row, for the window's present size;
// - at a new window size: the line drawn anew.
void leave_terminal();
void come_back_to_terminal();
void fit_new_size();

// Stops the process until its job has the terminal, as a read from the background does: a
// job in the background must not take the terminal, whose modes are then the shell's. Returns
// 0 at once where it has it, or where the terminal is none of its own; EIO where it can never
// have it (SIGTTIN ignored when the program started, or the process group orphaned).
// Meanwhile, within a line too, a signal that ends the process ends it at once.
int wait_until_in_foreground();

// Once, as the editor opens: one handler, from then on, for each signal that ends or stops
// the process, a resume and a new window size. Between lines it gives the terminal back
// (terminal_owner) and takes the default action at once. One that was ignored or handled
// when the program started (the hang-up under nohup) stays so.
void catch_leaving_signals();

// For the reading of one line, the signals are held back but while the editor waits for a
// key, and acted on there; a fault, which cannot wait, is acted on at once. A stop is held
// back even then, left pending, so that a resume sent after it cancels it as it cancels a
// stop by default; one the kernel would discard (an orphaned group) changes nothing, nor does
// a resume that followed no stop, the terminal as the editor left it. Once the line is read
// they are let in again, and one that came after the last key is acted on then.
void take_typing_signals();
void give_back_typing_signals();

// Whether a line is being typed: between those two, but in a wait for the foreground.
bool line_being_typed();

// Reads one byte of standard input, acting on the signals caught before it comes. Returns 1,
// 0 at the end of input, or -1 with errno (EIO where a job continued in the background can
// never have the terminal). Only while a line is being typed.
int read_typed_byte(unsigned char& byte);

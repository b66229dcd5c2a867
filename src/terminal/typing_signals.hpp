// The signals of a line being typed: each that would end or stop the process (signal_policy),
// a resume and a new window size, acted on between two keys.
#pragma once

// What the editor does for them, defined by the editor (line_editor). Each is called while
// the editor waits for a key, where its line is whole, or for the rest of a key's sequence.
// Before the process stops or ends: the cursor put after the line, and the terminal modes
// the editor found when the line began put back.
void leave_terminal();
// After the process goes on, whoever stopped it: the terminal taken into the editor's modes
// again, from what the shell left there, and the line drawn anew on the row where the
// cursor is, for the window's present size.
void come_back_to_terminal();
// The line drawn anew for a new window size.
void fit_new_size();

// Stops the process, as a read of the terminal from the background does, until its job has
// the terminal: a job in the background must not take the terminal, whose modes are then
// the shell's. Returns 0 at once where it has it, or where the terminal is none of its own;
// EIO where such a read fails, as the process can never have it: SIGTTIN was ignored when
// the program started, or the process group is orphaned. Meanwhile, within a line too, a
// signal that ends the process ends it at once, as between lines (`kill %1`, as on `cat`).
int wait_until_in_foreground();

// Once, as the editor opens: one handler, from then on, for each signal that ends or stops
// the process (signal_policy), a resume and a new window size. Between two lines it gives
// the terminal back (terminal_owner) and takes the signal's default action at once; within
// a line, see take_typing_signals. One that was ignored or handled when the program started
// (the hang-up under nohup, the interrupt of a job started without job control) stays so.
void catch_leaving_signals();

// For the reading of one line, the signals are held back but while the editor waits for a
// key (a stop even then, left pending, so that a resume sent after it cancels it as it
// cancels a stop by default), and acted on there through the editor; a fault, which cannot wait, is
// acted on at once as between lines. A stop where the process group is orphaned, whose stop the
// kernel would discard, changes nothing; a resume that followed no stop, with the terminal as the
// editor left it, changes nothing either.
void take_typing_signals();

// Lets the signals in again as between lines, once the line is read. One that came after
// the last key is acted on now, as between lines.
void give_back_typing_signals();

// Reads one byte of standard input, acting on the signals caught before it comes. Returns
// 1, 0 at the end of input, or -1 with errno (EIO where a job continued in the background
// can never have the terminal). Only between take_typing_signals and
// give_back_typing_signals.
int read_typed_byte(unsigned char& byte);

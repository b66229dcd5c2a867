// What the program knows of its terminal, kept here alone: the modes the editor found (the
// shell's) and its own, whether the editor holds the terminal in them, what else the
// editor switched on (bracketed paste, where the user's inputrc asks for it), whether the
// process is in the foreground and whether it can be stopped at all. Every way out gives
// all of it back from here: at exit (the end of the dialogue, the fatal report) on its own,
// and for each signal that ends or stops the process (an abort, as an uncaught exception
// ends it, among them), through give_terminal_back within a line, where the signal is acted
// on between two keys, or give_terminal_back_at_once from the signal's handler between
// lines (typing_signals).
#pragma once

// How the editor puts the terminal in its modes and back (Readline's prep and deprep).
struct EditorModes {
  void (*take)(int meta_flag);
  void (*give_back)();
  // Whether take switches bracketed paste on (ESC [ ? 2004 h), which a handler of a signal
  // must switch off again itself. It is all Readline switches on: where the program draws,
  // Readline reads no terminal description, so an inputrc's enable-keypad writes nothing.
  bool (*pastes_bracketed)();
};

// Once, before the editor first takes the terminal, whose descriptor for writing is
// terminal: from then on the end of the process gives the terminal back.
void own_terminal(int terminal, const EditorModes& modes);

// That descriptor, where the editor draws.
int owned_terminal();

// As each line begins: the terminal taken into the editor's modes, unless the editor holds
// it still, as it left it. After a stop between two lines (given back on the way by a
// handler, or by the shell after a stop from outside, SIGSTOP, which takes no handler), it
// is taken anew from the modes found now.
void take_terminal_for_line(int meta_flag);

// All of it given back: the shell's modes, bracketed paste off.
void give_terminal_back();

// The same from a signal's handler, with only what a handler may do: the noted modes put
// back (tcsetattr) and bracketed paste switched off by a write of its fixed sequence. Not
// from the background, where the shell has the terminal in its own modes.
void give_terminal_back_at_once();

// Whether a stop would be discarded by the kernel, as found when the terminal was last
// taken: for a signal's handler, which cannot look through /proc.
bool stop_is_discarded();

// Whether the terminal is in the editor's modes, as the editor left them: false once it has
// been given back, or once another (the shell, while the process was stopped) changed them.
bool terminal_as_editor_left_it();

// Whether the process group has the terminal. A failed question (no controlling terminal)
// counts as yes: nothing else can have it. Asked again when interrupted.
bool in_foreground();

// Whether a stop signal can stop the process: where the process group is orphaned, the
// kernel discards a stop by SIGTSTP, SIGTTIN or SIGTTOU, and a read from the background
// fails.
bool can_be_stopped();

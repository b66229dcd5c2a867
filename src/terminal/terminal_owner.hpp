// What the program knows of its terminal, kept here alone: the modes the editor found (the
// shell's) and its own, whether the editor holds the terminal in them, bracketed paste
// switched on (where the user's inputrc asks for it), whether the process is in the
// foreground and whether it can be stopped at all. All of it is given back from here: at
// exit on its own, and for each signal that ends or stops the process (typing_signals).
#pragma once

// Once, before the editor first takes the terminal, whose descriptor for writing is
// terminal: from then on the end of the process gives the terminal back.
void own_terminal(int terminal);

// That descriptor, where the editor draws.
int owned_terminal();

// Readline's ways into its modes and back, defined by the editor (line_editor), for the owner
// to decide when. Into them returns whether bracketed paste is switched on, which a signal's
// handler must switch off again itself: all Readline switches on, for where the program
// draws, Readline reads no terminal description (an inputrc's enable-keypad writes nothing).
bool switch_to_editor_modes(int meta_flag);
void switch_to_shell_modes();

// As each line begins: the terminal taken into the editor's modes, unless the editor holds
// it still, as it left it; after a stop, taken anew from the modes found now.
void take_terminal_for_line(int meta_flag);

// All of it given back: the shell's modes, bracketed paste off.
void give_terminal_back();

// The same from a signal's handler, with only what a handler may do (tcsetattr, a write).
// Not from the background, where the shell has the terminal in its own modes.
void give_terminal_back_at_once();

// Whether a stop would be discarded, as found when the terminal was last taken: for a
// signal's handler, which cannot look through /proc.
bool stop_is_discarded();

// Whether the terminal is in the editor's modes as it left them: not once given back, or
// changed by another (the shell, while the process was stopped).
bool terminal_as_editor_left_it();

// Whether the process group has the terminal. A failed question (no controlling terminal)
// counts as yes: nothing else can have it. Asked again when interrupted.
bool in_foreground();

// Whether a stop can stop the process: the kernel discards the stops of an orphaned process
// group, and fails its reads from the background.
bool can_be_stopped();

// The one table of the signals that would take the process away from its terminal: every
// signal whose default action ends the process, ends it with a core dump, or stops it.
// Both the handling within a line (typing_signals) and between lines (terminal_owner) are
// made from it.
#pragma once

#include <signal.h>

#include <cstddef>

// Whether the core is dumped too changes nothing here: either way the process ends.
enum class DefaultAction { end, stop };

// The signals of the table, the real-time ones (SIGRTMIN to SIGRTMAX) included, each once,
// once note_signals_at_start has made it. SIGKILL and SIGSTOP are not among them: no handler
// can stand in front of them.
std::size_t leaving_signal_count();
int leaving_signal(std::size_t index);

DefaultAction default_action_of(int signal);

// A signal the process raises by its own instruction (a bad address, an illegal
// instruction, abort): it cannot wait to be acted on between two keys, for the instruction
// would fault again, or the process end, first.
bool raised_by_the_program(int signal);

// The signals of the table that can be held back: all but those the program raises itself,
// which the kernel would deliver with their default action if they were.
sigset_t signals_that_can_wait();

// Whether signal was ignored, or had a handler, when the program started: it stays so.
// Noted in its row, as the table is made, once, by note_signals_at_start, before any handler
// of the program's own and before any other use of the table.
void note_signals_at_start();
bool left_as_found(int signal);

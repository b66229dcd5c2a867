// The one table of the signals that would take the process away from its terminal: every
// signal whose default action ends the process (with a core dump or not) or stops it.
#pragma once

#include <signal.h>

#include <cstddef>

// Whether the core is dumped too changes nothing here: either way the process ends.
enum class DefaultAction { end, stop };

// The signals of the table, the real-time ones included, once note_signals_at_start has made
// it. Not SIGKILL and SIGSTOP, which no handler can stand in front of.
std::size_t leaving_signal_count();
int leaving_signal(std::size_t index);

DefaultAction default_action_of(int signal);

// A signal the process raises by its own instruction (a bad address, abort): it cannot wait
// for the next key, for the instruction would fault again, or the process end, first.
bool raised_by_the_program(int signal);

// The signals of the table that can be held back: all but those the program raises itself,
// which the kernel would deliver with their default action if they were.
sigset_t signals_that_can_wait();

// Whether signal was ignored, or had a handler, when the program started: it stays so. Noted
// in its row as the table is made, before any handler of the program's own.
void note_signals_at_start();
bool left_as_found(int signal);

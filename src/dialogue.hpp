// The prompt loop: one channel per turn until a channel outside 2 to 36.
#pragma once

// Asks for channels on standard input and answers each on standard output. Returns 0 after
// the exit line; a line that cannot be read or is not a number, and a line that cannot be
// written, end the process through fatal_report instead.
int run_dialogue();

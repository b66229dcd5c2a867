// Lines in: the buffered reader of standard input.
#pragma once

#include <string>

// Appends the next line of standard input to line: the bytes up to and including the
// first line feed, or up to the end of input. Bytes read past the line feed stay buffered
// for the next call. At the end of input nothing is appended; a standard input that is
// not open reads as the end of input.
// Returns 0, or the error number of the failure: EILSEQ when the line is not valid UTF-8,
// ENOMEM when it does not fit in memory, otherwise that of the failed read.
int read_line(std::string& line);

// The detail of a read failure for the fatal report: its kind, its text and, for an
// operating-system error, its number.
std::string describe_read_error(int error);

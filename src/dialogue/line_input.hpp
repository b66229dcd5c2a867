// Lines in: the buffered reader of standard input.
#pragma once

#include <string>
#include <string_view>

// Asks question, then appends the next line of standard input to line: the bytes up to and
// including the first line feed, or up to the end of input. The question is a line of
// standard output, or, where the line editor draws on standard output, the editor's to draw
// above the line typed; an empty question asks nothing. Bytes read past the line feed stay buffered
// for the next call, and those still buffered when the process ends are given back to a standard
// input that can seek, which is then left just after the last line taken, or at the start of a line
// that could not be held. At the end of input nothing is appended; a standard input that is not
// open reads as the end of input.
// Returns 0, or the error number of the failure: EILSEQ when the line is not valid UTF-8,
// ENOMEM when it cannot grow, for want of memory or past the longest string there can be,
// otherwise that of the failed read. On a failure the line is emptied and its memory given
// back, so that the report that follows has what the line held.
int read_line(std::string& line, std::string_view question);

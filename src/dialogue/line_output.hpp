// Lines out: every line of standard output leaves through here.
#pragma once

#include <cstddef>
#include <string_view>

#include "number_text.hpp"

// The fixed texts of a line are the program's own and never longer than this; the line is
// built in a buffer on the stack.
inline constexpr std::size_t line_text_capacity = 128;

// The longest line of a fixed text, a value and a fixed text, with its line feed.
inline constexpr std::size_t line_capacity = 2 * line_text_capacity + value_text_capacity + 1;

// Builds in out, which holds line_capacity bytes, the line write_line writes for before,
// value and after. Returns the end of the line.
char* build_line(std::string_view before, float value, std::string_view after, char* out);

// Writes text and a line feed to standard output in one piece, so that each line reaches
// it whole and without delay whatever standard output is. A failed write ends the process
// with a fatal report.
void write_line(std::string_view text);

// Writes before, value as format_value writes it, after and a line feed, as one line.
void write_line(std::string_view before, float value, std::string_view after);

// Where the line editor draws the characters of a line, from the first column of a window:
// the same count as libedit's, so that a row it drew can be drawn again as it has it.
#pragma once

#include <cstddef>
#include <span>

// The width of a line feed in the widths given to cursor_row_start: it ends a row.
inline constexpr int line_feed_width = -1;

// The index of the first character on the row where the cursor stands, before the character
// at index cursor. widths holds the columns each character of the line takes (each at least
// one, or line_feed_width); columns is the window's width. A character wider than the room
// left on a row starts the next row, and so does the cursor before one.
std::size_t cursor_row_start(std::span<const int> widths, std::size_t cursor, int columns);

#include "line_layout.hpp"

std::size_t cursor_row_start(std::span<const int> widths, std::size_t cursor, int columns) {
  std::size_t row_start = 0;
  int column = 0;
  for (std::size_t i = 0; i < cursor && i < widths.size(); ++i) {
    const int width = widths[i];
    if (width == line_feed_width) {
      column = 0;
      row_start = i + 1;
      continue;
    }
    if (width > 1 && column + width > columns) {
      column = 0;
      row_start = i;
    }
    column += width;
    if (column >= columns) {
      column = 0;
      row_start = i + 1;
    }
  }
  if (cursor < widths.size() && widths[cursor] > 1 && column + widths[cursor] > columns) {
    row_start = cursor;
  }
  return row_start;
}

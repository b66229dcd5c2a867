#include "line_drawing.hpp"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>

#include "descriptor_output.hpp"
#include "line_layout.hpp"

namespace {

// Where a terminal's width cannot be had.
constexpr int default_width = 80;

struct Drawing {
  int terminal = -1;
  // The question is drawn too, from the cursor's row.
  bool from_cursor = true;
  bool put_off = false;
  int width = default_width;
  // Where the line last drawn ended, and the cursor's row, counted from the line's first.
  Place end;
  int cursor_row = 0;
};

Drawing drawing;

// A failed write spoils nothing but the look; the next read of the terminal reports it.
void write_to_terminal(std::string_view bytes, void* /*context*/) {
  static_cast<void>(write_all(drawing.terminal, bytes));
}

int terminal_width() {
  winsize size{};
  if (::ioctl(drawing.terminal, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
    return size.ws_col;
  }
  return default_width;
}

bool key_waits() {
  int waiting = 0;
  return ::ioctl(STDIN_FILENO, FIONREAD, &waiting) == 0 && waiting > 0;
}

void move_rows(TerminalOutput& out, int from, int onto) {
  out.move(onto - from, 'B');
  out.move(from - onto, 'A');
}

// From the line's end to the cursor at point.
void move_to_point(TerminalOutput& out, Place end, Place point) {
  if (point.row > end.row) {
    out.put("\n");
  } else if (point != end) {
    out.put("\r");
    out.move(end.row - point.row, 'A');
    out.move(point.column, 'C');
  }
}

}  // namespace

void begin_drawing(int terminal) {
  drawing = Drawing{};
  drawing.terminal = terminal;
  // A change of size before the first drawing is no change to the line.
  drawing.width = terminal_width();
}

void draw_anew_from_cursor() {
  drawing.from_cursor = true;
  drawing.cursor_row = 0;
  drawing.end = Place{};
}

void draw_line(const LineView& line) {
  TerminalOutput out(write_to_terminal, nullptr);
  drawing.width = terminal_width();
  if (drawing.from_cursor) {
    // Nothing of the line is on the screen yet, and nothing below the cursor.
    draw_text(line.question, {}, 0, drawing.width, out);
  } else {
    out.move(drawing.cursor_row, 'A');
    out.put("\r\x1b[J");
  }
  const DrawnText drawn = draw_text(line.prompt, line.text, line.point, drawing.width, out);
  // At the row's end the cursor stays on the last column, waiting: one step further puts
  // it where the next character goes.
  move_to_point(out, drawn.end, drawn.point);
  drawing.end = drawn.end;
  drawing.cursor_row = drawn.point.row;
  drawing.from_cursor = false;
  drawing.put_off = false;
}

void draw_line_when_no_key_waits(const LineView& line) {
  if (key_waits()) {
    drawing.put_off = true;
    return;
  }
  draw_line(line);
}

bool drawing_put_off() {
  return drawing.put_off;
}

bool width_changed() {
  return terminal_width() != drawing.width;
}

void draw_on_cleared_screen(const LineView& line) {
  static_cast<void>(write_all(drawing.terminal, "\x1b[H\x1b[2J"));
  draw_anew_from_cursor();
  draw_line(line);
}

void move_below_line() {
  TerminalOutput out(write_to_terminal, nullptr);
  const Place end = drawing.end;
  // A last row that is empty (an empty line, or one ending in a line feed) is the row after.
  const int below = end.column == 0 ? end.row : end.row + 1;
  if (drawing.cursor_row < below && below > end.row) {
    out.move(end.row - drawing.cursor_row, 'B');
    // The row after a line on the screen's last row is made by the line feed.
    out.put("\n");
  } else {
    move_rows(out, drawing.cursor_row, below);
    out.put("\r");
  }
  drawing.cursor_row = below;
}

void move_to_line_end() {
  TerminalOutput out(write_to_terminal, nullptr);
  const Place end = drawing.end;
  move_rows(out, drawing.cursor_row, end.row);
  out.put("\r");
  out.move(std::min(end.column, drawing.width - 1), 'C');
  drawing.cursor_row = end.row;
}

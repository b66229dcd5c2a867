#include "line_drawing.hpp"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <limits>
#include <string_view>

#include "descriptor_output.hpp"
#include "line_layout.hpp"
#include "terminal_owner.hpp"

namespace {

// Where a terminal's size cannot be had: as wide as most, and no bound on the rows.
constexpr int default_width = 80;
constexpr int unknown_height = std::numeric_limits<int>::max();
// The most line feeds that scroll a screen off, for a window whose height cannot be had.
constexpr int tallest_scroll = 500;
constexpr std::size_t not_kept = std::string_view::npos;

struct WindowSize {
  int width = default_width;
  int height = unknown_height;
  friend bool operator==(const WindowSize&, const WindowSize&) = default;
};

// Rows are counted from the line's first, as the layout counts them. A line taller than the
// window is shown through rows of its own: those from top on, as many as the window has.
struct Drawing {
  // The question is drawn too, from the cursor's row.
  bool from_cursor = true;
  bool put_off = false;
  WindowSize size;
  // The first row drawn, and how many rows from it show the line, all on the screen.
  int top = 0;
  int shown_rows = 1;
  // Where the rows drawn last end, and the cursor's row.
  Place end;
  int cursor_row = 0;
  // Whether a row of the question or of the line, drawn since the question, ran onto the
  // next, and the most columns one took.
  bool wrapped = false;
  int widest = 0;
  // The rows the question took, and whether it and the line fitted the window at every
  // drawing since.
  int question_rows = 0;
  bool fitted = true;
  // What the last drawing showed, the prompt then the text, where they fit (a drawing asks
  // for no memory), and the point, a byte offset in the text.
  std::array<char, 4096> shown{};
  std::size_t prompt_size = 0;
  std::size_t text_size = not_kept;
  std::size_t point = 0;
};

Drawing drawing;

// A failed write spoils nothing but the look; the next read of the terminal reports it.
void write_to_terminal(std::string_view bytes, void* /*context*/) {
  static_cast<void>(write_all(owned_terminal(), bytes));
}

WindowSize window_size() {
  winsize size{};
  if (::ioctl(owned_terminal(), TIOCGWINSZ, &size) != 0) {
    return WindowSize{};
  }
  return WindowSize{size.ws_col > 0 ? size.ws_col : default_width,
                    size.ws_row > 0 ? size.ws_row : unknown_height};
}

// Whether line is what the last drawing showed with more added at the end, the point at the
// end then and now. A byte that continues a character changes the last one drawn.
bool adds_to_end(const LineView& line) {
  if (drawing.text_size == not_kept || drawing.point != drawing.text_size ||
      line.point != line.text.size() || line.text.size() <= drawing.text_size) {
    return false;
  }
  const std::string_view prompt(drawing.shown.data(), drawing.prompt_size);
  const std::string_view text(drawing.shown.data() + drawing.prompt_size, drawing.text_size);
  return line.prompt == prompt && line.text.starts_with(text) &&
         (static_cast<unsigned char>(line.text[text.size()]) & 0xC0) != 0x80;
}

void keep_shown(const LineView& line) {
  const bool fits = line.prompt.size() + line.text.size() <= drawing.shown.size();
  drawing.prompt_size = fits ? line.prompt.copy(drawing.shown.data(), line.prompt.size()) : 0;
  drawing.text_size =
      fits ? line.text.copy(drawing.shown.data() + drawing.prompt_size, line.text.size())
           : not_kept;
  drawing.point = line.point;
}

bool key_waits() {
  int waiting = 0;
  return ::ioctl(STDIN_FILENO, FIONREAD, &waiting) == 0 && waiting > 0;
}

void move_rows(TerminalOutput& out, int from, int onto) {
  out.move(onto - from, 'B');
  out.move(from - onto, 'A');
}

// From the end of the rows drawn to the cursor at point.
void move_to_point(TerminalOutput& out, Place end, Place point) {
  if (point.row > end.row) {
    out.put("\n");
  } else if (point != end) {
    out.put("\r");
    out.move(end.row - point.row, 'A');
    out.move(point.column, 'C');
  }
}

// From the cursor's row, the first of rows to draw on, to the end of the screen. GNU screen
// saves the whole screen in its scrollback at an erasure to the end from its first row, which
// this may be: so that row is erased on its own, and the rest from the row below, where there
// is one (on the screen's last row, ESC [ B would not move, and ESC [ A would leave the row).
void erase_drawn_rows(TerminalOutput& out, int rows) {
  out.put("\r\x1b[K");
  if (rows > 1) {
    out.put("\x1b[B\x1b[J\x1b[A");
  }
}

// Scrolls what the screen shows off into the scrollback, rather than erase it (some terminals
// keep nothing of an erased screen): line feeds, a row each, from the line's last row (as drawn
// or as a terminal rewrapped it), then up to the row after it, not home, for a terminal meeting
// this at a taller size keeps rows above; rows it left below come up there, and are erased.
void scroll_off_the_top(TerminalOutput& out, WindowSize size, const DrawnText& laid_out) {
  out.move(std::max(drawing.end.row - drawing.cursor_row, laid_out.end.row - laid_out.point.row),
           'B');
  const int rows = std::min(size.height, tallest_scroll);
  for (int row = 0; row < rows; ++row) {
    out.put("\n");
  }
  out.move(rows - 1, 'A');
  erase_drawn_rows(out, rows);
  draw_anew_from_cursor();
}

// The window's size has changed since the line was drawn. A row that ran on is joined to the
// next by a terminal that meets the drawing at a wider size (sizes in a row: going up in place
// would go over the rows above), or has the cursor moved within it in a lower window; one
// wider than the new width is rewrapped or cut; some terminals bring back rows from the
// scrollback in a taller window: then the screen is scrolled off. Else the line is drawn
// again in place (rows drawn since the question count: the terminal may meet the new size
// before the later ones), and the question, which a terminal that cuts rows may have cut.
void follow_new_size(WindowSize size, const DrawnText& laid_out, TerminalOutput& out) {
  const int rows = drawing.question_rows + std::max(drawing.end.row, drawing.cursor_row) + 1;
  // A row as wide as the new width stays whole, the cursor after it on its last column.
  if (drawing.wrapped || (size.width != drawing.size.width && drawing.widest > size.width) ||
      !drawing.fitted || rows > size.height) {
    scroll_off_the_top(out, size, laid_out);
    return;
  }
  // A lower window may take rows off below the cursor.
  if (size.height < drawing.size.height) {
    drawing.shown_rows = std::min(drawing.shown_rows, drawing.cursor_row + 1);
  }
  if (drawing.question_rows > 0) {
    out.move(drawing.cursor_row + drawing.question_rows, 'A');
    erase_drawn_rows(out, rows);
    draw_anew_from_cursor();
  }
}

// The first row to draw of a line taller than the window: the rows shown move as little as
// they must to show the point's.
int first_row_shown(const DrawnText& laid_out, int height) {
  const int rows = std::max(laid_out.end.row, laid_out.point.row) + 1;
  if (rows <= height) {
    return 0;
  }
  const int top = std::clamp(drawing.top, laid_out.point.row - height + 1, laid_out.point.row);
  return std::clamp(top, 0, rows - height);
}

}  // namespace

void begin_drawing() {
  drawing = Drawing{};
  // A change of size before the first drawing is no change to the line.
  drawing.size = window_size();
}

void draw_anew_from_cursor() {
  drawing.from_cursor = true;
  drawing.top = 0;
  drawing.cursor_row = 0;
  drawing.end = Place{};
}

void draw_line(const LineView& line, bool size_signalled) {
  TerminalOutput out(write_to_terminal, nullptr);
  const WindowSize size = window_size();
  const DrawnText laid_out = lay_out_text(line.prompt, line.text, line.point, size.width);
  const bool resized = size != drawing.size || size_signalled;
  if (!drawing.from_cursor && resized) {
    follow_new_size(size, laid_out, out);
  }
  drawing.size = size;
  const int top = first_row_shown(laid_out, size.height);
  const int last = std::min(std::max(laid_out.end.row, laid_out.point.row), top + size.height - 1);
  // Nothing of the line is on the screen yet, nor below the cursor: the question and the
  // line's rows up to the last shown are written, those that do not fit scrolling off.
  const bool from_cursor = drawing.from_cursor;
  // Keys that add to the end of the line, on the rows shown, the cursor not moved on from a
  // full row, are written where it is: no row is gone back up to, which a terminal that met
  // a new size before these bytes (VTE, right after a burst of keys) would take as other
  // rows, and erase.
  const bool appending = !from_cursor && !resized && top == drawing.top &&
                         drawing.end.column < size.width && adds_to_end(line);
  if (from_cursor) {
    const DrawnText question = draw_text(line.question, {}, 0, size.width, out);
    drawing.wrapped = question.wrapped;
    drawing.widest = question.widest;
    drawing.question_rows = question.end.row;
    drawing.fitted = true;
  } else if (!appending) {
    out.move(drawing.cursor_row - drawing.top, 'A');
    erase_drawn_rows(out, drawing.shown_rows);
  }
  const DrawnText drawn =
      draw_text(line.prompt, line.text, line.point, size.width, out,
                ShownRows{from_cursor ? 0 : top, last,
                          appending ? drawing.prompt_size + drawing.text_size : 0});
  // At the row's end the cursor stays on the last column, waiting: one step further puts
  // it where the next character goes.
  move_to_point(out, drawn.shown_end, drawn.point);
  drawing.top = top;
  drawing.shown_rows = last - top + 1;
  drawing.end = drawn.shown_end;
  drawing.cursor_row = drawn.point.row;
  drawing.wrapped = drawing.wrapped || drawn.wrapped;
  drawing.widest = std::max(drawing.widest, drawn.widest);
  drawing.fitted = drawing.fitted && top == 0 && drawing.question_rows + last + 1 <= size.height;
  drawing.from_cursor = false;
  drawing.put_off = false;
  keep_shown(line);
}

void draw_line_when_no_key_waits(const LineView& line) {
  if (key_waits()) {
    drawing.put_off = true;
    return;
  }
  draw_line(line);
}

void catch_up_drawing(const LineView& line) {
  if (drawing.put_off) {
    draw_line(line);
  }
}

void draw_at_top(const LineView& line) {
  TerminalOutput out(write_to_terminal, nullptr);
  const WindowSize size = window_size();
  scroll_off_the_top(out, size, lay_out_text(line.prompt, line.text, line.point, size.width));
  out.flush();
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
  out.move(std::min(end.column, drawing.size.width - 1), 'C');
  drawing.cursor_row = end.row;
}

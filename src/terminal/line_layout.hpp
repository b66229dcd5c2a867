// How the line being typed is laid out on the terminal's rows, and the bytes that draw it.
#pragma once

#include <array>
#include <cstddef>
#include <limits>
#include <string_view>

// A place on the rows a line is drawn on: the row, counted from the first, and the column.
struct Place {
  int row = 0;
  int column = 0;
  friend bool operator==(const Place&, const Place&) = default;
};

// Bytes for the terminal, gathered and handed to sink a block at a time, so that drawing a
// line costs few writes and no allocation.
class TerminalOutput {
 public:
  using Sink = void (*)(std::string_view bytes, void* context);
  TerminalOutput(Sink sink, void* context) : sink_(sink), context_(context) {}
  TerminalOutput(const TerminalOutput&) = delete;
  TerminalOutput& operator=(const TerminalOutput&) = delete;
  ~TerminalOutput() { flush(); }

  void put(std::string_view bytes);
  // A cursor movement (ESC [ count final) when count is above 0.
  void move(int count, char final);
  void flush();

 private:
  std::array<char, 4096> buffer_{};
  std::size_t used_ = 0;
  Sink sink_;
  void* context_;
};

// The rows of a line that are written out, first to last, counted from the line's first:
// a window onto a line taller than the terminal. The rows before first are not written,
// and the cursor is taken to be at the start of row first. Of the prompt and the text, as
// one, the bytes before from_byte are not written either, the cursor taken to be where they
// leave it.
struct ShownRows {
  int first = 0;
  int last = std::numeric_limits<int>::max();
  std::size_t from_byte = 0;
};

// Where a line drawn by draw_text ends, and where its point is.
struct DrawnText {
  // After the last character. A row filled to its last column leaves column at width: the
  // cursor stays on that row, taken to the next only with the next character.
  Place end;
  // Where the character at the point is drawn, which is where the cursor shows it: after a
  // full row, at the start of the next.
  Place point;
  // Where the cursor is once the rows shown are written: end, when the end is among them.
  Place shown_end;
  // Whether a row ran past its end onto the next, and the most columns a row takes.
  bool wrapped = false;
  int widest = 0;
};

// Writes prompt and text to out from the start of a row of a terminal width columns wide,
// rows wrapping as the terminal wraps them, and tells where text's end and the character at
// point (a byte offset) fall. Characters are read in the C library's locale, which takes
// their widths from it. Each shows as the terminal draws it, but for:
// - a line feed, which ends its row;
// - a tab, as spaces to the next column that is a multiple of 8;
// - a control character, as ^ and a letter, and DEL as ^?;
// - each byte of a C1 control, and one that begins no character, as \ and three octal digits.
// A wide character that does not fit at a row's end is left to the terminal, which draws
// it at the start of the next row. Only the rows shown are written.
DrawnText draw_text(std::string_view prompt, std::string_view text, std::size_t point, int width,
                    TerminalOutput& out, ShownRows shown = {});

// Where draw_text would put text's end and point, writing nothing.
DrawnText lay_out_text(std::string_view prompt, std::string_view text, std::size_t point,
                       int width);

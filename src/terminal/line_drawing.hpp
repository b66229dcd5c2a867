// The line being typed, drawn from its first row whenever it changes (what is added at its
// end, where the cursor is), so that the rows shown are always the line as it stands.
#pragma once

#include <cstddef>
#include <string_view>

// What is drawn: the question, on rows of its own above the line (ending with a line feed,
// or empty), then the prompt and the text on the line's rows, the cursor at the point (a
// byte offset in text).
struct LineView {
  std::string_view question;
  std::string_view prompt;
  std::string_view text;
  std::size_t point = 0;
};

// A new line, drawn from the start of the cursor's row, the question first.
void begin_drawing();

// The cursor is at the start of a row with nothing of the line under it (after a resume, or
// at the top of a screen scrolled off): the next drawing starts there, the question first.
void draw_anew_from_cursor();

// Draws the line now, the cursor at the point; of a line taller than the window, the rows
// around the point, so that no drawing scrolls the screen. At a new window size, in place
// where the question and the line stay whole, else at the top of a screen scrolled off into
// the scrollback. A size signalled is new even where it is the one the line was drawn at:
// sizes in a row may end where they began, a terminal having cut rows at one between.
void draw_line(const LineView& line, bool size_signalled = false);

// Draws the line, unless more keys are waiting: a paste costs one drawing, not one a key.
void draw_line_when_no_key_waits(const LineView& line);

// Draws the line where a drawing was put off for keys waiting, before the cursor leaves it.
void catch_up_drawing(const LineView& line);

// Scrolls the screen off into the scrollback, and draws the question and the line at the top.
void draw_at_top(const LineView& line);

// Puts the cursor at the start of the row after the line (its last, when that is empty).
void move_below_line();

// Puts the cursor at the end of the line, for a stop.
void move_to_line_end();

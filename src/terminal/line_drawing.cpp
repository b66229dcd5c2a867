#include "line_drawing.hpp"

#include <cstddef>
#include <cwchar>
#include <string>
#include <string_view>
#include <vector>

#include "character_bridge.hpp"
#include "descriptor_output.hpp"
#include "key_sequences.hpp"
#include "line_layout.hpp"
#include "typed_keys.hpp"

namespace {

// ---- A line feed at the end of the line ----
//
// libedit draws a line feed put at the end of the line (Ctrl-V Enter) as a character of the
// row it ends, while the terminal goes to the next row: from then on libedit draws the line
// a row off where the screen has it. So the line is drawn anew at once, before the next key.
// The editor is first handed Ctrl-A, which moves the cursor up as many rows as libedit
// counts, to one row below the start of the line; from one row up, the rest of the screen
// is cleared and the line drawn whole, and Ctrl-E takes the cursor back to the end.
enum class LineFeedRedraw { none, quoting, line_feed_quoted, at_start };
LineFeedRedraw line_feed_redraw = LineFeedRedraw::none;

constexpr wchar_t ctrl_a = 0x01;
constexpr wchar_t ctrl_e = 0x05;
constexpr wchar_t ctrl_v = 0x16;

// True, with the character to hand the editor before the next key, while the line is drawn
// anew after a line feed put at its end.
bool redraw_after_line_feed(const DrawnEditor& drawn, wchar_t& character) {
  const Libedit& libedit = *drawn.libedit;
  if (line_feed_redraw == LineFeedRedraw::line_feed_quoted) {
    const LineInfoW* const line = libedit.el_wline(drawn.editor);
    if (line->cursor == line->lastchar && line->cursor != line->buffer &&
        line->cursor[-1] == L'\n') {
      line_feed_redraw = LineFeedRedraw::at_start;
      character = ctrl_a;
      return true;
    }
  } else if (line_feed_redraw == LineFeedRedraw::at_start) {
    libedit.el_set(drawn.editor, el_echotc, "up", static_cast<const char*>(nullptr));
    libedit.el_set(drawn.editor, el_echotc, "cd", static_cast<const char*>(nullptr));
    libedit.el_set(drawn.editor, el_refresh);
    line_feed_redraw = LineFeedRedraw::none;
    character = ctrl_e;
    return true;
  }
  if (line_feed_redraw != LineFeedRedraw::quoting) {
    line_feed_redraw = LineFeedRedraw::none;
  }
  return false;
}

// ---- The row of the cursor, with wide characters ----
//
// When libedit has written the rest of a line anew down to the next row, it moves the
// cursor back up, keeping its column, and from there rewrites the characters up to the
// cursor's place. If that column falls inside a wide character, it writes them a column
// early, over the wide character, and leaves the cursor a column short. So, once the keys
// typed so far are all taken, the row the cursor is on is written again from its start to
// the cursor, as libedit has it: the screen and the cursor are then where libedit counts
// them, and nothing changes where they were already.

// Set between the Esc x of libedit's extended command and the end of the line, while the
// cursor is on the command's own prompt.
bool in_extended_command = false;
// The character handed to the editor before, to tell Esc x.
wchar_t last_handed = 0;

int window_columns(const DrawnEditor& drawn) {
  int columns = 0;
  if (drawn.libedit->el_get(drawn.editor, el_gettc, "co", &columns) != 0) {
    return 0;
  }
  return columns;
}

// Writes the cursor's row again up to the cursor, on a line with wide characters and no
// escapes, once no key typed waits.
void redraw_cursor_row(const DrawnEditor& drawn) {
  const LineInfoW* const line = drawn.libedit->el_wline(drawn.editor);
  const std::wstring_view text(line->buffer,
                               static_cast<std::size_t>(line->lastchar - line->buffer));
  std::vector<int> widths;
  bool wide = false;
  for (const wchar_t character : text) {
    const int width = character == L'\n' ? line_feed_width : ::wcwidth(character);
    if (width < 1 && character != L'\n') {
      // Shown as an escape, which takes other columns than the character.
      return;
    }
    wide = wide || width > 1;
    widths.push_back(width);
  }
  if (!wide || typed_key_waiting()) {
    return;
  }
  const int columns = window_columns(drawn);
  if (columns <= 0) {
    return;
  }
  const auto cursor = static_cast<std::size_t>(line->cursor - line->buffer);
  const std::size_t start = cursor_row_start(widths, cursor, columns);
  std::string row = "\r";
  if (!append_typed_bytes(text.substr(start, cursor - start), row)) {
    return;
  }
  // A failed write spoils nothing but the look.
  static_cast<void>(write_all(drawn.terminal, row));
}

}  // namespace

void draw_by_rewriting(const DrawnEditor& drawn) {
  for (const char* capability : {"im", "ic", "IC", "dc", "DC"}) {
    drawn.libedit->el_set(drawn.editor, el_settc, capability, "",
                          static_cast<const char*>(nullptr));
  }
}

void begin_drawn_line() {
  line_feed_redraw = LineFeedRedraw::none;
  in_extended_command = false;
  last_handed = 0;
}

bool mend_drawing(const DrawnEditor& drawn, wchar_t& character) {
  if (redraw_after_line_feed(drawn, character)) {
    return true;
  }
  if (!in_extended_command && drawn.utf8) {
    redraw_cursor_row(drawn);
  }
  return false;
}

void note_handed_character(wchar_t character) {
  // Follows the characters for a line feed that Ctrl-V quotes.
  if (line_feed_redraw == LineFeedRedraw::quoting) {
    line_feed_redraw = character == L'\n' ? LineFeedRedraw::line_feed_quoted : LineFeedRedraw::none;
  } else if (character == ctrl_v) {
    line_feed_redraw = LineFeedRedraw::quoting;
  }
  in_extended_command = in_extended_command ||
                        (last_handed == escape_byte && (character == L'x' || character == L'X'));
  last_handed = character;
}

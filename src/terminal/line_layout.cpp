#include "line_layout.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cwchar>

// ---- TerminalOutput ----

void TerminalOutput::put(std::string_view bytes) {
  while (!bytes.empty()) {
    if (used_ == buffer_.size()) {
      flush();
    }
    const std::size_t taken = bytes.copy(buffer_.data() + used_, buffer_.size() - used_);
    used_ += taken;
    bytes.remove_prefix(taken);
  }
}

void TerminalOutput::move(int count, char final) {
  if (count <= 0) {
    return;
  }
  std::array<char, 16> sequence{'\x1b', '['};
  char* const digits_end =
      std::to_chars(sequence.data() + 2, sequence.data() + sequence.size() - 1, count).ptr;
  *digits_end = final;
  put(std::string_view(sequence.data(), digits_end + 1));
}

void TerminalOutput::flush() {
  if (used_ > 0) {
    sink_(std::string_view(buffer_.data(), used_), context_);
    used_ = 0;
  }
}

// ---- Laying out ----

namespace {

// The terminal's cursor as characters are written, with the state a full row leaves: the
// cursor on the row's last column, the next character going to the next row. Only what
// falls on the rows shown goes out.
struct Writer {
  int width;
  TerminalOutput& out;
  ShownRows shown;
  Place at{};
  // The column counted from the last line feed, for tabs.
  int logical_column = 0;
  Place shown_end{shown.first, 0};
  // Whether the character at hand is written, or only laid out.
  bool writing = true;
  bool wrapped = false;
  int widest = 0;

  bool row_full() const { return at.column >= width; }

  bool is_shown(int row) const { return row >= shown.first && row <= shown.last; }

  // Where the cursor shows: after a full row, at the start of the next.
  Place cursor() const { return row_full() ? Place{at.row + 1, 0} : at; }

  // Where a character of columns is drawn. One of no columns joins the character before
  // it, even at the end of a full row.
  Place start_of(int columns) const {
    if (columns == 0) {
      return at;
    }
    if (row_full() || (at.column + columns > width && at.column > 0)) {
      return Place{at.row + 1, 0};
    }
    return at;
  }

  void write(std::string_view bytes, int columns) {
    const Place start = start_of(columns);
    wrapped = wrapped || start.row != at.row;
    at = start;
    at.column += columns;
    logical_column += columns;
    widest = std::max(widest, at.column);
    if (is_shown(at.row)) {
      if (writing) {
        out.put(bytes);
      }
      shown_end = at;
    }
  }

  void line_feed() {
    // The terminal's output processing makes it a carriage return and a line feed, as for
    // every line the program writes; from a full row too, they go to the next row's start.
    // Onto the first row shown, the cursor is there already; past the last, it would scroll.
    if (is_shown(at.row) && is_shown(at.row + 1)) {
      if (writing) {
        out.put("\n");
      }
      shown_end = Place{at.row + 1, 0};
    }
    at = Place{at.row + 1, 0};
    logical_column = 0;
  }
};

// Each character of a shown form, such as ^A, is one the terminal wraps on its own: the
// form may start on one row and end on the next.
void write_shown_form(Writer& writer, std::string_view form) {
  for (std::size_t i = 0; i < form.size(); ++i) {
    writer.write(form.substr(i, 1), 1);
  }
}

void write_octal(Writer& writer, unsigned char byte) {
  const std::array<char, 4> escape = {'\\', static_cast<char>('0' + (byte >> 6)),
                                      static_cast<char>('0' + ((byte >> 3) & 7)),
                                      static_cast<char>('0' + (byte & 7))};
  write_shown_form(writer, std::string_view(escape.data(), escape.size()));
}

// Draws the character at the start of text, and notes in place, if given, where the
// cursor shows it. Returns how many bytes it takes.
std::size_t write_character(Writer& writer, std::string_view text, Place* place) {
  const auto byte = static_cast<unsigned char>(text.front());
  const auto note = [&](int columns) {
    if (place != nullptr) {
      *place = columns == 0 ? writer.cursor() : writer.start_of(columns);
    }
  };
  if (byte == '\n') {
    note(0);
    writer.line_feed();
    return 1;
  }
  if (byte == '\t') {
    const int columns = 8 - writer.logical_column % 8;
    note(1);
    for (int i = 0; i < columns; ++i) {
      writer.write(" ", 1);
    }
    return 1;
  }
  if (byte < 0x20 || byte == 0x7f) {
    const std::array<char, 2> caret = {'^', static_cast<char>(byte ^ 0x40)};
    note(1);
    write_shown_form(writer, std::string_view(caret.data(), caret.size()));
    return 1;
  }
  std::mbstate_t state{};
  wchar_t character = 0;
  const std::size_t length = std::mbrtowc(&character, text.data(), text.size(), &state);
  if (length == 0 || length > text.size()) {
    // Terminals differ in what they draw for such a byte, and in how many columns (one, as
    // U+FFFD, or none): its value is drawn instead, in columns the layout knows.
    note(1);
    write_octal(writer, byte);
    return 1;
  }
  const int columns = ::wcwidth(character);
  if (columns < 0 && static_cast<std::uint32_t>(character) < 0xA0) {
    note(1);
    for (std::size_t i = 0; i < length; ++i) {
      write_octal(writer, static_cast<unsigned char>(text[i]));
    }
    return length;
  }
  // A character with no width of its own that is not a control is still drawn by the
  // terminal in a column.
  const int taken = columns < 0 ? 1 : columns;
  note(taken);
  writer.write(text.substr(0, length), taken);
  return length;
}

void write_nowhere(std::string_view /*bytes*/, void* /*context*/) {}

}  // namespace

DrawnText draw_text(std::string_view prompt, std::string_view text, std::size_t point, int width,
                    TerminalOutput& out, ShownRows shown) {
  Writer writer{width, out, shown};
  for (std::size_t at = 0; at < prompt.size();) {
    writer.writing = at >= shown.from_byte;
    at += write_character(writer, prompt.substr(at), nullptr);
  }
  DrawnText drawn;
  bool point_found = false;
  for (std::size_t at = 0; at < text.size();) {
    Place* const place = !point_found && at >= point ? &drawn.point : nullptr;
    point_found = point_found || place != nullptr;
    writer.writing = prompt.size() + at >= shown.from_byte;
    at += write_character(writer, text.substr(at), place);
  }
  drawn.end = writer.at;
  if (!point_found) {
    drawn.point = writer.cursor();
  }
  drawn.shown_end = writer.shown_end;
  drawn.wrapped = writer.wrapped;
  drawn.widest = writer.widest;
  return drawn;
}

DrawnText lay_out_text(std::string_view prompt, std::string_view text, std::size_t point,
                       int width) {
  TerminalOutput nowhere(write_nowhere, nullptr);
  // No row is shown: none is from 1 to 0.
  return draw_text(prompt, text, point, width, nowhere, ShownRows{1, 0});
}

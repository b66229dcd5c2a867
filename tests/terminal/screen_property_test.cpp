// What the screen shows when Enter is pressed is the line the program reads, and the
// question's row above it stays as the program wrote it: tried on random sessions, typed
// into the program run by an interactive bash, as a person types, on two terminal
// emulators (libvterm, and tmux, which rewraps its rows when the width changes).
//
// A session types digits, points and wide characters, moves and erases with the editing
// keys, kills and yanks, some keys one burst at a time and some typed ahead, at widths of
// 1 to 200 columns, on lines of one row or many, at the top of the screen or at its
// bottom, where the line scrolls the screen, with resizes in between. Before Enter, the
// rows after the question are put together: that text is what a person reads there. The
// program's answer then says what it read: its report names the number it read, and a line
// that is no number ends it with a fatal report. The answer expected is worked out from the
// text shown with the program's own reading and writing of numbers.
//
// Most lines are made numbers before Enter, by keys that erase what is not a digit, so that
// the answer shows the number read; the sessions go on as long as the program does, and a
// new program starts when one ends. The keys' effect is also followed by a model of the
// editor's emacs keys: where the screen differs from it, the difference is listed, as a
// hint, without failing the property. Where the screen shows the line the model has, the
// cursor must stand on the cell of the model's point, each time the screen settles.
//
// Some sessions paste lines taller than the window, into a narrow one, with no kills or
// yanks: the screen cannot show such a line whole, so the model says what it is, and the
// window must be filled with the line's rows around the point, the cursor on it, with no
// row added to the scrollback once the line fills the window. After a resize the question
// must show whole right above the line. Where the question and every line since it was
// drawn anew (at the line's start, or at the top of a screen scrolled off at a resize) fit,
// unwrapped, every width since, everything above the question must stay as it was, but
// for rows the emulator cuts (libvterm, at the narrowest width of resizes typed at once)
// or rewraps (tmux, whose lines are compared, and GNU screen).
//
// TVCHAN_PROPERTY_SEED and TVCHAN_PROPERTY_SESSIONS set the seed (fixed where not set) and
// the number of sessions; a failure prints both, to replay it, and the keys of the session
// that failed.

#include <sys/types.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "band_report.hpp"
#include "child_process.hpp"
#include "gnu_screen_session.hpp"
#include "number_text.hpp"
#include "screen_session.hpp"
#include "tmux_session.hpp"
#include "utf8_text.hpp"

namespace screen {
namespace {

const std::string han = "\u4E2D";

// ----- The keys -----

enum class Edit {
  insert,
  home,
  end,
  left,
  right,
  word_left,
  word_right,
  backspace,
  erase,
  kill_word,
  kill_to_start,
  kill_to_end,
  yank
};

struct Key {
  Edit edit;
  // The character an insertion types.
  std::string character;
  // The bytes the terminal sends for the key.
  std::string bytes;
};

// Each key in the encodings terminals send it in, where bash's editor takes several.
const std::vector<std::string>& encodings(Edit edit) {
  static const std::vector<std::string> home_keys = {"\x1b[H", "\x1bOH", "\x1b[1~", "\x1b[7~",
                                                     "\x01"};
  static const std::vector<std::string> end_keys = {"\x1b[F", "\x1bOF", "\x1b[4~", "\x1b[8~",
                                                    "\x05"};
  static const std::vector<std::string> left_keys = {"\x1b[D", "\x1bOD", "\x02"};
  static const std::vector<std::string> right_keys = {"\x1b[C", "\x1bOC", "\x06"};
  static const std::vector<std::string> word_left_keys = {"\x1b[1;5D",
                                                          "\x1b"
                                                          "b"};
  static const std::vector<std::string> word_right_keys = {"\x1b[1;5C",
                                                           "\x1b"
                                                           "f"};
  static const std::vector<std::string> backspace_keys = {"\x7f", "\x08"};
  static const std::vector<std::string> delete_keys = {"\x1b[3~"};
  static const std::vector<std::string> kill_word_keys = {"\x17"};
  static const std::vector<std::string> kill_to_start_keys = {"\x15"};
  static const std::vector<std::string> kill_to_end_keys = {"\x0b"};
  static const std::vector<std::string> yank_keys = {"\x19"};
  switch (edit) {
    case Edit::home:
      return home_keys;
    case Edit::end:
      return end_keys;
    case Edit::left:
      return left_keys;
    case Edit::right:
      return right_keys;
    case Edit::word_left:
      return word_left_keys;
    case Edit::word_right:
      return word_right_keys;
    case Edit::backspace:
      return backspace_keys;
    case Edit::erase:
      return delete_keys;
    case Edit::kill_word:
      return kill_word_keys;
    case Edit::kill_to_start:
      return kill_to_start_keys;
    case Edit::kill_to_end:
      return kill_to_end_keys;
    case Edit::yank:
      return yank_keys;
    case Edit::insert:
      break;
  }
  static const std::vector<std::string> none;
  return none;
}

std::string name_of(const Key& key) {
  switch (key.edit) {
    case Edit::insert:
      return key.character;
    case Edit::home:
      return "Home";
    case Edit::end:
      return "End";
    case Edit::left:
      return "Left";
    case Edit::right:
      return "Right";
    case Edit::word_left:
      return "Ctrl-Left";
    case Edit::word_right:
      return "Ctrl-Right";
    case Edit::backspace:
      return "Backspace";
    case Edit::erase:
      return "Delete";
    case Edit::kill_word:
      return "Ctrl-W";
    case Edit::kill_to_start:
      return "Ctrl-U";
    case Edit::kill_to_end:
      return "Ctrl-K";
    case Edit::yank:
      return "Ctrl-Y";
  }
  return "?";
}

// The bytes as a C string literal would write them.
std::string escaped(std::string_view bytes) {
  std::string text;
  for (const char byte : bytes) {
    const auto value = static_cast<unsigned char>(byte);
    if (value < 0x20 || value == 0x7f || value >= 0x80) {
      std::array<char, 8> code{};
      std::snprintf(code.data(), code.size(), "\\x%02x", value);
      text += code.data();
    } else if (byte == '\\' || byte == '"') {
      text += '\\';
      text += byte;
    } else {
      text += byte;
    }
  }
  return text;
}

// ----- The editor's emacs keys, as a model of what the line becomes -----

int columns_of(const std::string& character) {
  return character.size() == 1 ? 1 : 2;
}

// Words, for the keys that move by words, are letters and digits: 中 is one, the point and
// the emoji are not.
bool in_word(const std::string& character) {
  return (character.size() == 1 && character[0] >= '0' && character[0] <= '9') || character == han;
}

class LineModel {
 public:
  void new_line() {
    line_.clear();
    point_ = 0;
    last_was_kill_ = false;
  }

  // A new program: nothing killed yet.
  void forget_kills() { killed_.reset(); }

  void apply(const Key& key) {
    bool kill = false;
    switch (key.edit) {
      case Edit::insert:
        line_.insert(line_.begin() + static_cast<std::ptrdiff_t>(point_), key.character);
        ++point_;
        break;
      case Edit::home:
        point_ = 0;
        break;
      case Edit::end:
        point_ = line_.size();
        break;
      case Edit::left:
        if (point_ > 0) {
          --point_;
        }
        break;
      case Edit::right:
        if (point_ < line_.size()) {
          ++point_;
        }
        break;
      case Edit::word_right:
        while (point_ < line_.size() && !in_word(line_[point_])) {
          ++point_;
        }
        while (point_ < line_.size() && in_word(line_[point_])) {
          ++point_;
        }
        break;
      case Edit::word_left:
        while (point_ > 0 && !in_word(line_[point_ - 1])) {
          --point_;
        }
        while (point_ > 0 && in_word(line_[point_ - 1])) {
          --point_;
        }
        break;
      case Edit::backspace:
        if (point_ > 0) {
          --point_;
          line_.erase(line_.begin() + static_cast<std::ptrdiff_t>(point_));
        }
        break;
      case Edit::erase:
        if (point_ < line_.size()) {
          line_.erase(line_.begin() + static_cast<std::ptrdiff_t>(point_));
        }
        break;
      case Edit::kill_word: {
        // A word here is what white space delimits: no line typed has any.
        std::size_t start = point_;
        while (start > 0 && line_[start - 1] == " ") {
          --start;
        }
        while (start > 0 && line_[start - 1] != " ") {
          --start;
        }
        kill = point_ > 0 && take(start, point_, true);
        break;
      }
      case Edit::kill_to_start:
        kill = point_ > 0 && take(0, point_, true);
        break;
      case Edit::kill_to_end:
        kill = take(point_, line_.size(), false);
        break;
      case Edit::yank:
        if (killed_) {
          line_.insert(line_.begin() + static_cast<std::ptrdiff_t>(point_), killed_->begin(),
                       killed_->end());
          point_ += killed_->size();
        }
        break;
    }
    last_was_kill_ = kill;
  }

  std::string text() const {
    std::string joined;
    for (const std::string& character : line_) {
      joined += character;
    }
    return joined;
  }

  const std::vector<std::string>& characters() const { return line_; }

  std::size_t point() const { return point_; }

  int columns() const {
    int count = 0;
    for (const std::string& character : line_) {
      count += columns_of(character);
    }
    return count;
  }

  // What Ctrl-Y would put in: the text of the kills made last, one after another.
  const std::optional<std::vector<std::string>>& killed() const { return killed_; }

 private:
  // Kills from to end: consecutive kills make one text, the later kill put before the
  // earlier when it kills backwards.
  bool take(std::size_t from, std::size_t to, bool backwards) {
    if (from == to) {
      return true;
    }
    std::vector<std::string> text(line_.begin() + static_cast<std::ptrdiff_t>(from),
                                  line_.begin() + static_cast<std::ptrdiff_t>(to));
    line_.erase(line_.begin() + static_cast<std::ptrdiff_t>(from),
                line_.begin() + static_cast<std::ptrdiff_t>(to));
    point_ = from;
    if (last_was_kill_ && killed_) {
      if (backwards) {
        text.insert(text.end(), killed_->begin(), killed_->end());
        killed_ = text;
      } else {
        killed_->insert(killed_->end(), text.begin(), text.end());
      }
    } else {
      killed_ = text;
    }
    return true;
  }

  std::vector<std::string> line_;
  std::size_t point_ = 0;
  std::optional<std::vector<std::string>> killed_;
  bool last_was_kill_ = false;
};

// ----- Where the line falls on the terminal's rows -----

// The line's rows in a window columns wide, as a terminal wraps them (a wide character that
// does not fit at a row's end starts the next row), and the row and column of the point: after
// a full row, at the start of the next, which is then a row of the line too.
struct LineLayout {
  std::vector<std::string> rows;
  int point_row = 0;
  int point_column = 0;
};

LineLayout lay_out(const std::vector<std::string>& characters, std::size_t point, int columns) {
  LineLayout layout{{""}, 0, 0};
  int column = 0;
  for (std::size_t i = 0;; ++i) {
    // The character at the point, or the end, is where it is drawn: on the next row when it
    // does not fit on this one.
    const int width = i < characters.size() ? columns_of(characters[i]) : 1;
    const bool next_row = column + width > columns;
    if (i == point) {
      layout.point_row = static_cast<int>(layout.rows.size()) - (next_row ? 0 : 1);
      layout.point_column = next_row ? 0 : column;
    }
    if (i == characters.size()) {
      break;
    }
    if (next_row) {
      layout.rows.emplace_back();
      column = 0;
    }
    layout.rows.back() += characters[i];
    column += width;
  }
  if (layout.point_row == static_cast<int>(layout.rows.size())) {
    layout.rows.emplace_back();
  }
  return layout;
}

// The columns a row of the screen takes: the characters typed, the program's answers (µ) and
// bash's prompts.
int columns_of_row(std::string_view row) {
  int columns = 0;
  for (std::size_t i = 0; i < row.size();) {
    const int length = std::max(1, utf8_character_length(row.substr(i)));
    columns += length > 2 ? 2 : 1;
    i += static_cast<std::size_t>(length);
  }
  return columns;
}

// The characters of a row.
int utf8_length(std::string_view row) {
  int count = 0;
  for (std::size_t i = 0; i < row.size(); ++count) {
    i += static_cast<std::size_t>(std::max(1, utf8_character_length(row.substr(i))));
  }
  return count;
}

// ----- What the program answers to a line -----

enum class Ending { goes_on, exits, fails };

struct Answer {
  // The lines the program writes after the line: its report, or its fatal report.
  std::vector<std::string> lines;
  Ending ending;
};

std::vector<std::string>* collected_lines = nullptr;

// A line as the program writes it: a fixed text, a value as format_value writes it, a fixed
// text.
void collect_line(std::string_view before, float value, std::string_view after) {
  std::array<char, value_text_capacity> text{};
  const char* const end = format_value(value, text.data());
  collected_lines->push_back(std::string(before) +
                             std::string(text.data(), static_cast<std::size_t>(end - text.data())) +
                             std::string(after));
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) {
    lines.push_back(line);
  }
  return lines;
}

// The fatal report of a line that is no number, as the program writes it for a pipe.
std::vector<std::string> fatal_report_of(std::string_view line) {
  const std::string command = "printf '" + std::string(line) + "\\n' | env -u TVCHAN_BACKTRACE " +
                              executable + " 2>&1 >/dev/null";
  FILE* const pipe = ::popen(command.c_str(), "r");
  check_system_call(pipe != nullptr, "popen");
  std::string report;
  std::array<char, 4096> buffer{};
  while (const std::size_t count = std::fread(buffer.data(), 1, buffer.size(), pipe)) {
    report.append(buffer.data(), count);
  }
  ::pclose(pipe);
  return lines_of(report);
}

Answer answer_to(const std::string& shown) {
  static const std::vector<std::string> empty_report = fatal_report_of("");
  static const std::vector<std::string> invalid_report = fatal_report_of("x");
  const ParseResult parsed = parse_value(trim_white_space(shown));
  if (const ParseFailure* failure = std::get_if<ParseFailure>(&parsed)) {
    return {*failure == ParseFailure::Empty ? empty_report : invalid_report, Ending::fails};
  }
  const float channel = *std::get_if<float>(&parsed);
  Answer answer{{}, Ending::goes_on};
  collected_lines = &answer.lines;
  report_band(channel, collect_line);
  if (channel < 2.0f || channel > 36.0f) {
    collect_line("Channel ", channel, " is out of range, exiting");
    answer.ending = Ending::exits;
  }
  collected_lines = nullptr;
  return answer;
}

// ----- The terminal emulators -----

// text in rows of columns characters, each of one column, as a terminal wraps it.
std::vector<std::string> wrapped(std::string_view text, int columns) {
  std::vector<std::string> rows(1);
  int column = 0;
  for (std::size_t i = 0; i < text.size();) {
    const int length = std::max(1, utf8_character_length(text.substr(i)));
    if (column == columns) {
      rows.emplace_back();
      column = 0;
    }
    rows.back() += text.substr(i, static_cast<std::size_t>(length));
    ++column;
    i += static_cast<std::size_t>(length);
  }
  for (std::string& row : rows) {
    row.erase(row.find_last_not_of(' ') + 1);
  }
  return rows;
}

void drop_blank_end(std::vector<std::string>& rows) {
  while (!rows.empty() && rows.back().empty()) {
    rows.pop_back();
  }
}

// A terminal emulator with bash in it, as the property drives it.
class Terminal {
 public:
  virtual ~Terminal() = default;
  virtual const char* name() const = 0;
  // The narrowest window the emulator draws right.
  virtual int narrowest() const = 0;
  virtual void send(std::string_view keys) = 0;
  // Looks at the screen again, as the program draws on it, until condition holds. False if
  // it does not hold within the deadline.
  virtual bool wait_until(const std::function<bool()>& condition) = 0;
  virtual void resize(int rows, int columns) = 0;
  virtual bool program_is_editing() const = 0;
  virtual bool shell_is_reading() const = 0;
  virtual pid_t foreground_group() const = 0;
  virtual std::size_t bytes_sent() const = 0;
  virtual std::size_t unread_keys() const = 0;
  // Whether the question the program wrote last is on the rows just above the cursor, which
  // waits at the start of an empty row with nothing below; if so, after_question() counts
  // from this question on.
  virtual bool anchor_question() = 0;
  // What shows after the question, without the blank rows at the end; nothing when the
  // question no longer shows as it did.
  virtual std::optional<std::vector<std::string>> after_question() const = 0;
  // After a resize: where the program drew the question again, whole, below where it
  // stood or in place of it, after_question() counts from there.
  virtual void follow_question_drawn_again() = 0;
  // Whether what shows after the question ends with lines, as the program writes them.
  virtual bool ends_with(const std::vector<std::string>& after,
                         const std::vector<std::string>& lines) const = 0;
  // The rows scrolled off the top so far, into the scrollback.
  virtual int scrolled_rows() = 0;
  // The rows scrolled off the top, then the screen's, without their trailing blanks, as the
  // emulator shows them now: scrolled_rows() of them are the scrollback's.
  virtual std::vector<std::string> rows_with_scrollback() = 0;
  // The screen's rows, without their trailing blanks, and the cursor, as last seen.
  virtual std::vector<std::string> screen_rows() const = 0;
  virtual int cursor_row() const = 0;
  virtual int cursor_column() const = 0;
  // What the emulator keeps above the question, whose first row is at first_row on the
  // screen: libvterm's and GNU screen's rows, those scrolled off first; tmux's lines before
  // the question's.
  virtual std::vector<std::string> above_question(int first_row) const = 0;
  // Whether above, as it was before the window changed from old_columns to columns (the
  // narrowest it was since), is kept as it was where nothing in it was rewrapped or cut.
  virtual bool keeps_above(const std::vector<std::string>& before,
                           const std::vector<std::string>& after, int old_columns,
                           int columns) const = 0;
  // The screen, for a report.
  virtual std::string picture() const = 0;
};

// An emulator read as rows, those scrolled off first, as libvterm and GNU screen give them:
// the question is found by its rows at the width it was written at.
class RowTerminal : public Terminal {
 public:
  bool anchor_question() override {
    const int cursor = scrolled() + cursor_row();
    if (cursor_column() != 0) {
      return false;
    }
    for (int i = cursor; i < total_rows(); ++i) {
      if (!row(i).empty()) {
        return false;
      }
    }
    const std::vector<std::string> question = wrapped(prompt, window_columns());
    const int start = cursor - static_cast<int>(question.size());
    if (start < 0) {
      return false;
    }
    for (std::size_t i = 0; i < question.size(); ++i) {
      if (row(start + static_cast<int>(i)) != question[i]) {
        return false;
      }
    }
    anchor_ = start;
    question_ = question;
    return true;
  }

  std::optional<std::vector<std::string>> after_question() const override {
    for (std::size_t i = 0; i < question_.size(); ++i) {
      if (row(anchor_ + static_cast<int>(i)) != question_[i]) {
        return std::nullopt;
      }
    }
    std::vector<std::string> rows;
    for (int i = anchor_ + static_cast<int>(question_.size()); i < total_rows(); ++i) {
      rows.push_back(row(i));
    }
    drop_blank_end(rows);
    return rows;
  }

  void follow_question_drawn_again() override {
    const std::vector<std::string> question = wrapped(prompt, window_columns());
    const bool kept = after_question().has_value();
    for (int start = total_rows() - static_cast<int>(question.size()); start >= 0; --start) {
      if (std::equal(question.begin(), question.end(), rows_from(start).begin())) {
        // The question drawn again where it was, at the new width, is taken whole.
        if (start >= anchor_ || !kept) {
          anchor_ = start;
          question_ = question;
        }
        return;
      }
    }
  }

  bool ends_with(const std::vector<std::string>& after,
                 const std::vector<std::string>& lines) const override {
    std::vector<std::string> rows;
    for (const std::string& line : lines) {
      const std::vector<std::string> line_rows = wrapped(line, window_columns());
      rows.insert(rows.end(), line_rows.begin(), line_rows.end());
    }
    drop_blank_end(rows);
    return after.size() >= rows.size() &&
           std::equal(rows.begin(), rows.end(),
                      after.end() - static_cast<std::ptrdiff_t>(rows.size()));
  }

  std::vector<std::string> rows_with_scrollback() override { return rows_from(0); }

  std::vector<std::string> above_question(int first_row) const override {
    std::vector<std::string> rows;
    for (int i = 0; i < scrolled() + first_row; ++i) {
      rows.push_back(row(i));
    }
    return rows;
  }

 protected:
  // The rows scrolled off, and those of the window.
  virtual int scrolled() const = 0;
  virtual int window_rows() const = 0;
  virtual int window_columns() const = 0;
  // A row counted from the first that scrolled off the top.
  virtual std::string row(int index) const = 0;

  int total_rows() const { return scrolled() + window_rows(); }

  // The rows from start to the end of the screen.
  std::vector<std::string> rows_from(int start) const {
    std::vector<std::string> rows;
    for (int i = start; i < total_rows(); ++i) {
      rows.push_back(row(i));
    }
    return rows;
  }

  // The question's first row, and its rows as they must show.
  int anchor_ = 0;
  std::vector<std::string> question_;
};

// libvterm cuts its rows at a narrower width and keeps them so, rewrapping nothing.
class VtermTerminal final : public RowTerminal {
 public:
  VtermTerminal(const std::vector<std::string>& environment, int rows, int columns)
      : session_(environment, rows, columns) {}

  const char* name() const override { return "libvterm"; }
  // One column wide, libvterm 0.1.4 adds a blank row when a line feed after a character in
  // that column scrolls the screen, which no terminal does, and the rows the editor counts
  // to go back up are then not those on the screen.
  int narrowest() const override { return 2; }
  void send(std::string_view keys) override { session_.send(keys); }
  bool wait_until(const std::function<bool()>& condition) override {
    return session_.wait_until(condition);
  }

  void resize(int rows, int columns) override {
    // The question's rows on the screen lose what lies beyond the new width.
    for (std::size_t i = 0; i < question_.size(); ++i) {
      if (anchor_ + static_cast<int>(i) >= session_.scrolled_rows() &&
          question_[i].size() > static_cast<std::size_t>(columns)) {
        question_[i].resize(static_cast<std::size_t>(columns));
        question_[i].erase(question_[i].find_last_not_of(' ') + 1);
      }
    }
    session_.resize(rows, columns);
  }

  bool program_is_editing() const override { return session_.program_is_editing(); }
  bool shell_is_reading() const override { return session_.shell_is_reading(); }
  pid_t foreground_group() const override { return session_.foreground_group(); }
  std::size_t bytes_sent() const override { return session_.bytes_sent(); }
  std::size_t unread_keys() const override { return session_.unread_keys(); }

  std::vector<std::string> screen_rows() const override {
    std::vector<std::string> rows;
    for (int i = 0; i < session_.rows(); ++i) {
      rows.push_back(session_.row(i));
    }
    return rows;
  }
  int cursor_row() const override { return session_.cursor_row_index(); }
  int cursor_column() const override { return session_.cursor_column(); }
  int scrolled_rows() override { return session_.scrolled_rows(); }

  // libvterm cuts a row wider than the new width, and keeps every other whole.
  bool keeps_above(const std::vector<std::string>& before, const std::vector<std::string>& after,
                   int /*old_columns*/, int columns) const override {
    if (before.size() != after.size()) {
      return false;
    }
    for (std::size_t i = 0; i < before.size(); ++i) {
      if (columns_of_row(before[i]) <= columns && after[i] != before[i]) {
        return false;
      }
    }
    return true;
  }

  std::string picture() const override {
    return std::to_string(session_.scrolled_rows()) + " rows scrolled off; the cursor at row " +
           std::to_string(session_.cursor_row_index()) + ", column " +
           std::to_string(session_.cursor_column()) + ":\n" + session_.text();
  }

 private:
  int scrolled() const override { return session_.scrolled_rows(); }
  int window_rows() const override { return session_.rows(); }
  int window_columns() const override { return session_.columns(); }
  std::string row(int index) const override {
    return index < session_.scrolled_rows() ? session_.scrolled_row(index)
                                            : session_.row(index - session_.scrolled_rows());
  }

  ScreenSession session_;
};

// GNU screen rewraps its rows when the width changes, the question's too, and pushes the top
// rows into its scrollback when the window gets lower; its hardcopy gives the rows, those
// scrolled off first.
class GnuScreenTerminal final : public RowTerminal {
 public:
  GnuScreenTerminal(const std::vector<std::string>& environment, int rows, int columns)
      : session_(environment, rows, columns) {}

  const char* name() const override { return "GNU screen"; }
  int narrowest() const override { return 1; }
  void send(std::string_view keys) override { session_.send(keys); }
  bool wait_until(const std::function<bool()>& condition) override {
    return session_.wait_until(condition);
  }

  void resize(int rows, int columns) override {
    // The question rewrapped at the new width, wherever its rows now fall.
    question_ = wrapped(prompt, columns);
    session_.resize(rows, columns);
  }

  bool program_is_editing() const override { return session_.program_is_editing(); }
  bool shell_is_reading() const override { return session_.shell_is_reading(); }
  pid_t foreground_group() const override { return session_.foreground_group(); }
  std::size_t bytes_sent() const override { return session_.bytes_sent(); }
  std::size_t unread_keys() const override { return session_.unread_keys(); }

  std::vector<std::string> screen_rows() const override { return session_.screen_rows(); }
  int cursor_row() const override { return session_.cursor_row(); }
  int cursor_column() const override { return session_.cursor_column(); }
  int scrolled_rows() override { return session_.history_size(); }

  // GNU screen rewraps a row that was wrapped or is wider than the new width, and keeps as
  // many rows as it had: rows rewrapped into more hide the oldest of the scrollback, which
  // come back, not always whole, when they are rewrapped into fewer; and its hardcopy keeps
  // not every character beyond ASCII (version 4 a byte of each, 5 none beyond the Basic
  // Multilingual Plane). So what is above is compared row for row only where no row was
  // rewrapped; elsewhere the question whole above the line is what is checked.
  bool keeps_above(const std::vector<std::string>& before, const std::vector<std::string>& after,
                   int old_columns, int columns) const override {
    const bool rewrapped = std::any_of(before.begin(), before.end(), [&](const std::string& row) {
      return columns_of_row(row) >= old_columns || columns_of_row(row) > columns;
    });
    return rewrapped || before == after;
  }

  std::string picture() const override {
    return std::to_string(session_.history_size()) + " rows scrolled off; the cursor at row " +
           std::to_string(session_.cursor_row()) + ", column " +
           std::to_string(session_.cursor_column()) + ":\n" + session_.text();
  }

 private:
  int scrolled() const override { return session_.history_size(); }
  int window_rows() const override { return static_cast<int>(session_.screen_rows().size()); }
  int window_columns() const override { return session_.columns(); }
  std::string row(int index) const override {
    const std::vector<std::string>& rows = session_.rows_with_history();
    return index >= 0 && index < static_cast<int>(rows.size())
               ? rows[static_cast<std::size_t>(index)]
               : std::string();
  }

  GnuScreenSession session_;
};

// tmux rewraps its lines when the width changes, so the screen is read as lines: the rows a
// line wraps over put together, and the question is the how-manyth line that is the question.
class TmuxTerminal final : public Terminal {
 public:
  TmuxTerminal(const std::vector<std::string>& environment, int rows, int columns)
      : session_(environment, rows, columns) {}

  const char* name() const override { return "tmux"; }
  int narrowest() const override { return 1; }
  void send(std::string_view keys) override { session_.send(keys); }
  bool wait_until(const std::function<bool()>& condition) override {
    return session_.wait_until(condition);
  }
  void resize(int rows, int columns) override { session_.resize(rows, columns); }
  bool program_is_editing() const override { return session_.program_is_editing(); }
  bool shell_is_reading() const override { return session_.shell_is_reading(); }
  pid_t foreground_group() const override { return session_.foreground_group(); }
  std::size_t bytes_sent() const override { return session_.bytes_sent(); }
  std::size_t unread_keys() const override { return session_.unread_keys(); }

  bool anchor_question() override {
    if (!question_is_last()) {
      return false;
    }
    // Once the question's rows are all on the screen, the lines above can go, which keeps
    // each picture small.
    if (session_.cursor_row() >= static_cast<int>(wrapped(prompt, session_.columns()).size())) {
      session_.clear_history();
      session_.take_picture();
      if (!question_is_last()) {
        return false;
      }
    }
    questions_ = static_cast<int>(
        std::count(session_.lines().begin(), session_.lines().end(), std::string(prompt)));
    return true;
  }

  std::optional<std::vector<std::string>> after_question() const override {
    const std::vector<std::string>& lines = session_.lines();
    int seen = 0;
    for (auto line = lines.begin(); line != lines.end(); ++line) {
      if (*line == prompt && ++seen == questions_) {
        std::vector<std::string> after(line + 1, lines.end());
        drop_blank_end(after);
        return after;
      }
    }
    return std::nullopt;
  }

  void follow_question_drawn_again() override {
    const int questions = static_cast<int>(
        std::count(session_.lines().begin(), session_.lines().end(), std::string(prompt)));
    if (questions > questions_ || (questions > 0 && !after_question())) {
      questions_ = questions;
    }
  }

  // tmux joins rows it takes for one line wrapped over them: the row the cursor wrapped into
  // at the end of the line, where the answer starts, is joined to the line. So the text is
  // compared without the breaks between lines.
  bool ends_with(const std::vector<std::string>& after,
                 const std::vector<std::string>& lines) const override {
    std::string shown;
    for (const std::string& line : after) {
      shown += line;
    }
    std::string expected;
    for (const std::string& line : lines) {
      expected += line;
    }
    return shown.ends_with(expected);
  }

  std::vector<std::string> rows_with_scrollback() override { return session_.rows_with_history(); }
  std::vector<std::string> screen_rows() const override { return session_.screen_rows(); }
  int cursor_row() const override { return session_.cursor_row(); }
  int cursor_column() const override { return session_.cursor_column(); }
  int scrolled_rows() override { return session_.history_size(); }

  std::vector<std::string> above_question(int /*first_row*/) const override {
    const std::vector<std::string>& lines = session_.lines();
    int seen = 0;
    for (auto line = lines.begin(); line != lines.end(); ++line) {
      if (*line == prompt && ++seen == questions_) {
        return std::vector<std::string>(lines.begin(), line);
      }
    }
    return {};
  }

  // tmux rewraps rows, and keeps every line whole, but one with a wide character in a window
  // too narrow for it, which shows with characters lost.
  bool keeps_above(const std::vector<std::string>& before, const std::vector<std::string>& after,
                   int old_columns, int columns) const override {
    if (before.size() != after.size()) {
      return false;
    }
    for (std::size_t i = 0; i < before.size(); ++i) {
      const bool wide = columns_of_row(before[i]) > utf8_length(before[i]);
      if (after[i] != before[i] && !(wide && std::min(old_columns, columns) < 2)) {
        return false;
      }
    }
    return true;
  }

  std::string picture() const override {
    std::string lines;
    for (const std::string& line : session_.lines()) {
      lines += line + "\n";
    }
    return "the cursor at row " + std::to_string(session_.cursor_row()) + ", column " +
           std::to_string(session_.cursor_column()) + ":\n" + session_.text() +
           "as lines, those scrolled off first:\n" + lines;
  }

 private:
  bool question_is_last() const {
    const std::vector<std::string>& rows = session_.screen_rows();
    const int cursor = session_.cursor_row();
    if (session_.cursor_column() != 0 || cursor < 0 || cursor >= static_cast<int>(rows.size())) {
      return false;
    }
    for (std::size_t i = static_cast<std::size_t>(cursor); i < rows.size(); ++i) {
      if (!rows[i].empty()) {
        return false;
      }
    }
    std::vector<std::string> lines = session_.lines();
    drop_blank_end(lines);
    return !lines.empty() && lines.back() == prompt;
  }

  TmuxSession session_;
  int questions_ = 0;
};

// ----- The process of the program -----

// ----- Sessions -----

struct Action {
  enum Kind { typing, resizing } kind;
  std::vector<Key> keys;
  // Whether to wait for the screen to show the keys before going on; of a resize, before it.
  bool wait = false;
  int columns = 0;
};

struct Plan {
  int index = 0;
  int rows = 0;
  int columns = 0;
  std::vector<Action> actions;
};

std::string describe(const Plan& plan) {
  std::string text = "session " + std::to_string(plan.index) + ", in a window of " +
                     std::to_string(plan.rows) + " rows and " + std::to_string(plan.columns) +
                     " columns:\n";
  for (const Action& action : plan.actions) {
    if (action.kind == Action::resizing) {
      text += "  resize to " + std::to_string(action.columns) + " columns" +
              (action.wait ? "" : ", at once") + "\n";
      continue;
    }
    std::string names;
    std::string bytes;
    for (const Key& key : action.keys) {
      names += ' ';
      names += name_of(key);
      bytes += key.bytes;
    }
    text += std::string("  type") + (action.wait ? ", then wait for the screen:" : ":") + names +
            "\n    \"" + escaped(bytes) + "\"\n";
  }
  return text + "  Enter\n";
}

bool is_number(const std::string& text) {
  return std::holds_alternative<float>(parse_value(text));
}

// The random numbers of one part of a run: seed and index give them all.
std::mt19937_64 random_numbers(std::uint64_t seed, int index, std::uint32_t part) {
  std::seed_seq sequence{static_cast<std::uint32_t>(seed), static_cast<std::uint32_t>(seed >> 32),
                         static_cast<std::uint32_t>(index), part};
  return std::mt19937_64(sequence);
}

class Planner {
 public:
  Planner(std::uint64_t seed, int index, int narrowest)
      : random_(random_numbers(seed, index, 0)), narrowest_(narrowest) {}

  // A session on a line that starts empty, with what model knows of earlier kills.
  Plan plan(int index, LineModel model, int rows, int columns) {
    Plan plan{index, rows, columns, {}};
    model.new_line();
    std::vector<int> widths;
    // Some lines are let grow taller than the window, in long pastes into a narrow one.
    tall_ = chance(0.2);
    if (tall_) {
      widths.push_back(uniform(narrowest_, std::max(narrowest_, 150 / rows)));
    } else if (chance(0.3)) {
      widths.push_back(random_width());
    }
    const int mid_resizes = pick({60, 25, 10, 5});
    for (int i = 0; i < mid_resizes; ++i) {
      widths.push_back(random_width());
    }
    int narrowest = columns;
    for (const int width : widths) {
      narrowest = std::min(narrowest, width);
    }
    // The line fits on the screen at every width of the session, whatever the rows lose to
    // wide characters that do not fit at a row's end; a wide character needs two columns.
    wide_characters_ = narrowest >= 2;
    column_budget_ = tall_ ? 600 : std::min(600, (rows - 3) * std::max(1, narrowest - 1));
    const int steps = uniform(1, 10);
    std::vector<int> resize_before(widths.size());
    for (std::size_t i = 0; i < widths.size(); ++i) {
      resize_before[i] =
          i == 0 && widths.size() > static_cast<std::size_t>(mid_resizes) ? 0 : uniform(0, steps);
    }
    for (int step = 0; step <= steps; ++step) {
      for (std::size_t i = 0; i < widths.size(); ++i) {
        if (resize_before[i] == step) {
          plan.actions.push_back(Action{Action::resizing, {}, chance(0.7), widths[i]});
        }
      }
      if (step < steps) {
        if (Action typing = chance(0.3) ? paste(model) : burst(model); !typing.keys.empty()) {
          plan.actions.push_back(typing);
        }
      }
    }
    if (std::vector<Key> keys = finishing_keys(model); !keys.empty()) {
      plan.actions.push_back(Action{Action::typing, keys, chance(0.3), 0});
    }
    return plan;
  }

 private:
  bool chance(double probability) { return std::bernoulli_distribution(probability)(random_); }

  int uniform(int low, int high) { return std::uniform_int_distribution(low, high)(random_); }

  // An index drawn with the weights given.
  int pick(std::initializer_list<double> weights) {
    return std::discrete_distribution<int>(weights)(random_);
  }

  int random_width() {
    switch (pick({10, 25, 35, 30})) {
      case 0:
        return uniform(narrowest_, 4);
      case 1:
        return uniform(5, 20);
      case 2:
        return uniform(21, 80);
      default:
        return uniform(81, 200);
    }
  }

  std::string random_character() {
    if (wide_characters_ && chance(0.08)) {
      return chance(0.6) ? han : grinning_face;
    }
    if (chance(0.05)) {
      return ".";
    }
    return chance(0.35) ? "0" : std::string(1, static_cast<char>('1' + uniform(0, 8)));
  }

  Key key(Edit edit, std::string character = "") {
    const std::vector<std::string>& bytes = encodings(edit);
    return Key{
        edit, character,
        edit == Edit::insert
            ? character
            : bytes[static_cast<std::size_t>(uniform(0, static_cast<int>(bytes.size()) - 1))]};
  }

  bool fits(const LineModel& model, int columns, std::size_t characters) const {
    return model.columns() + columns <= column_budget_ &&
           model.characters().size() + characters <= 300;
  }

  // Characters typed in one go, as a paste.
  Action paste(LineModel& model) {
    Action action{Action::typing, {}, chance(0.5), 0};
    const int length = tall_ ? uniform(20, 200) : uniform(1, 60);
    for (int i = 0; i < length; ++i) {
      const std::string character = random_character();
      if (fits(model, columns_of(character), 1)) {
        action.keys.push_back(key(Edit::insert, character));
        model.apply(action.keys.back());
      }
    }
    return action;
  }

  // A few keys, typed ahead of the screen.
  Action burst(LineModel& model) {
    Action action{Action::typing, {}, chance(0.5), 0};
    const int count = uniform(1, 6);
    for (int i = 0; i < count; ++i) {
      const int choice = pick({40, 5, 5, 8, 6, 4, 4, 7, 6, 3, 2, 3, 4});
      Key typed =
          choice == 0 ? key(Edit::insert, random_character()) : key(static_cast<Edit>(choice));
      if (typed.edit == Edit::insert && !fits(model, columns_of(typed.character), 1)) {
        continue;
      }
      // A line taller than the window cannot be read off the screen whole: the model says
      // what it is, and it knows the editor's kills and yanks less well than its other keys.
      if (tall_ && typed.edit >= Edit::kill_word) {
        continue;
      }
      if (typed.edit == Edit::yank && model.killed()) {
        const std::vector<std::string>& killed = *model.killed();
        int columns = 0;
        bool wide = false;
        for (const std::string& character : killed) {
          columns += columns_of(character);
          wide = wide || character.size() > 1;
        }
        if (!fits(model, columns, killed.size()) || (wide && !wide_characters_)) {
          continue;
        }
      }
      action.keys.push_back(typed);
      model.apply(typed);
    }
    return action;
  }

  // Keys that make the line a number, most of the time, and most often a channel: from the
  // start, each character that is not a digit erased (but a first point, if the point is
  // not to be moved), and the point put after the first digits that are not zero.
  std::vector<Key> finishing_keys(LineModel& model) {
    std::vector<Key> keys;
    const bool make_number = !is_number(model.text()) && chance(0.85);
    const bool make_channel = (make_number || is_number(model.text())) && chance(0.7);
    if (!make_number && !make_channel) {
      return keys;
    }
    const std::vector<std::string> characters = model.characters();
    std::vector<bool> kept(characters.size());
    std::string digits;
    bool point_kept = false;
    for (std::size_t i = 0; i < characters.size(); ++i) {
      const std::string& c = characters[i];
      const bool digit = c.size() == 1 && c[0] >= '0' && c[0] <= '9';
      kept[i] = digit || (c == "." && !point_kept && !make_channel);
      point_kept = point_kept || (kept[i] && c == ".");
      digits += digit ? c : "";
    }
    std::size_t point_at = std::string::npos;
    if (make_channel) {
      const std::size_t first = digits.find_first_not_of('0');
      if (first != std::string::npos) {
        point_at = first + (digits[first] == '1' && first + 1 < digits.size() ? 2 : 1);
      }
    }
    keys.push_back(key(Edit::home));
    std::size_t kept_count = 0;
    for (std::size_t i = 0; i <= characters.size(); ++i) {
      if (kept_count == point_at) {
        keys.push_back(key(Edit::insert, "."));
        point_at = std::string::npos;
      }
      if (i == characters.size()) {
        break;
      }
      if (kept[i]) {
        keys.push_back(key(Edit::right));
        ++kept_count;
      } else {
        keys.push_back(key(Edit::erase));
      }
    }
    for (const Key& typed : keys) {
      model.apply(typed);
    }
    return keys;
  }

  std::mt19937_64 random_;
  int narrowest_;
  bool wide_characters_ = true;
  bool tall_ = false;
  int column_budget_ = 0;
};

std::string indented(const std::vector<std::string>& rows) {
  std::string text;
  for (const std::string& row : rows) {
    text += "  " + row + "\n";
  }
  return text;
}

// The settings of a run, from the environment.
struct Settings {
  std::uint64_t seed;
  int sessions;
};

// The seed of a run the environment does not set: the same sessions at every run, so that
// a failure in the quick suite is there to be replayed, and a change of the program, not
// chance, is what makes one.
constexpr std::uint64_t default_seed = 20261216;

Settings settings(int default_sessions) {
  Settings chosen{default_seed, default_sessions};
  if (const char* seed = std::getenv("TVCHAN_PROPERTY_SEED")) {
    chosen.seed = std::strtoull(seed, nullptr, 10);
  }
  if (const char* sessions = std::getenv("TVCHAN_PROPERTY_SESSIONS")) {
    chosen.sessions = std::atoi(sessions);
  }
  return chosen;
}

// Takes the sessions of a run, one after another, in one terminal.
class PropertyRun {
 public:
  PropertyRun(Terminal& terminal, Settings settings) : terminal_(terminal), settings_(settings) {}

  void take_all() {
    std::cout << terminal_.name() << ": seed " << settings_.seed << ", " << settings_.sessions
              << " sessions" << std::endl;
    // bash's prompt shows the status of the job that ended last.
    ASSERT_TRUE(terminal_.wait_until([&] { return terminal_.shell_is_reading(); }))
        << terminal_.picture();
    terminal_.send("PS1=\"[\\$?]\\$ \"\r");
    ASSERT_TRUE(terminal_.wait_until([&] {
      return terminal_.shell_is_reading() && terminal_.picture().find("[0]$") != std::string::npos;
    })) << terminal_.picture();
    for (int index = 0; index < settings_.sessions; ++index) {
      if (!program_runs_) {
        start_program(index);
        if (testing::Test::HasFatalFailure()) {
          return;
        }
      }
      const Plan plan = Planner(settings_.seed, index, terminal_.narrowest())
                            .plan(index, model_, rows_, columns_);
      take(plan);
      if (testing::Test::HasFatalFailure()) {
        return;
      }
    }
    std::cout << terminal_.name() << ": " << settings_.sessions << " sessions, " << starts_
              << " programs started, " << tall_lines_ << " lines taller than the window, "
              << kept_resizes_ << " resizes that kept what is above the question, " << drawn_anew_
              << " that drew it anew at the top, " << mismatches_
              << " sessions differing from the model" << std::endl;
    for (const std::string& mismatch : reported_mismatches_) {
      std::cout << mismatch << std::endl;
    }
  }

 private:
  // At bash's prompt: a window of a new size, the screen cleared or not, and the program.
  void start_program(int index) {
    std::mt19937_64 random = random_numbers(settings_.seed, index, 1);
    rows_ = std::uniform_int_distribution(6, 50)(random);
    columns_ = std::uniform_int_distribution(20, 200)(random);
    terminal_.resize(rows_, columns_);
    terminal_.send(std::bernoulli_distribution(0.4)(random) ? "clear; tvchan\r" : "tvchan\r");
    ASSERT_TRUE(terminal_.wait_until([&] {
      return terminal_.program_is_editing() && waits_for_input(terminal_.foreground_group()) &&
             terminal_.anchor_question();
    })) << "the program never showed the question\n"
        << terminal_.picture();
    program_ = terminal_.foreground_group();
    read_before_ = bytes_read_by(program_) - terminal_.bytes_sent();
    model_.forget_kills();
    program_runs_ = true;
    ++starts_;
  }

  std::string replay(const Plan& plan) const {
    return "replay with TVCHAN_PROPERTY_SEED=" + std::to_string(settings_.seed) +
           " TVCHAN_PROPERTY_SESSIONS=" + std::to_string(plan.index + 1) + "\n" + describe(plan);
  }

  std::string shown_line(const std::vector<std::string>& rows) const {
    std::string shown;
    for (const std::string& row : rows) {
      for (const char byte : row) {
        // Blanks are where a wide character did not fit: no line typed has any.
        if (byte != ' ') {
          shown += byte;
        }
      }
    }
    return shown;
  }

  LineLayout layout_now() const { return lay_out(model_.characters(), model_.point(), columns_); }

  bool tall(const LineLayout& layout) const { return static_cast<int>(layout.rows.size()) > rows_; }

  // The screen's row of the line's first row, as the cursor, on the point's row, places it.
  int first_line_row(const LineLayout& layout) const {
    return terminal_.cursor_row() - layout.point_row;
  }

  // Whether the screen shows the model's line as its rows fall at the window's width, with
  // the cursor on the cell where the point is: the whole line, or, of a line taller than the
  // window, rows of it filling the window.
  bool shows_model_line() const {
    const LineLayout layout = layout_now();
    const std::vector<std::string> screen = terminal_.screen_rows();
    const int first = first_line_row(layout);
    const int count = static_cast<int>(layout.rows.size());
    const bool fills = first <= 0 && first + count >= rows_;
    const bool whole = first >= 0 && first + count <= rows_;
    if ((tall(layout) ? !fills : !whole) || terminal_.cursor_column() != layout.point_column) {
      return false;
    }
    const auto screen_row = [&](int index) {
      return index >= 0 && index < static_cast<int>(screen.size())
                 ? screen[static_cast<std::size_t>(index)]
                 : std::string();
    };
    for (int row = 0; row < count; ++row) {
      if (first + row >= 0 && first + row < rows_ &&
          screen_row(first + row) != layout.rows[static_cast<std::size_t>(row)]) {
        return false;
      }
    }
    // Nothing is left below the line.
    return first + count >= rows_ || screen_row(first + count).empty();
  }

  // Waits until the program has read every key typed and waits for more, with the screen
  // still: as the model says it is, or unchanged a while. Then the screen shows what the keys
  // typed make the line, with the cursor where the point is, as far as the model of the keys
  // knows it: a line that fits the window whole, after the question; the rows around the
  // point, of one taller than the window.
  void settle(const Plan& plan, const char* when) {
    const bool after_resize = resized_;
    const std::optional<AboveQuestion> above =
        after_resize ? std::exchange(above_before_resize_, std::nullopt) : std::nullopt;
    std::string last_picture;
    auto still_since = std::chrono::steady_clock::now();
    const bool settled = terminal_.wait_until([&] {
      if (!terminal_.program_is_editing() ||
          bytes_read_by(program_) - read_before_ != terminal_.bytes_sent() ||
          terminal_.unread_keys() != 0 || !waits_for_input(program_)) {
        last_picture.clear();
        return false;
      }
      if (resized_) {
        terminal_.follow_question_drawn_again();
      }
      const std::string picture = terminal_.picture();
      const auto now = std::chrono::steady_clock::now();
      if (picture != last_picture) {
        last_picture = picture;
        still_since = now;
        return false;
      }
      const std::optional<std::vector<std::string>> rows = terminal_.after_question();
      return (rows && (tall(layout_now()) || shown_line(*rows) == model_.text()) &&
              shows_model_line() &&
              (!after_resize || tall(layout_now()) || question_above_line())) ||
             now - still_since > std::chrono::milliseconds(300);
    });
    resized_ = false;
    ASSERT_TRUE(settled) << "the program did not read the keys and wait for more, " << when << "\n"
                         << replay(plan) << terminal_.picture();
    const std::optional<std::vector<std::string>> rows = terminal_.after_question();
    ASSERT_TRUE(rows) << "the question's row was written over, " << when << "\n"
                      << replay(plan) << terminal_.picture();
    if (tall(layout_now())) {
      ASSERT_TRUE(shows_model_line())
          << "the line, taller than the window, does not fill it with its rows around the "
             "cursor, the cursor at the point, "
          << when << "\n"
          << replay(plan) << "the line's rows:\n"
          << indented(layout_now().rows) << terminal_.picture();
      // Once a line fills the window, no key scrolls the screen.
      const int scrolled = terminal_.scrolled_rows();
      ASSERT_TRUE(scrolled_while_tall_ < 0 || scrolled == scrolled_while_tall_)
          << "keys on a line taller than the window added " << scrolled - scrolled_while_tall_
          << " rows to the scrollback, " << when << "\n"
          << replay(plan) << terminal_.picture();
      scrolled_while_tall_ = scrolled;
      return;
    }
    scrolled_while_tall_ = -1;
    if (const std::string shown = shown_line(*rows); shown != model_.text()) {
      if (!mismatched_) {
        mismatched_ = true;
        ++mismatches_;
        if (reported_mismatches_.size() < 5) {
          reported_mismatches_.push_back("the screen shows \"" + shown +
                                         "\" where the model has \"" + model_.text() + "\", " +
                                         when + "\n" + replay(plan));
        }
      }
      return;
    }
    // Where the screen shows the line the model has, the model's point is the editor's.
    ASSERT_TRUE(shows_model_line())
        << "the cursor does not stand where the point is, " << when << ": the model has it at row "
        << layout_now().point_row << ", column " << layout_now().point_column << " of the line\n"
        << replay(plan) << terminal_.picture();
    // After a window change, a person looks for the question above what they type.
    ASSERT_TRUE(!after_resize || question_above_line())
        << "the question is not whole on the rows right above the line, " << when << ", at "
        << columns_ << " columns: it must read\n"
        << indented(question_rows()) << "where the rows above the line read\n"
        << indented(rows_above_line()) << replay(plan) << terminal_.picture();
    if (above && unwrapped_since_drawn_anew()) {
      const std::vector<std::string> after = terminal_.above_question(first_question_row());
      ASSERT_TRUE(terminal_.keeps_above(above->rows, after, above->columns, above->narrowest))
          << "a resize that rewrapped nothing changed what is above the question, " << when
          << ", from " << above->columns << " columns (" << above->narrowest
          << " at the narrowest) to " << columns_ << "\n"
          << replay(plan) << "above the question before:\n"
          << indented(above->rows) << "and after:\n"
          << indented(after) << terminal_.picture();
      ++kept_resizes_;
    }
    follow_question_drawn_anew(after_resize);
  }

  // Where, after a resize, the question moved down to the top of the screen, the program
  // scrolled the screen off and drew the question and the line anew at the window's width:
  // from there, only what it draws since counts.
  void follow_question_drawn_anew(bool after_resize) {
    const int question_at = terminal_.scrolled_rows() + first_question_row();
    if (after_resize && first_question_row() == 0 && question_at > question_at_) {
      widest_since_drawn_anew_ = model_.columns();
      narrowest_since_drawn_anew_ = columns_;
      ++drawn_anew_;
    }
    question_at_ = question_at;
  }

  // The screen's row of the question's first row, above the line's.
  int first_question_row() const {
    return first_line_row(layout_now()) - static_cast<int>(question_rows().size());
  }

  // Whether the question and every line the keys made since the program last drew it from
  // the start (as far as the property knows: at the line's start, or where it was seen to
  // scroll the screen off at a resize) fit, unwrapped, every
  // width since: then at a change of size the program draws both again in place, and what
  // is above the question stays. The window's height never changes within a line.
  bool unwrapped_since_drawn_anew() const {
    return static_cast<int>(prompt.size()) <= narrowest_since_drawn_anew_ &&
           widest_since_drawn_anew_ <= narrowest_since_drawn_anew_;
  }

  void follow_line_width() {
    widest_since_drawn_anew_ = std::max(widest_since_drawn_anew_, model_.columns());
  }

  // The question at the window's width.
  std::vector<std::string> question_rows() const { return wrapped(prompt, columns_); }

  // The row, counted from the first scrolled off, of the line's first row.
  int line_start() { return terminal_.scrolled_rows() + first_line_row(layout_now()); }

  // Whether the question, wrapped at the window's width, is whole on the rows right above
  // the line: where the window cannot hold both, its first rows are the last of the
  // scrollback, and the rest are at the top of the screen.
  bool question_above_line() {
    const std::vector<std::string> rows = terminal_.rows_with_scrollback();
    const std::vector<std::string> question = question_rows();
    const int start = line_start() - static_cast<int>(question.size());
    return start >= 0 && line_start() <= static_cast<int>(rows.size()) &&
           std::equal(question.begin(), question.end(), rows.begin() + start);
  }

  // As many rows above the line as the question has, for a report.
  std::vector<std::string> rows_above_line() {
    const std::vector<std::string> rows = terminal_.rows_with_scrollback();
    const int end = std::clamp(line_start(), 0, static_cast<int>(rows.size()));
    const int start = std::max(0, end - static_cast<int>(question_rows().size()));
    return std::vector<std::string>(rows.begin() + start, rows.begin() + end);
  }

  // A window change where the question and the line's rows wrap at no width keeps
  // everything above the question as it was, but for rows the emulator cuts: what was there
  // once the screen settled before the first of the resizes since, and the narrowest width
  // since, which the program may never see, but a terminal cuts its rows at.
  void resize_keeping_above(const Plan& plan, int columns, bool seen) {
    if (above_before_resize_) {
      above_before_resize_->narrowest = std::min(above_before_resize_->narrowest, columns);
    } else if (seen && shows_model_line()) {
      above_before_resize_ = AboveQuestion{terminal_.above_question(first_question_row()), columns_,
                                           std::min(columns_, columns)};
    }
    narrowest_since_drawn_anew_ = std::min(narrowest_since_drawn_anew_, columns);
    columns_ = columns;
    terminal_.resize(rows_, columns_);
    resized_ = true;
    scrolled_while_tall_ = -1;
    if (!seen || !above_before_resize_ || !unwrapped_since_drawn_anew()) {
      return;
    }
    settle(plan, "after a resize");
    if (testing::Test::HasFatalFailure()) {
      return;
    }
    ASSERT_TRUE(shows_model_line()) << "the line is not drawn again in place after a resize\n"
                                    << replay(plan) << terminal_.picture();
  }

  void take(const Plan& plan) {
    model_.new_line();
    above_before_resize_.reset();
    widest_since_drawn_anew_ = model_.columns();
    narrowest_since_drawn_anew_ = columns_;
    question_at_ = terminal_.scrolled_rows() + first_question_row();
    scrolled_while_tall_ = -1;
    mismatched_ = false;
    for (const Action& action : plan.actions) {
      if (action.kind == Action::resizing) {
        // A person sees the line before the window changes, or changes it at once after
        // keys, while the program may still be reading them and drawing.
        if (action.wait) {
          settle(plan, "before a resize");
          if (testing::Test::HasFatalFailure()) {
            return;
          }
        }
        resize_keeping_above(plan, action.columns, action.wait);
        if (testing::Test::HasFatalFailure()) {
          return;
        }
        continue;
      }
      std::string bytes;
      for (const Key& key : action.keys) {
        bytes += key.bytes;
        model_.apply(key);
        follow_line_width();
      }
      terminal_.send(bytes);
      if (action.wait) {
        settle(plan, "after keys");
        if (testing::Test::HasFatalFailure()) {
          return;
        }
      }
    }
    settle(plan, "at Enter");
    if (testing::Test::HasFatalFailure()) {
      return;
    }
    const std::vector<std::string> rows = *terminal_.after_question();
    // Of a line taller than the window, the rows shown were found to be the line's.
    const std::string shown = tall(layout_now()) ? model_.text() : shown_line(rows);
    tall_lines_ += tall(layout_now()) ? 1 : 0;
    const Answer answer = answer_to(shown);
    std::vector<std::string> expected = answer.lines;
    switch (answer.ending) {
      case Ending::goes_on:
        expected.insert(expected.end(), {"", std::string(prompt)});
        break;
      case Ending::exits:
        expected.emplace_back("[0]$");
        break;
      case Ending::fails:
        expected.emplace_back("[101]$");
        break;
    }
    const std::string picture_at_enter = terminal_.picture();
    terminal_.send("\r");
    const bool answered = terminal_.wait_until([&] {
      const bool state_reached = answer.ending == Ending::goes_on ? terminal_.program_is_editing()
                                                                  : terminal_.shell_is_reading();
      if (!state_reached) {
        return false;
      }
      const std::optional<std::vector<std::string>> after = terminal_.after_question();
      if (!after || !terminal_.ends_with(*after, expected)) {
        return false;
      }
      return answer.ending != Ending::goes_on || terminal_.anchor_question();
    });
    const std::optional<std::vector<std::string>> after = terminal_.after_question();
    ASSERT_TRUE(answered) << "the line shown at Enter was \"" << shown
                          << "\" (the model of the keys has \"" << model_.text()
                          << "\"), and the screen did not end with the answer to it:\n"
                          << indented(expected) << replay(plan)
                          << "the rows after the question at Enter:\n"
                          << indented(rows) << "the screen at Enter, " << picture_at_enter
                          << (after ? "after the question now:\n" + indented(*after)
                                    : "the question no longer shows as it did\n")
                          << "the screen now, " << terminal_.picture();
    program_runs_ = answer.ending == Ending::goes_on;
  }

  Terminal& terminal_;
  Settings settings_;
  LineModel model_;
  bool program_runs_ = false;
  pid_t program_ = -1;
  // What the program had read, less the bytes typed, when it started.
  std::size_t read_before_ = 0;
  int rows_ = 24;
  int columns_ = 80;
  int starts_ = 0;
  int mismatches_ = 0;
  bool mismatched_ = false;
  // Whether the window changed since the screen was last seen still.
  bool resized_ = false;
  // The rows scrolled off when a line taller than the window was last seen, if it was.
  int scrolled_while_tall_ = -1;
  int tall_lines_ = 0;
  int kept_resizes_ = 0;
  // What was above the question when the screen settled before the resizes since, at which
  // width, and the narrowest since.
  struct AboveQuestion {
    std::vector<std::string> rows;
    int columns = 0;
    int narrowest = 0;
  };
  std::optional<AboveQuestion> above_before_resize_;
  // The most columns a line took since the question was drawn from the start, and the
  // fewest the window had.
  int widest_since_drawn_anew_ = 0;
  int narrowest_since_drawn_anew_ = 0;
  // The question's first row, counted from the first scrolled off, when the screen last
  // settled; and how many times a resize was seen to draw it anew at the top.
  int question_at_ = 0;
  int drawn_anew_ = 0;
  std::vector<std::string> reported_mismatches_;
};

const std::vector<std::string> property_environment = {"LANG=C.UTF-8", "TERM=xterm"};

TEST(WhatIsShownIsWhatIsRead, OnLibvterm) {
  VtermTerminal terminal(property_environment, 24, 80);
  PropertyRun(terminal, settings(40)).take_all();
}

TEST(WhatIsShownIsWhatIsRead, OnTmux) {
  if (!tmux_available()) {
    GTEST_SKIP() << "tmux is not installed";
  }
  TmuxTerminal terminal({"LANG=C.UTF-8"}, 24, 80);
  PropertyRun(terminal, settings(15)).take_all();
}

TEST(WhatIsShownIsWhatIsRead, OnGnuScreen) {
  if (!gnu_screen_available()) {
    GTEST_SKIP() << "GNU screen 4 or 5 is not installed";
  }
  GnuScreenTerminal terminal({"LANG=C.UTF-8"}, 24, 80);
  PropertyRun(terminal, settings(15)).take_all();
}

}  // namespace
}  // namespace screen

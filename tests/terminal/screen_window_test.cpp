// The line in the window it is drawn in, on libvterm (which cuts rows at a narrower width)
// and on tmux (which rewraps them): a window change that keeps what is above the line where
// it was, and one that shows the question whole above the line, the earlier answers kept in
// the scrollback; a line taller than the window shown around the cursor without a row added
// to the scrollback at any key, and a byte that is not UTF-8 drawn in the columns the cursor
// is counted by.

#include <gtest/gtest.h>
#include <sys/types.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "case_name.hpp"
#include "screen_session.hpp"
#include "tmux_session.hpp"

namespace screen {
namespace {

// What these tests need of an emulator with bash in it, the program started.
class Emulator {
 public:
  virtual ~Emulator() = default;
  // Types keys once the program's editor waits for them.
  virtual void type(std::string_view keys) = 0;
  virtual bool wait_until(const std::function<bool()>& condition) = 0;
  // The window made rows by columns, then a wait for the program to have drawn at that size
  // and the emulator all it wrote: a drawing still on its way at the next step would be
  // carried out at the size that step makes (tmux tells the pane of a size up to a quarter
  // second after it takes it), a case of its own rather than the one a test sets up.
  void resize(int rows, int columns) {
    const pid_t program = foreground_group();
    const std::size_t written = bytes_written_by(program);
    const std::size_t drawn = output_drawn();
    change_size(rows, columns);
    if (!wait_until([&] {
          return waits_for_input(program) &&
                 output_drawn() - drawn >= bytes_written_by(program) - written;
        })) {
      throw std::runtime_error("the program did not draw at " + std::to_string(rows) + " rows of " +
                               std::to_string(columns) + " columns\n" + text());
    }
  }
  // The screen's rows, without their trailing blanks, as last seen.
  virtual std::vector<std::string> rows() const = 0;
  virtual int cursor_row() const = 0;
  virtual int cursor_column() const = 0;
  // The rows scrolled off the top so far, into the scrollback.
  virtual int scrolled_rows() = 0;
  // Every row kept, those scrolled off the top first (tmux's lines, each put together from
  // the rows it wraps over), as last seen.
  virtual std::vector<std::string> kept_rows() const = 0;
  virtual std::string text() const = 0;
  virtual pid_t foreground_group() const = 0;
  // What the processes wrote that the emulator has drawn, as they wrote it.
  virtual std::size_t output_drawn() const = 0;
  virtual void change_size(int rows, int columns) = 0;

  std::string row(int index) const {
    const std::vector<std::string> shown = rows();
    return index >= 0 && index < static_cast<int>(shown.size())
               ? shown[static_cast<std::size_t>(index)]
               : std::string();
  }
  std::string cursor_row_text() const { return row(cursor_row()); }
};

class Libvterm final : public Emulator {
 public:
  Libvterm(int rows, int columns) : session_(utf8_locale, rows, columns) { session_.run("tvchan"); }
  void type(std::string_view keys) override { session_.type(keys); }
  bool wait_until(const std::function<bool()>& condition) override {
    return session_.wait_until(condition);
  }
  void change_size(int rows, int columns) override { session_.resize(rows, columns); }
  pid_t foreground_group() const override { return session_.foreground_group(); }
  std::size_t output_drawn() const override { return bytes_as_written(session_.output()); }
  std::vector<std::string> rows() const override {
    std::vector<std::string> shown;
    for (int i = 0; i < session_.rows(); ++i) {
      shown.push_back(session_.row(i));
    }
    return shown;
  }
  int cursor_row() const override { return session_.cursor_row_index(); }
  int cursor_column() const override { return session_.cursor_column(); }
  int scrolled_rows() override { return session_.scrolled_rows(); }
  std::vector<std::string> kept_rows() const override {
    std::vector<std::string> kept;
    for (int i = 0; i < session_.scrolled_rows(); ++i) {
      kept.push_back(session_.scrolled_row(i));
    }
    const std::vector<std::string> shown = rows();
    kept.insert(kept.end(), shown.begin(), shown.end());
    return kept;
  }
  // The screen and what the processes do, for a failure's message.
  std::string text() const override { return session_.screen_and_processes(); }

 private:
  ScreenSession session_;
};

class Tmux final : public Emulator {
 public:
  Tmux(int rows, int columns) : session_({"LANG=C.UTF-8"}, rows, columns) {
    EXPECT_TRUE(session_.wait_until([&] { return session_.shell_is_reading(); }));
    session_.send("tvchan\r");
  }
  void type(std::string_view keys) override {
    ASSERT_TRUE(session_.wait_until([&] { return session_.program_is_editing(); })) << text();
    session_.send(keys);
  }
  bool wait_until(const std::function<bool()>& condition) override {
    return session_.wait_until(condition);
  }
  void change_size(int rows, int columns) override { session_.resize(rows, columns); }
  pid_t foreground_group() const override { return session_.foreground_group(); }
  std::size_t output_drawn() const override { return session_.output_drawn(); }
  std::vector<std::string> rows() const override { return session_.screen_rows(); }
  int cursor_row() const override { return session_.cursor_row(); }
  int cursor_column() const override { return session_.cursor_column(); }
  int scrolled_rows() override { return session_.history_size(); }
  std::vector<std::string> kept_rows() const override { return session_.lines(); }
  std::string text() const override { return session_.text() + session_.processes(); }

 private:
  TmuxSession session_;
};

std::unique_ptr<Emulator> start_program(std::string_view emulator, int rows, int columns) {
  if (emulator == "tmux") {
    return std::make_unique<Tmux>(rows, columns);
  }
  return std::make_unique<Libvterm>(rows, columns);
}

class InTheWindow : public testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    if (GetParam() == "tmux" && !tmux_available()) {
      GTEST_SKIP() << "tmux is not installed";
    }
  }
};

INSTANTIATE_TEST_SUITE_P(Emulators, InTheWindow, testing::Values("libvterm", "tmux"),
                         [](const testing::TestParamInfo<std::string>& emulator) {
                           return emulator.param;
                         });

// The cursor at the end of the line, which shows as shown on the cursor's row.
bool line_shown_with_cursor(const Emulator& emulator, const std::string& shown) {
  return emulator.cursor_row_text() == shown &&
         emulator.cursor_column() == static_cast<int>(shown.size());
}

// At 80 columns, with the answers to 14 and 7 on the screen and 21 typed, the window
// narrowed to 60 columns and widened to 120: no row of the question or of the line wraps
// at either width, so the line is drawn again in place, and every row above it stays as it
// was (nothing there is as wide as 60 columns), none going to the scrollback.
TEST_P(InTheWindow, AWindowChangeKeepsTheAnswersAboveTheLine) {
  const std::unique_ptr<Emulator> emulator = start_program(GetParam(), 24, 80);
  emulator->type("14\r");
  emulator->type("7\r");
  emulator->type("21");
  ASSERT_TRUE(emulator->wait_until([&] {
    return line_shown_with_cursor(*emulator, "21") &&
           emulator->row(emulator->cursor_row() - 1) == prompt;
  })) << emulator->text();
  const std::vector<std::string> before = emulator->rows();
  const int line_row = emulator->cursor_row();
  const int scrolled = emulator->scrolled_rows();
  for (const int columns : {60, 120}) {
    emulator->resize(24, columns);
    // The line drawn again: a key typed after the change shows.
    emulator->type(columns == 60 ? "." : "\x7f");
    const std::string shown = columns == 60 ? "21." : "21";
    ASSERT_TRUE(emulator->wait_until([&] { return line_shown_with_cursor(*emulator, shown); }))
        << "at " << columns << " columns\n"
        << emulator->text();
    EXPECT_EQ(emulator->cursor_row(), line_row) << emulator->text();
    const std::vector<std::string> after = emulator->rows();
    for (int i = 0; i < line_row; ++i) {
      EXPECT_EQ(after[static_cast<std::size_t>(i)], before[static_cast<std::size_t>(i)])
          << "row " << i << " at " << columns << " columns\n"
          << emulator->text();
    }
    EXPECT_EQ(emulator->scrolled_rows(), scrolled) << emulator->text();
  }
}

// text's rows at width columns, as a terminal wraps them, each without its trailing blanks.
std::vector<std::string> wrapped(std::string_view text, int columns) {
  std::vector<std::string> rows;
  for (std::size_t start = 0; start < text.size(); start += static_cast<std::size_t>(columns)) {
    std::string row(text.substr(start, static_cast<std::size_t>(columns)));
    rows.push_back(row.substr(0, row.find_last_not_of(' ') + 1));
  }
  return rows;
}

// The question's rows, then the line's, at the window's width, end on the cursor's row, the
// cursor after the line.
bool question_and_line_shown(const Emulator& emulator, const std::string& line, int columns) {
  std::vector<std::string> block = wrapped(prompt, columns);
  const std::vector<std::string> line_rows = wrapped(line, columns);
  block.insert(block.end(), line_rows.begin(), line_rows.end());
  const int first = emulator.cursor_row() - static_cast<int>(block.size()) + 1;
  for (std::size_t i = 0; i < block.size(); ++i) {
    if (emulator.row(first + static_cast<int>(i)) != block[i]) {
      return false;
    }
  }
  return first >= 0 && emulator.cursor_column() == static_cast<int>(line_rows.back().size());
}

struct WindowSize {
  int rows;
  int columns;
};

struct SizeChangeCase {
  const char* name;
  std::string line;
  // From 24 rows of 80 columns, one after the other.
  std::vector<WindowSize> sizes;
  // Whether the answers' first rows fit every width, so that none of them is cut.
  bool answers_fit;
};

void PrintTo(const SizeChangeCase& c, std::ostream* os) {
  *os << c.name;
}

std::string wrapped_line() {
  std::string line(100, '0');
  line[0] = '1';
  return line;
}

const std::vector<SizeChangeCase> size_changes = {
    {"QuestionWiderThanTheNewWidth", "21", {{24, 40}}, true},
    {"To12ColumnsThen40", "21", {{24, 12}, {24, 40}}, false},
    {"To4ColumnsThen40", "21", {{24, 4}, {24, 40}}, false},
    {"WrappedLineNarrowerAndLower", wrapped_line(), {{10, 40}}, true},
    {"WrappedLineLower", wrapped_line(), {{8, 80}}, true},
    {"WrappedLineWiderAndLower", wrapped_line(), {{8, 120}}, true},
};

class AfterAChangeOfSize : public testing::TestWithParam<std::tuple<std::string, SizeChangeCase>> {
 protected:
  void SetUp() override {
    if (std::get<0>(GetParam()) == "tmux" && !tmux_available()) {
      GTEST_SKIP() << "tmux is not installed";
    }
  }
};

INSTANTIATE_TEST_SUITE_P(
    Emulators, AfterAChangeOfSize,
    testing::Combine(testing::Values("libvterm", "tmux"), testing::ValuesIn(size_changes)),
    [](const testing::TestParamInfo<std::tuple<std::string, SizeChangeCase>>& each) {
      return std::get<0>(each.param) + "_" + std::get<1>(each.param).name;
    });

// With the answers to 14 and 7 above the line, at a window size where the question's rows
// or the line's do not stay whole (a row wider than the new width, which libvterm cuts and
// tmux rewraps, or a row wrapped at the old width), the screen shows the question whole
// right above the line, at the new width; and the earlier answers are kept, on the screen or
// scrolled off into the scrollback, not erased.
TEST_P(AfterAChangeOfSize, TheQuestionShowsWholeAboveTheLine) {
  const SizeChangeCase& c = std::get<1>(GetParam());
  const std::unique_ptr<Emulator> emulator = start_program(std::get<0>(GetParam()), 24, 80);
  emulator->type("14\r");
  emulator->type("7\r");
  emulator->type(c.line);
  ASSERT_TRUE(emulator->wait_until([&] { return question_and_line_shown(*emulator, c.line, 80); }))
      << emulator->text();
  for (const WindowSize size : c.sizes) {
    emulator->resize(size.rows, size.columns);
    ASSERT_TRUE(emulator->wait_until([&] {
      return question_and_line_shown(*emulator, c.line, size.columns);
    })) << "at "
        << size.rows << " rows of " << size.columns << " columns\n"
        << emulator->text();
  }
  if (c.answers_fit) {
    const std::vector<std::string> kept = emulator->kept_rows();
    for (const std::string answer : {"Channel 14 is UHF", "Channel 7 is High VHF"}) {
      EXPECT_EQ(std::count(kept.begin(), kept.end(), answer), 1) << answer << "\n"
                                                                 << emulator->text();
    }
  }
}

// At 30 columns the question takes two rows. The window made taller, twice: a row that ran on
// may join the next if the terminal meets the drawing at a wider size (sizes in a row), where
// going up in place would go over the answers above, so the screen is scrolled off. The
// question shows whole, once, right above the line, and the earlier answer once, kept.
TEST_P(InTheWindow, ATallerWindowDrawsAWrappedQuestionOnItsOwnRows) {
  const std::unique_ptr<Emulator> emulator = start_program(GetParam(), 24, 30);
  emulator->type("14\r");
  emulator->type("7");
  ASSERT_TRUE(emulator->wait_until([&] { return question_and_line_shown(*emulator, "7", 30); }))
      << emulator->text();
  const std::vector<std::string> question_rows = wrapped(prompt, 30);
  std::string line = "7";
  for (const int rows : {40, 41}) {
    emulator->resize(rows, 30);
    line += '.';
    emulator->type(".");
    ASSERT_TRUE(emulator->wait_until([&] {
      const std::vector<std::string> shown = emulator->rows();
      const std::vector<std::string> kept = emulator->kept_rows();
      return question_and_line_shown(*emulator, line, 30) &&
             std::count(shown.begin(), shown.end(), question_rows.front()) == 1 &&
             std::count(kept.begin(), kept.end(), "Channel 14 is UHF") == 1;
    })) << "at "
        << rows << " rows\n"
        << emulator->text();
  }
}

// A line taller than the window shows its rows around the cursor, the question's in the
// scrollback (which some terminals bring back in a taller window). The window made taller:
// the question shows whole right above the line, and each of the line's rows once.
TEST_P(InTheWindow, ATallerWindowShowsALineThatWasTallerThanTheWindowWhole) {
  const std::unique_ptr<Emulator> emulator = start_program(GetParam(), 24, 80);
  emulator->type("3\r");
  std::string line = wrapped_line();
  emulator->type(line);
  ASSERT_TRUE(emulator->wait_until([&] { return question_and_line_shown(*emulator, line, 80); }))
      << emulator->text();
  emulator->resize(2, 80);
  ASSERT_TRUE(emulator->wait_until([&] {
    return emulator->row(0) == line.substr(0, 80) &&
           line_shown_with_cursor(*emulator, line.substr(80));
  })) << emulator->text();
  emulator->resize(20, 80);
  line += '.';
  emulator->type(".");
  ASSERT_TRUE(emulator->wait_until([&] {
    const std::vector<std::string> shown = emulator->rows();
    return question_and_line_shown(*emulator, line, 80) &&
           std::count(shown.begin(), shown.end(), line.substr(0, 80)) == 1;
  })) << emulator->text();
}

// A line that grew taller than the window, its question going to the scrollback, then
// shortened to one row: a taller window shows the question once, whole, right above it, and
// none of the long line's rows, which some terminals bring back from the scrollback.
TEST_P(InTheWindow, ATallerWindowAfterALineThatOutgrewItShowsTheQuestionAboveTheLine) {
  const std::unique_ptr<Emulator> emulator = start_program(GetParam(), 3, 80);
  const std::string zeros(250, '0');
  emulator->type(zeros);
  ASSERT_TRUE(emulator->wait_until([&] {
    return emulator->row(0) == zeros.substr(80, 80) &&
           line_shown_with_cursor(*emulator, "0000000000");
  })) << emulator->text();
  emulator->type(join({ctrl_u, "7"}));
  ASSERT_TRUE(emulator->wait_until([&] { return line_shown_with_cursor(*emulator, "7"); }))
      << emulator->text();
  emulator->resize(20, 80);
  emulator->type(".");
  ASSERT_TRUE(emulator->wait_until([&] {
    const std::vector<std::string> shown = emulator->rows();
    return question_and_line_shown(*emulator, "7.", 80) &&
           std::count(shown.begin(), shown.end(), zeros.substr(0, 80)) == 0 &&
           std::count(shown.begin(), shown.end(), std::string(prompt)) == 1;
  })) << emulator->text();
}

// A window change that the terminal meets before it has drawn the last keys: at 80 columns,
// 140 zeros (two rows) typed, erased with Ctrl-U, and 21 typed; the window narrowed to 50
// columns before the terminal draws any of it, so that it draws the zeros on three rows, and
// the drawings after them, made for two, leave a row of zeros behind. The question still
// shows whole right above the line.
TEST(InTheWindow, AChangeOfSizeBeforeTheTerminalDrewTheKeysLeavesNoRowBehind) {
  ScreenSession session(utf8_locale, 24, 80);
  session.run("tvchan");
  ASSERT_TRUE(session.wait_until([&] {
    return session.cursor_row() == "" && session.shows(prompt);
  })) << session.text();
  session.type("");
  session.hold_output();
  for (const std::string& keys : {std::string(140, '0'), join({ctrl_u, "21"})}) {
    session.type(keys);
    const std::string drawn = keys.substr(keys.size() - 2);
    ASSERT_TRUE(session.wait_until([&] {
      return session.unread_keys() == 0 && session.held_output().ends_with(drawn);
    })) << session.held_output();
  }
  session.resize(24, 50);
  session.release_output();
  ASSERT_TRUE(session.wait_until([&] {
    return session.cursor_row() == "21" && session.cursor_column() == 2 &&
           session.row(session.cursor_row_index() - 1) == prompt &&
           session.rows_starting("000") == 0;
  })) << session.text();
}

// At 80 columns: 14 answered, and 21 typed on the line below the next question.
void answer_14_and_type_21(ScreenSession& session) {
  session.run("tvchan");
  session.type("14\r");
  session.type("21");
  ASSERT_TRUE(session.wait_until([&] {
    return session.cursor_row() == "21" && session.row(session.cursor_row_index() - 1) == prompt;
  })) << session.screen_and_processes();
}

// From there, the window narrowed to 30 columns, below the question's width: the program's
// drawing at the top of a screen scrolled off, kept from the emulator until released.
void hold_a_drawing_at_the_top_for_30_columns(ScreenSession& session) {
  ASSERT_NO_FATAL_FAILURE(answer_14_and_type_21(session));
  session.hold_output();
  session.resize(24, 30);
  ASSERT_TRUE(session.wait_until([&] {
    return session.unread_keys() == 0 && session.held_output().ends_with("21");
  })) << testing::PrintToString(session.held_output());
}

// A drawing at the top of a screen scrolled off, made for 24 rows of 30 columns, that the
// terminal meets at 40 rows (a size between two signals, or rows given back from the
// scrollback): its line feeds scroll nothing off, and the question is drawn below what is
// left above, not over it, with the line below it and nothing after. The answer and the line
// it answers stay whole. Told the size of 40 rows, the program scrolls it all off, whole.
TEST(InTheWindow, ADrawingAtTheTopMetAtATallerSizeDrawsOverNoRowAboveIt) {
  ScreenSession session(utf8_locale, 24, 80);
  ASSERT_NO_FATAL_FAILURE(hold_a_drawing_at_the_top_for_30_columns(session));
  session.resize(40, 30, ScreenSession::Size::passing);
  session.release_output();
  const auto shown_once = [&](std::string_view row) {
    int count = 0;
    for (int i = 0; i < session.scrolled_rows(); ++i) {
      count += session.scrolled_row(i) == row ? 1 : 0;
    }
    for (int i = 0; i < session.rows(); ++i) {
      count += session.row(i) == row ? 1 : 0;
    }
    return count == 1;
  };
  const auto question_and_line_whole = [&] {
    const int line_row = session.cursor_row_index();
    bool nothing_below = true;
    for (int i = line_row + 1; i < session.rows(); ++i) {
      nothing_below = nothing_below && session.row(i).empty();
    }
    return session.cursor_row() == "21" && session.cursor_column() == 2 &&
           session.row(line_row - 2) == prompt.substr(0, 30) &&
           session.row(line_row - 1) == prompt.substr(30) && nothing_below && shown_once("14") &&
           shown_once("Channel 14 is UHF") && shown_once("Channel frequency is 473 MHz");
  };
  ASSERT_TRUE(session.wait_until(question_and_line_whole)) << session.screen_and_processes();
  session.resize(40, 30);
  ASSERT_TRUE(session.wait_until([&] {
    return session.cursor_row_index() == 2 && question_and_line_whole();
  })) << session.screen_and_processes();
}

// Keys that add to the end of a line write only themselves, no movement of the cursor nor an
// erasure: a terminal that meets a new window size before it draws them (VTE, right after a
// burst of keys), and rewraps the line's rows into fewer, takes no row above the line for one
// of its own, and erases none of the answers there. In a window 20 columns wide, of 24 rows,
// or of 3, where the line of four rows shows its last three.
class KeysAddedAtTheEnd : public testing::TestWithParam<int> {};

INSTANTIATE_TEST_SUITE_P(InTheWindow, KeysAddedAtTheEnd, testing::Values(24, 3),
                         [](const testing::TestParamInfo<int>& rows) {
                           return std::to_string(rows.param) + "_rows";
                         });

TEST_P(KeysAddedAtTheEnd, WriteOnlyThemselves) {
  ScreenSession session(utf8_locale, GetParam(), 20);
  session.run("tvchan");
  std::string line(65, '0');
  line[0] = '1';
  session.type(line);
  ASSERT_TRUE(session.wait_until([&] {
    return session.cursor_row() == line.substr(60) && session.cursor_column() == 5;
  })) << session.screen_and_processes();
  session.hold_output();
  session.type("00000");
  ASSERT_TRUE(session.wait_until([&] {
    return session.unread_keys() == 0 && session.held_output().ends_with("00000");
  })) << session.held_output();
  EXPECT_EQ(session.held_output().find('\x1b'), std::string::npos)
      << testing::PrintToString(session.held_output());
  session.release_output();
  ASSERT_TRUE(session.wait_until([&] {
    return session.cursor_row() == line.substr(60) + "00000" && session.cursor_column() == 10 &&
           session.row(session.cursor_row_index() - 1) == line.substr(40, 20);
  })) << session.screen_and_processes();
}

// Rows below the line that the terminal made of a drawing it met at another size (here put
// there as the emulator's own doing) are scrolled up with the rest, onto the rows the
// question and the line are drawn on at the top, and erased, not left behind them.
TEST(InTheWindow, ADrawingAtTheTopErasesWhatTheTerminalLeftBelowTheLine) {
  ScreenSession session(utf8_locale, 24, 80);
  ASSERT_NO_FATAL_FAILURE(hold_a_drawing_at_the_top_for_30_columns(session));
  // Two rows below the line, the cursor saved (ESC 7) and put back (ESC 8) around them.
  session.move_as_the_emulator("\0337\r\n\n" + std::string(25, '#') + "\0338");
  session.release_output();
  ASSERT_TRUE(session.wait_until([&] {
    return session.cursor_row_index() == 2 && session.cursor_row() == "21" &&
           session.row(0) == prompt.substr(0, 30) && session.row(1) == prompt.substr(30) &&
           session.text().find('#') == std::string::npos;
  })) << session.screen_and_processes();
}

// Two sizes in a row, 80 then 6 then 57 columns, whose signals come as one: the program sees
// 57 alone, at which every row it drew stays whole, but libvterm, as xterm, has cut the
// question at 6. The question is drawn again in place, whole, with the line below it, and the
// answer above stays where it was, as the terminal cut it.
TEST(InTheWindow, SizesInARowWhoseSignalsCameAsOneShowTheQuestionWhole) {
  ScreenSession session(utf8_locale, 24, 80);
  ASSERT_NO_FATAL_FAILURE(answer_14_and_type_21(session));
  const int line_row = session.cursor_row_index();
  session.resize(24, 6, ScreenSession::Size::passing);
  session.resize(24, 57);
  ASSERT_TRUE(session.wait_until([&] {
    return session.row(line_row - 1) == prompt && session.row(line_row) == "21" &&
           session.cursor_row_index() == line_row && session.cursor_column() == 2;
  })) << session.screen_and_processes();
  // Cut at 6 columns by libvterm, on the rows where it was.
  EXPECT_EQ(session.row(line_row - 6), "Channe") << session.text();
  session.type("\r");
  ASSERT_TRUE(session.wait_until([&] { return session.rows_starting("Channel 21 is UHF") == 1; }))
      << session.screen_and_processes();
}

// At 80 columns, a line of 60 characters and the window narrowed to 60: the line still fits
// its row, the cursor after it on the last column, so it is drawn again in place, once,
// below the question and bash's command line, which stay where they were.
TEST_P(InTheWindow, ALineAsWideAsTheNewWidthIsDrawnAgainInPlace) {
  const std::unique_ptr<Emulator> emulator = start_program(GetParam(), 24, 80);
  std::string line(60, '0');
  line[0] = '1';
  emulator->type(line);
  ASSERT_TRUE(emulator->wait_until([&] { return line_shown_with_cursor(*emulator, line); }))
      << emulator->text();
  emulator->resize(24, 60);
  emulator->type("5");
  ASSERT_TRUE(emulator->wait_until([&] {
    int shown = 0;
    for (const std::string& row : emulator->rows()) {
      shown += row.starts_with("1000") ? 1 : 0;
    }
    return shown == 1 && line_shown_with_cursor(*emulator, "5") &&
           emulator->row(emulator->cursor_row() - 1) == line &&
           emulator->row(emulator->cursor_row() - 2) == prompt && emulator->row(0) == "$ tvchan";
  })) << emulator->text();
}

// At 20 columns and 5 rows, 3. and 120 zeros take 7 rows: the window shows the rows around
// the cursor. Home puts the cursor on the line's first character, shown on the screen's top
// row; 1 typed there shows there; End shows the line's last row again, and no key adds a row
// to the scrollback (the line's first row, on the screen's top row, is not erased with the
// rest of the screen, which some terminals save whole in their scrollback).
TEST_P(InTheWindow, ALineTallerThanTheWindowShowsTheRowsAroundTheCursor) {
  const std::unique_ptr<Emulator> emulator = start_program(GetParam(), 5, 20);
  const std::string zeros(120, '0');
  emulator->type("3." + zeros);
  // 122 characters: six full rows and two characters on the seventh.
  ASSERT_TRUE(emulator->wait_until([&] { return line_shown_with_cursor(*emulator, "00"); }))
      << emulator->text();
  const int scrolled = emulator->scrolled_rows();
  emulator->type("\x1b[H");
  ASSERT_TRUE(emulator->wait_until([&] {
    return emulator->cursor_row_text() == "3." + zeros.substr(0, 18) &&
           emulator->cursor_column() == 0;
  })) << "the cursor is not on the line's first character\n"
      << emulator->text();
  EXPECT_EQ(emulator->cursor_row(), 0) << emulator->text();
  emulator->type("1");
  ASSERT_TRUE(emulator->wait_until([&] {
    return emulator->cursor_row_text() == "13." + zeros.substr(0, 17) &&
           emulator->cursor_column() == 1 && emulator->row(1) == std::string(20, '0');
  })) << "the 1 typed does not show\n"
      << emulator->text();
  emulator->type("\x1b[F");
  ASSERT_TRUE(emulator->wait_until([&] { return line_shown_with_cursor(*emulator, "000"); }))
      << emulator->text();
  EXPECT_EQ(emulator->cursor_row(), 4) << emulator->text();
  EXPECT_EQ(emulator->scrolled_rows(), scrolled) << emulator->text();
}

// The same line, and the window's height changed under it: 8 rows show the whole line
// below where the window's rows were, 3 rows the line's last three, the cursor at its end.
TEST_P(InTheWindow, AChangeOfHeightShowsTheLineThroughTheNewWindow) {
  const std::unique_ptr<Emulator> emulator = start_program(GetParam(), 5, 20);
  const std::string zeros(120, '0');
  emulator->type("3." + zeros);
  ASSERT_TRUE(emulator->wait_until([&] { return line_shown_with_cursor(*emulator, "00"); }))
      << emulator->text();
  emulator->resize(8, 20);
  ASSERT_TRUE(emulator->wait_until([&] {
    const int first = emulator->cursor_row() - 6;
    for (int row = first + 1; row < first + 6; ++row) {
      if (emulator->row(row) != std::string(20, '0')) {
        return false;
      }
    }
    return first >= 0 && emulator->row(first) == "3." + zeros.substr(0, 18) &&
           line_shown_with_cursor(*emulator, "00");
  })) << "the line does not show whole in 8 rows\n"
      << emulator->text();
  emulator->resize(3, 20);
  ASSERT_TRUE(emulator->wait_until([&] {
    return emulator->row(0) == std::string(20, '0') && emulator->row(1) == std::string(20, '0') &&
           emulator->cursor_row() == 2 && line_shown_with_cursor(*emulator, "00");
  })) << "the line's last rows do not fill 3 rows\n"
      << emulator->text();
  emulator->type("\x1b[H");
  ASSERT_TRUE(emulator->wait_until([&] {
    return emulator->cursor_row() == 0 && emulator->cursor_column() == 0 &&
           emulator->row(0) == "3." + zeros.substr(0, 18);
  })) << emulator->text();
}

// A line of two rows, the cursor on its first, and the window made so low that the first
// is the last row shown: the rows below the cursor are gone, and the line, drawn again from
// its first row, shows there, with nothing written over the question above it.
TEST_P(InTheWindow, AWindowMadeLowerUnderTheCursorKeepsTheRowsAboveTheLine) {
  const std::unique_ptr<Emulator> emulator = start_program(GetParam(), 24, 20);
  // 1 and 30 zeros.
  std::string line(31, '0');
  line[0] = '1';
  emulator->type(line + "\x1b[H");
  ASSERT_TRUE(emulator->wait_until([&] {
    return emulator->cursor_row_text() == line.substr(0, 20) && emulator->cursor_column() == 0;
  })) << emulator->text();
  const int line_row = emulator->cursor_row();
  const std::string question_end = emulator->row(line_row - 1);
  std::string edited = line.substr(0, 20);
  edited.insert(edited.begin(), '2');
  edited.pop_back();
  emulator->resize(line_row + 1, 20);
  emulator->type("2");
  ASSERT_TRUE(emulator->wait_until([&] {
    return emulator->cursor_column() == 1 && emulator->cursor_row_text() == edited;
  })) << emulator->text();
  EXPECT_EQ(emulator->row(emulator->cursor_row() - 1), question_end) << emulator->text();
}

// kitty moves the cursor to the last row of a wrapped line when the window gets lower. With
// the answer to 14 above and the cursor on the first row of a line of two, the window made
// lower and the cursor moved so: the question shows once, right above the line, the cursor
// at the point, for the line is drawn at the top of a screen scrolled off.
TEST(InTheWindow, ALowerWindowThatMovesTheCursorWithinALineShowsTheQuestionOnce) {
  ScreenSession session(utf8_locale, 24, 80);
  session.run("tvchan");
  ASSERT_TRUE(session.wait_until([&] { return session.rows_starting(prompt) == 1; }))
      << session.text();
  session.type("14\r");
  const std::string line = wrapped_line();
  session.type(line + "\x1b[H");
  ASSERT_TRUE(session.wait_until([&] {
    return session.rows_starting(prompt) == 2 && session.cursor_row() == line.substr(0, 80) &&
           session.cursor_column() == 0;
  })) << session.screen_and_processes();
  session.resize(20, 80, ScreenSession::Size::passing);
  session.move_as_the_emulator("\x1b[B");
  session.resize(20, 80);
  ASSERT_TRUE(session.wait_until([&] {
    const int line_row = session.cursor_row_index();
    return session.rows_starting(prompt) == 1 && session.row(line_row - 1) == prompt &&
           session.cursor_row() == line.substr(0, 80) && session.cursor_column() == 0 &&
           session.row(line_row + 1) == line.substr(80);
  })) << session.screen_and_processes();
}

// At 80 by 24, a line of 3,000 characters (38 rows): Backspace, key after key, adds no row to
// the scrollback; nor do Home and a key typed there.
TEST_P(InTheWindow, NoKeyOnALongLineAddsToTheScrollback) {
  const std::unique_ptr<Emulator> emulator = start_program(GetParam(), 24, 80);
  std::string line(3000, '0');
  line[0] = '1';
  emulator->type(line);
  ASSERT_TRUE(emulator->wait_until([&] {
    return line_shown_with_cursor(*emulator, std::string(40, '0'));
  })) << emulator->text();
  const int scrolled = emulator->scrolled_rows();
  for (int erased = 1; erased <= 5; ++erased) {
    emulator->type("\x7f");
    ASSERT_TRUE(emulator->wait_until([&] {
      return line_shown_with_cursor(*emulator,
                                    std::string(40 - static_cast<std::size_t>(erased), '0'));
    })) << emulator->text();
  }
  emulator->type(
      "\x1b[H"
      "2");
  ASSERT_TRUE(emulator->wait_until([&] {
    return emulator->cursor_row() == 0 && emulator->cursor_column() == 1 &&
           emulator->row(0).starts_with("210");
  })) << emulator->text();
  EXPECT_EQ(emulator->scrolled_rows(), scrolled) << emulator->text();
}

// A byte that is not UTF-8 shows as \377, and the cursor is counted over those four
// columns: Left from the end stands on the 4 after it, and a 2 typed there shows before it.
// (tmux types no such byte.)
TEST(InTheWindow, AByteThatIsNotUtf8TakesTheColumnsItIsDrawnIn) {
  const std::unique_ptr<Emulator> emulator = start_program("libvterm", 24, 80);
  emulator->type(
      "1\xff"
      "4\x1b[D");
  ASSERT_TRUE(emulator->wait_until([&] {
    return emulator->cursor_row_text() == "1\\3774" && emulator->cursor_column() == 5;
  })) << emulator->text();
  emulator->type("2");
  ASSERT_TRUE(emulator->wait_until([&] {
    return emulator->cursor_row_text() == "1\\37724" && emulator->cursor_column() == 6;
  })) << emulator->text();
}

// A terminal that tells no size along one side (stty rows 0, or cols 0) still has the line
// drawn and read as the keys make it: no bound on the rows, or 80 columns.
class WithoutASize : public testing::TestWithParam<const char*> {};

TEST_P(WithoutASize, TheLineIsDrawnAndReadAsTyped) {
  ScreenSession session(utf8_locale, 24, 100);
  session.run(std::string("stty ") + GetParam() + " 0");
  session.run("tvchan");
  session.type(join({"4", left, "1"}));
  ASSERT_TRUE(session.wait_until([&] {
    return session.cursor_row() == "14" && session.cursor_column() == 1 &&
           session.row(session.cursor_row_index() - 1) == prompt;
  })) << session.text();
  session.type("\r");
  ASSERT_TRUE(session.wait_until([&] { return session.rows_starting("Channel 14 is UHF") == 1; }))
      << session.text();
  session.type("0\r");
  EXPECT_EQ(status_of_last_job(session), 0);
}

INSTANTIATE_TEST_SUITE_P(Window, WithoutASize, testing::Values("rows", "cols"), CaseNames{});

}  // namespace
}  // namespace screen

// The line drawn again: by Ctrl-L with a count and in vi mode, on a resume at a new width
// where Readline draws (TERM=dumb), and once the keys of a paste stop coming. Each is drawn
// once, where a person expects it, and the rest of the screen stays as it was.

#include <cstddef>
#include <fstream>
#include <string>
#include <string_view>

#include "screen_session.hpp"

namespace screen {
namespace {

constexpr std::string_view ctrl_l = "\x0c";
constexpr std::string_view end_key = "\x1b[F";

// Answers 7, so that a row of the screen holds an earlier answer, then types 14.
void answer_seven_then_type_fourteen(ScreenSession& session) {
  session.type("7\r");
  ASSERT_TRUE(session.wait_until([&] {
    return session.rows_starting("Channel 7 is High VHF") == 1 &&
           session.rows_starting(prompt) == 2;
  })) << session.screen_and_processes();
  session.type("14");
  expect_line_shown(session, "14");
}

// Moves the cursor to the line's start with key (Ctrl-A, or vi's 0), and waits for it to be
// shown there: whatever the keys before it drew is then on the screen.
void move_to_line_start(ScreenSession& session, std::string_view key) {
  session.type(key);
  ASSERT_TRUE(session.wait_until([&] {
    return session.cursor_row() == "14" && session.cursor_column() == 0;
  })) << session.screen_and_processes();
}

void expect_fourteen_read(ScreenSession& session) {
  session.type("\r");
  ASSERT_TRUE(session.wait_until([&] { return session.rows_starting("Channel 14 is UHF") == 1; }))
      << session.screen_and_processes();
  session.type("0\r");
  EXPECT_EQ(status_of_last_job(session), 0);
}

// A count before Ctrl-L (Esc 1 Ctrl-L) draws the line again where it is, as
// redraw-current-line does: the screen is not cleared, and the earlier answer stays above.
TEST(Redraw, ACountBeforeCtrlLDrawsTheLineInPlace) {
  ScreenSession session(utf8_locale, 24, 80);
  session.run("tvchan");
  answer_seven_then_type_fourteen(session);
  if (testing::Test::HasFatalFailure()) {
    return;
  }
  const int line_row = session.cursor_row_index();
  session.type(
      "\x1b"
      "1");
  ASSERT_TRUE(session.wait_until([&] { return session.cursor_row() == "(arg: 1) 14"; }))
      << session.screen_and_processes();
  session.type(ctrl_l);
  ASSERT_TRUE(session.wait_until([&] { return session.cursor_row() == "14"; }))
      << session.screen_and_processes();
  move_to_line_start(session, ctrl_a);
  EXPECT_EQ(session.cursor_row_index(), line_row) << session.text();
  EXPECT_EQ(session.row(line_row - 1), prompt) << session.text();
  EXPECT_EQ(session.rows_starting("Channel 7 is High VHF"), 1) << session.text();
  EXPECT_EQ(session.rows_starting(prompt), 2) << session.text();
  expect_fourteen_read(session);
}

// In vi mode, Esc leaves insertion and Ctrl-L clears the screen: the question and the line
// are drawn once, at its top, and nothing else is left on it.
TEST(Redraw, EscCtrlLInViModeDrawsTheLineOnceAtTheTop) {
  ScreenSession session(utf8_locale, 24, 80);
  std::ofstream(session.folder() + "/inputrc") << "set editing-mode vi\n";
  session.run("INPUTRC=inputrc tvchan");
  answer_seven_then_type_fourteen(session);
  if (testing::Test::HasFatalFailure()) {
    return;
  }
  session.type(join({"\x1b", ctrl_l}));
  ASSERT_TRUE(session.wait_until([&] {
    return session.row(0) == prompt && session.row(1) == "14" && session.cursor_row_index() == 1;
  })) << session.screen_and_processes();
  // Esc left the cursor on the 4, in vi's command mode, where 0 moves it to the start.
  EXPECT_EQ(session.cursor_column(), 1) << session.text();
  move_to_line_start(session, "0");
  // Drawn once: a second drawing would follow the first, and the line be drawn below it.
  EXPECT_EQ(session.text(), std::string(prompt) + "\n14\n") << session.text();
  EXPECT_EQ(session.cursor_row_index(), 1) << session.text();
  expect_fourteen_read(session);
}

// With TERM=dumb Readline draws the line on one row, scrolled sideways when it does not fit.
// A window widened under the line, or while the program is stopped: the line is drawn for
// the new width, whole on its row (on fg, for a stop).
class DumbTerminalResize : public testing::TestWithParam<bool> {};

TEST_P(DumbTerminalResize, TheLineIsDrawnForTheNewWidth) {
  const bool while_stopped = GetParam();
  ScreenSession session({"LANG=C.UTF-8", "TERM=dumb"}, 24, 80);
  session.run("tvchan");
  const std::string line = std::string(98, '0') + "14";
  session.type(line);
  ASSERT_TRUE(session.wait_until([&] {
    return session.unread_keys() == 0 && session.cursor_row().ends_with("0014");
  })) << session.screen_and_processes();
  ASSERT_NE(session.cursor_row(), line) << "the line fits 80 columns\n" << session.text();
  if (while_stopped) {
    session.type(ctrl_z);
    ASSERT_TRUE(session.wait_until([&] { return session.shell_is_reading(); }))
        << session.screen_and_processes();
  }
  session.resize(24, 120);
  if (while_stopped) {
    session.run("fg");
  }
  ASSERT_TRUE(session.wait_until([&] {
    return session.program_is_editing() && session.cursor_row() == line;
  })) << "the line is not drawn whole at 120 columns\n"
      << session.screen_and_processes();
  expect_fourteen_read(session);
}

INSTANTIATE_TEST_SUITE_P(Resize, DumbTerminalResize, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& each) {
                           return each.param ? "WhileStopped" : "InMidLine";
                         });

// Readline gathers a run of digits typed ahead into one insertion, but not digits with Left
// between them: each of those keys asks for a drawing. The program draws once the keys stop
// coming, so a paste of 750 such pairs costs a few drawings, not 1,500, and the screen then
// shows the line. The paste, 3,005 bytes, is written at once and fits the terminal's input
// queue (4,095 bytes): the keys wait there from the first to the last.
TEST(Paste, KeysThatComeTogetherAreDrawnOnceTheyStop) {
  ScreenSession session(utf8_locale, 40, 100);
  session.run("tvchan");
  ASSERT_TRUE(session.wait_until([&] { return session.shows(prompt); }))
      << session.screen_and_processes();
  constexpr int pairs = 750;
  std::string paste;
  for (int i = 0; i < pairs; ++i) {
    paste += "0";
    paste += left;
  }
  paste += end_key;
  paste += "14";
  session.type("");
  const std::size_t before = session.output().size();
  session.send(paste);
  // 752 characters on rows of 100: seven rows of zeros, then 50 zeros and 14.
  const std::string paste_line = std::string(pairs, '0') + "14";
  const std::string last_row = std::string(50, '0') + "14";
  ASSERT_TRUE(session.wait_until([&] {
    return session.unread_keys() == 0 && session.cursor_row() == last_row;
  })) << session.screen_and_processes();
  const int last = session.cursor_row_index();
  for (int row = last - 7; row < last; ++row) {
    EXPECT_EQ(session.row(row), std::string(100, '0')) << session.text();
  }
  EXPECT_EQ(session.row(last - 8), prompt) << session.text();
  // Each drawing writes the line whole, and erases from its first row down; drawn at every
  // key, the paste would cost about a thousand times the line (1.2 MB).
  const std::string_view written = std::string_view(session.output()).substr(before);
  std::size_t drawings = 0;
  for (std::size_t at = written.find("\x1b[J"); at != std::string_view::npos;
       at = written.find("\x1b[J", at + 1)) {
    ++drawings;
  }
  EXPECT_LE(written.size(), 20 * paste_line.size())
      << "the paste of " << 2 * pairs + 2 << " keys cost " << drawings << " drawings, "
      << written.size() << " bytes";
  expect_fourteen_read(session);
}

}  // namespace
}  // namespace screen

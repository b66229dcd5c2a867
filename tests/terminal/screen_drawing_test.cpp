// The drawing of the line: wide characters edited on rows they fill, lines that wrap at a
// new width, and line feeds put into the line: what the screen shows is the line as the
// keys made it, however it was edited.

#include <fstream>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "case_name.hpp"
#include "child_process.hpp"
#include "screen_session.hpp"

namespace screen {
namespace {

// Wide characters and line feeds on the line: what the screen shows is the line as the keys
// made it, however it was edited.

// The rows a line takes in a window columns wide, with the editor's empty prompt: a wide
// character that does not fit at the end of a row starts the next one, and a line feed ends
// a row. Each character given is ASCII, of one column, or else of two.
std::vector<std::string> rows_of(const std::vector<std::string>& characters, int columns) {
  std::vector<std::string> rows(1);
  int column = 0;
  for (const std::string& character : characters) {
    if (character == "\n") {
      rows.emplace_back();
      column = 0;
      continue;
    }
    const int width = character.size() == 1 ? 1 : 2;
    if (column + width > columns) {
      rows.emplace_back();
      column = 0;
    }
    rows.back() += character;
    column += width;
    if (column == columns) {
      rows.emplace_back();
      column = 0;
    }
  }
  if (rows.back().empty() && rows.size() > 1 && characters.back() != "\n") {
    rows.pop_back();
  }
  return rows;
}

// The rows the question takes: one where it was drawn wider than the window is now (the
// emulator cuts such rows), as many as it wraps over where it was drawn at the window's
// width.
int rows_of_question(const ScreenSession& session, int first_row) {
  const auto columns = static_cast<std::size_t>(session.columns());
  int rows = 0;
  for (std::size_t start = 0; start < prompt.size(); start += columns) {
    std::string expected(prompt.substr(start, columns));
    expected.erase(expected.find_last_not_of(' ') + 1);
    if (session.row(first_row + rows) != expected) {
      return 1;
    }
    ++rows;
  }
  return rows;
}

// The rows of the screen from the one after the last question, as many as expected.
bool shows_rows_after_prompt(const ScreenSession& session, const std::vector<std::string>& rows) {
  int prompt_row = -1;
  for (int i = 0; i < 40; ++i) {
    if (session.row(i).starts_with(prompt.substr(0, 10))) {
      prompt_row = i;
    }
  }
  if (prompt_row < 0) {
    return false;
  }
  const int first_row = prompt_row + rows_of_question(session, prompt_row);
  for (std::size_t i = 0; i <= rows.size(); ++i) {
    // The screen's rows are read without their trailing blanks.
    std::string expected = i < rows.size() ? rows[i] : "";
    expected.erase(expected.find_last_not_of(' ') + 1);
    if (session.row(first_row + static_cast<int>(i)) != expected) {
      return false;
    }
  }
  return true;
}

std::string joined_rows(const std::vector<std::string>& rows) {
  std::string joined;
  for (const std::string& row : rows) {
    joined += row + "\n";
  }
  return joined;
}

const std::string wide_k = "\uFF2B";
const std::string han = "\u4E2D";

INSTANTIATE_TEST_SUITE_P(WideCharacters, FatalEnding,
                         testing::Values(EndingCase{
                             "a wide character inserted before a character of four bytes",
                             utf8_locale, join({grinning_face, "2", ctrl_a, han, left, "6", right}),
                             "6" + han + grinning_face + "2", invalid_report}),
                         CaseNames{});

// In a window 20 columns wide, a row filled to its end by two wide characters, and a wide
// character inserted at each place in it: every character moves on, and the last wraps to
// the next row.
class WideCharacterInsertion : public testing::TestWithParam<int> {};

TEST_P(WideCharacterInsertion, ShowsTheLineAsTyped) {
  std::vector<std::string> characters(1, "1");
  characters.insert(characters.end(), 15, "0");
  characters.push_back(han);
  characters.push_back(wide_k);
  ScreenSession session(utf8_locale, 40, 100);
  session.run("tvchan");
  ASSERT_TRUE(session.wait_until([&] { return session.shows(prompt); }))
      << session.screen_and_processes();
  session.type("");
  session.resize(40, 20);
  std::string keys_typed;
  for (const std::string& character : characters) {
    keys_typed += character;
  }
  session.type(keys_typed);
  ASSERT_TRUE(session.wait_until([&] {
    return shows_rows_after_prompt(session, rows_of(characters, 20));
  })) << session.screen_and_processes();
  std::string moves;
  for (int i = 0; i < GetParam(); ++i) {
    moves += left;
  }
  session.type(moves + wide_k);
  characters.insert(characters.end() - GetParam(), wide_k);
  const std::vector<std::string> rows = rows_of(characters, 20);
  ASSERT_TRUE(session.wait_until([&] { return shows_rows_after_prompt(session, rows); }))
      << "expected\n"
      << joined_rows(rows) << "shown\n"
      << session.screen_and_processes();
  session.type("\r");
  ASSERT_TRUE(session.wait_until([&] {
    std::string unwrapped = session.text();
    std::erase(unwrapped, '\n');
    return unwrapped.find(invalid_report) != std::string::npos;
  })) << session.screen_and_processes();
}

INSTANTIATE_TEST_SUITE_P(EachPlace, WideCharacterInsertion, testing::Range(0, 19), CaseNames{});

// An insertion that fills the row, on a line of wide characters, in a window 20 columns
// wide: an editor that writes the line to its end, then goes back up to a column inside a
// wide character to set the cursor after the insertion, leaves the screen off.
TEST(WideCharacters, AnInsertionThatFillsTheRowShowsAsTyped) {
  ScreenSession session(utf8_locale, 40, 100);
  session.run("tvchan");
  ASSERT_TRUE(session.wait_until([&] { return session.shows(prompt); }))
      << session.screen_and_processes();
  session.type("");
  session.resize(40, 20);
  const std::string rest =
      join({han, "07", han, grinning_face, ideographic_space, "0", grinning_face, wide_k});
  session.type(join({ideographic_space, grinning_face, rest}));
  ASSERT_TRUE(session.wait_until([&] {
    return shows_rows_after_prompt(session, {ideographic_space + grinning_face + rest});
  })) << session.screen_and_processes();
  session.type(join({ctrl_a, right, right, "7"}));
  const std::string shown = ideographic_space + grinning_face + "7" + rest;
  ASSERT_TRUE(session.wait_until([&] { return shows_rows_after_prompt(session, {shown}); }))
      << "expected\n"
      << shown << "\nshown\n"
      << session.screen_and_processes();
  // The cursor is after the 7: what is typed next goes there.
  session.type("1");
  ASSERT_TRUE(session.wait_until([&] {
    return shows_rows_after_prompt(
        session, rows_of({ideographic_space, grinning_face, "7", "1", han, "0", "7", han,
                          grinning_face, ideographic_space, "0", grinning_face, wide_k},
                         20));
  })) << session.screen_and_processes();
}

// Ctrl-V Ctrl-J puts a line feed into the line: the rows shown are the lines read.
struct LineFeedCase {
  const char* why;
  std::string keys;
  std::vector<std::string> rows;
  std::vector<std::string> reports;
};

void PrintTo(const LineFeedCase& c, std::ostream* os) {
  *os << c.why;
}

class QuotedLineFeed : public testing::TestWithParam<LineFeedCase> {};

TEST_P(QuotedLineFeed, ShowsTheLinesRead) {
  ScreenSession session(utf8_locale, 40, 100);
  session.run("tvchan");
  ASSERT_TRUE(session.wait_until([&] { return session.shows(prompt); }))
      << session.screen_and_processes();
  session.type(GetParam().keys);
  ASSERT_TRUE(session.wait_until([&] { return shows_rows_after_prompt(session, GetParam().rows); }))
      << "expected\n"
      << joined_rows(GetParam().rows) << "shown\n"
      << session.screen_and_processes();
  session.type("\r");
  for (const std::string& report : GetParam().reports) {
    ASSERT_TRUE(session.wait_until([&] { return session.rows_starting(report) == 1; }))
        << report << "\n"
        << session.screen_and_processes();
  }
  if (!GetParam().reports.back().ends_with("exiting")) {
    session.type("0\r");
  }
  EXPECT_EQ(status_of_last_job(session), 0);
}

constexpr std::string_view quoted_line_feed = "\x16\n";

INSTANTIATE_TEST_SUITE_P(
    Lines, QuotedLineFeed,
    testing::Values(
        LineFeedCase{"a line feed at the end, then the next line edited",
                     join({"14", quoted_line_feed, "15", left, "9"}),
                     {"14", "195"},
                     {"Channel 14 is UHF", "Channel 195 is out of range, exiting"}},
        LineFeedCase{"two line feeds at the end, each line then edited",
                     join({"7", quoted_line_feed, "4", left, "1", "\x1b[F", quoted_line_feed, "2",
                           left, "3"}),
                     {"7", "14", "32"},
                     {"Channel 7 is High VHF", "Channel 14 is UHF", "Channel 32 is UHF"}},
        LineFeedCase{"a line feed at the end of a line that wraps",
                     join({std::string(120, ' '), "3", quoted_line_feed, "4", left, "2"}),
                     {std::string(100, ' '), std::string(20, ' ') + "3", "24"},
                     {"Channel 3 is Low VHF", "Channel 24 is UHF"}},
        LineFeedCase{"a line feed in mid-line",
                     join({"94", left, quoted_line_feed, ctrl_a, "\x1b[3~", "2"}),
                     {"2", "4"},
                     {"Channel 2 is Low VHF", "Channel 4 is Low VHF"}}),
    CaseNames{});

// Ctrl-V Ctrl-J puts a line feed into the line, which the editor shows as the end of a row:
// the program reads two lines there, as it does in a pipe.
TEST(WhatIsShown, AQuotedLineFeedEndsTheLine) {
  ScreenSession session(utf8_locale, 40, 100);
  session.run("tvchan");
  session.type("7\x16\n14");
  ASSERT_TRUE(session.wait_until([&] { return session.shows("\n7\n14\n"); }))
      << session.screen_and_processes();
  session.type("\r");
  ASSERT_TRUE(session.wait_until([&] { return session.rows_starting("Channel 14 is UHF") == 1; }))
      << session.screen_and_processes();
  EXPECT_EQ(session.rows_starting("Channel 7 is High VHF"), 1) << session.text();
  session.type("0\r");
  EXPECT_EQ(status_of_last_job(session), 0);
}

// Memory that runs out in mid-line: the fatal report starts on a row below the line as it
// is shown (Readline takes in a paste within one key, with no drawing between, so the
// screen may show less of the line than Readline holds). Keys the paste sends once the
// terminal is given back are echoed by the terminal, below the line or after it, and what
// is left of the paste goes to bash.
TEST(FatalReport, MemoryRunningOutInMidLineIsReportedBelowTheLine) {
  if (sanitized) {
    GTEST_SKIP() << "AddressSanitizer's allocator serves the program, not the preloaded one";
  }
  ScreenSession session(utf8_locale, 40, 100);
  session.run("LD_PRELOAD=" TVCHAN_EXHAUSTED_MEMORY_PRELOAD " tvchan");
  session.type("1");
  expect_line_shown(session, "1");
  const int line_row = session.cursor_row_index();
  // Past 128 KiB, Readline's line asks for more than the preload grants.
  session.paste(std::string(132000, '0'));
  const std::string report = "tvchan: thread 'main' failed: Failed to read line: OutOfMemory";
  ASSERT_TRUE(session.wait_until([&] {
    return session.shell_is_reading() && session.shows(report);
  })) << session.screen_and_processes();
  ASSERT_EQ(session.row(line_row - 1), prompt) << session.text();
  ASSERT_TRUE(session.row(line_row).starts_with("1")) << session.text();
  for (int row = 0; row <= line_row; ++row) {
    EXPECT_EQ(session.row(row).find("tvchan:"), std::string::npos) << session.text();
  }
}

// A line drawn anew shows the question above it, where the question went to the terminal:
// after Ctrl-L, at the top of the cleared screen, and after a suspend, under the shell's
// lines.
TEST(Redraw, CtrlLAndAResumeShowTheQuestionWithTheLine) {
  ScreenSession session(utf8_locale, 24, 80);
  session.run("tvchan");
  session.type("14");
  expect_line_shown(session, "14");
  session.type("\x0c");
  ASSERT_TRUE(session.wait_until([&] {
    return session.cursor_row_index() == 1 && session.row(0) == prompt && session.row(1) == "14";
  })) << session.screen_and_processes();
  suspend_and_resume(session, "14");
  EXPECT_EQ(session.row(session.cursor_row_index() - 1), prompt) << session.text();
  session.type("\r");
  ASSERT_TRUE(session.wait_until([&] { return session.rows_starting("Channel 14 is UHF") == 1; }))
      << session.screen_and_processes();
  session.type("0\r");
  EXPECT_EQ(status_of_last_job(session), 0);
}

// Ctrl-L empties the screen by scrolling what it showed off the top: bash's command line and
// the earlier answer are in the scrollback, once each, rather than erased.
TEST(Redraw, CtrlLKeepsWhatTheScreenShowedInTheScrollback) {
  ScreenSession session(utf8_locale, 24, 80);
  session.run("tvchan");
  session.type("7\r");
  session.type("14");
  expect_line_shown(session, "14");
  session.type("\x0c");
  ASSERT_TRUE(session.wait_until([&] {
    return session.cursor_row_index() == 1 && session.row(0) == prompt && session.row(1) == "14";
  })) << session.text();
  for (const std::string row : {"$ tvchan", "Channel 7 is High VHF"}) {
    int kept = 0;
    for (int i = 0; i < session.scrolled_rows(); ++i) {
      kept += session.scrolled_row(i) == row ? 1 : 0;
    }
    EXPECT_EQ(kept, 1) << row;
  }
}

// A key the user's inputrc binds to clear-screen clears the screen and draws the question
// and the line at its top, as Ctrl-L does.
TEST(Redraw, AKeyBoundToClearScreenInTheInputrcDrawsAsCtrlLDoes) {
  ScreenSession session(utf8_locale, 24, 80);
  std::ofstream(session.folder() + "/inputrc") << "\"\\C-xl\": clear-screen\n";
  session.run("INPUTRC=inputrc tvchan");
  session.type("14");
  expect_line_shown(session, "14");
  session.type("\x18l");
  ASSERT_TRUE(session.wait_until([&] {
    return session.cursor_row_index() == 1 && session.row(0) == prompt && session.row(1) == "14" &&
           session.row(2).empty();
  })) << session.screen_and_processes();
  session.type("\r");
  ASSERT_TRUE(session.wait_until([&] { return session.rows_starting("Channel 14 is UHF") == 1; }))
      << session.screen_and_processes();
  session.type("0\r");
  EXPECT_EQ(status_of_last_job(session), 0);
}

// When the window narrows to 10 columns, the question's row no longer fits (libvterm would
// cut it): the screen is scrolled off and the question drawn again whole at the top, wrapped
// at the new width, the line below it; the line wraps at the new width as it grows, and keys
// that move across the wrap move where the line is shown.
TEST(Resize, TheLineWrapsAtTheNewWidth) {
  ScreenSession session(utf8_locale, 40, 100);
  session.run("tvchan");
  session.type("1");
  expect_line_shown(session, "1");
  session.resize(40, 10);
  session.type("4.000000000000");
  ASSERT_TRUE(session.wait_until([&] {
    return session.text() ==
               "Input chan\nnel (2 thr\nough 36) o\nr 0 to exi\nt\n14.0000000\n00000\n" &&
           session.cursor_row_index() == 6;
  })) << session.screen_and_processes();
  edit_across_the_wrap(session, 5);
}

// In a window 10 columns wide, a tab typed on the row after a wrap, 12 columns from the
// line's start, takes the columns up to 16, counted from the line's start as in a pipe's
// line: the cursor shows after it, and on it after Left.
TEST(Tab, AfterAWrapItTakesTheColumnsToTheNextMultipleOf8FromTheLinesStart) {
  ScreenSession session(utf8_locale, 40, 10);
  session.run("tvchan");
  session.type("000000000014\t");
  ASSERT_TRUE(session.wait_until([&] {
    return session.cursor_row() == "14" && session.cursor_column() == 6 &&
           session.row(session.cursor_row_index() - 1) == "0000000000";
  })) << session.text();
  session.type(left);
  ASSERT_TRUE(session.wait_until([&] { return session.cursor_column() == 2; })) << session.text();
  session.type("\r");
  ASSERT_TRUE(session.wait_until([&] { return session.rows_starting("Channel 14") == 1; }))
      << session.text();
  session.type("0\r");
  EXPECT_EQ(status_of_last_job(session), 0);
}

}  // namespace
}  // namespace screen

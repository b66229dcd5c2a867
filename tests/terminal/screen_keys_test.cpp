// Keys at the screen: the editing keys in each encoding terminals send them, under several
// terminal types, keys that must do nothing, a paste of several lines, and keys that end
// the line or the input.

#include <fstream>
#include <ostream>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "case_name.hpp"
#include "screen_session.hpp"

namespace screen {
namespace {

TEST_P(WhatIsShownIsRead, InAUtf8Locale) {
  expect_what_is_shown_is_read(utf8_locale, GetParam());
}

TEST_P(WhatIsShownIsRead, InTheCLocale) {
  expect_what_is_shown_is_read(c_locale, GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    Keys, WhatIsShownIsRead,
    testing::Values(LineCase{"Ctrl-W in mid-word erases the part of the word before the cursor",
                             {keys(join({"9914", left, left, ctrl_w}))},
                             "14",
                             "14"},
                    LineCase{"Ctrl-W erases the word before the cursor, not the line",
                             {keys(join({"14 9", ctrl_w}))},
                             "14",
                             "14"},
                    LineCase{"Ctrl-K erases from the cursor to the end",
                             {keys(join({"1499", left, left, ctrl_k}))},
                             "14",
                             "14"}),
    CaseNames{});

TEST(WhatIsShown, APasteOfSeveralLinesIsReadLineByLine) {
  ScreenSession session(utf8_locale, 40, 100);
  session.run("tvchan");
  session.type("14\r7\r0\r");
  ASSERT_TRUE(session.wait_until([&] { return session.shows("Channel 0 is out of range"); }))
      << session.screen_and_processes();
  const std::string shown = session.text();
  const std::size_t fourteen = shown.find("\n14\nChannel 14 is UHF\n");
  const std::size_t seven = shown.find("\n7\nChannel 7 is High VHF\n");
  const std::size_t zero = shown.find("\n0\nChannel 0 is out of range, exiting\n");
  EXPECT_NE(fourteen, std::string::npos) << shown;
  EXPECT_NE(seven, std::string::npos) << shown;
  EXPECT_NE(zero, std::string::npos) << shown;
  EXPECT_LT(fourteen, seven);
  EXPECT_LT(seven, zero);
  EXPECT_EQ(status_of_last_job(session), 0);
}

// A key the user's inputrc binds to a macro of two lines gives the first as typed, which is
// answered; the rest of the macro is dropped, not given as the next line, nor typed into
// it: the next line is empty, and edits as keys make it.
TEST(WhatIsShown, AMacroOfTwoLinesGivesItsFirst) {
  ScreenSession session(utf8_locale, 40, 100);
  std::ofstream(session.folder() + "/inputrc") << "\"\\C-o\": \"14\\n15\\n\"\n";
  session.run("INPUTRC=inputrc tvchan");
  session.type("\x0f");
  ASSERT_TRUE(session.wait_until([&] {
    return session.rows_starting("Channel 14 is UHF") == 1 && session.rows_starting(prompt) == 2 &&
           session.cursor_row().empty();
  })) << session.text();
  session.type(join({"7", left, "3"}));
  expect_line_shown(session, "37");
  session.type(join({backspace, "\r"}));
  ASSERT_TRUE(session.wait_until([&] { return session.rows_starting("Channel 7 is") == 1; }))
      << session.text();
  EXPECT_EQ(session.rows_starting("Channel 15"), 0) << session.text();
  EXPECT_EQ(session.rows_starting("15"), 0) << session.text();
  session.type("0\r");
  EXPECT_EQ(status_of_last_job(session), 0) << session.screen_and_processes();
}

// Esc p asks for a search of the history on a line of its own, behind a prompt, ":": the
// prompt shows once, before what is typed after it, however often the line is drawn.
TEST(WhatIsShown, ASearchPromptShowsOnceBeforeWhatIsTyped) {
  ScreenSession session(utf8_locale, 40, 100);
  session.run("tvchan");
  session.type("\x1bp");
  expect_line_shown(session, ":");
  session.type("a");
  expect_line_shown(session, ":a");
  session.type("b");
  expect_line_shown(session, ":ab");
}

// A key bound to redraw-current-line draws the line again as it is, over whatever another
// wrote on its row, the cursor at its end.
TEST(WhatIsShown, RedrawCurrentLineDrawsTheLineOverWhatElseIsThere) {
  ScreenSession session(utf8_locale, 40, 100);
  std::ofstream(session.folder() + "/inputrc") << "\"\\C-xr\": redraw-current-line\n";
  session.run("INPUTRC=inputrc tvchan");
  session.type("12");
  expect_line_shown(session, "12");
  session.move_as_the_emulator("\rxyz");
  expect_line_shown(session, "xyz");
  session.type("\x18r");
  expect_line_shown(session, "12");
  EXPECT_EQ(session.cursor_column(), 2) << session.text();
}

class TerminalType : public testing::TestWithParam<const char*> {};

// A terminal type without cursor motions, or one the terminfo database does not know, still
// edits, suspends and resumes as the screen shows.
TEST_P(TerminalType, EditsAndResumes) {
  expect_what_is_shown_is_read({"LANG=C.UTF-8", std::string("TERM=") + GetParam()},
                               LineCase{"",
                                        {keys(join({"19", backspace, "4"})), suspend("14"),
                                         keys(join({left, backspace, "2"}))},
                                        "24",
                                        "24"});
}

INSTANTIATE_TEST_SUITE_P(Types, TerminalType, testing::Values("dumb", "no-such-terminal"),
                         CaseNames{});

// Keys as terminals send them: the editing keys in each encoding in use, whatever the
// terminal type says, and keys the editor has no binding for, which must leave nothing on
// the line.
struct KeyCase {
  std::string why;
  std::string keys;
  std::string shown;
  std::string channel;
};

void PrintTo(const KeyCase& c, std::ostream* os) {
  *os << c.why;
}

class KeyEncodings : public testing::TestWithParam<std::tuple<std::string, KeyCase>> {};

TEST_P(KeyEncodings, EditAsTheScreenShows) {
  const auto& [terminal, c] = GetParam();
  expect_what_is_shown_is_read({"LANG=C.UTF-8", std::string("TERM=") + terminal},
                               LineCase{c.why.c_str(), {keys(c.keys)}, c.shown, c.channel});
}

constexpr std::string_view home = "\x1b[H";
constexpr std::string_view ctrl_left = "\x1b[1;5D";
constexpr std::string_view ctrl_right = "\x1b[1;5C";
constexpr std::string_view page_up = "\x1b[5~";

std::vector<KeyCase> key_cases() {
  std::vector<KeyCase> cases = {
      {"PageUp does nothing", join({"1", page_up, "4"}), "14", "14"},
      {"F5 and Insert do nothing", join({"1", "\x1b[15~", "\x1b[2~", "4"}), "14", "14"},
      {"PageDown, F1 in three encodings, F12, Ctrl-Up, Shift-Up and Alt-Left do nothing",
       join({"1", "\x1b[6~", "\x1bOP", "\x1b[11~", "\x1b[[A", "\x1b[24~", "\x1b[1;5A", "\x1b[1;2A",
             "\x1b\x1b[D", "4"}),
       "14", "14"},
      {"Delete", join({"194", left, left, "\x1b[3~"}), "14", "14"},
      {"Ctrl-Left moves to the start of the word", join({"  5", ctrl_left, "3"}), "  35", "35"},
      {"Ctrl-Right moves to the end of the word", join({"  1  ", home, ctrl_right, "4"}), "  14",
       "14"},
      {"Esc b still moves back a word",
       join({"  4",
             "\x1b"
             "b",
             "1"}),
       "  14", "14"},
  };
  for (const std::string_view encoding : {"\x1b[1~", "\x1b[7~", "\x1b[H", "\x1bOH"}) {
    cases.push_back(
        {"Home as Esc " + std::string(encoding.substr(1)), join({"4", encoding, "1"}), "14", "14"});
  }
  for (const std::string_view encoding : {"\x1b[4~", "\x1b[8~", "\x1b[F", "\x1bOF"}) {
    cases.push_back({"End as Esc " + std::string(encoding.substr(1)),
                     join({"1", left, encoding, "4"}), "14", "14"});
  }
  return cases;
}

// xterm's own type, which tmux and screen users often keep, and the types of tmux and screen,
// whose Home and End differ from xterm's.
INSTANTIATE_TEST_SUITE_P(Terminals, KeyEncodings,
                         testing::Combine(testing::Values(std::string("xterm-256color"),
                                                          std::string("tmux-256color"),
                                                          std::string("screen")),
                                          testing::ValuesIn(key_cases())),
                         CaseNames{});

const std::string empty_report =
    "tvchan: thread 'main' failed: Please type a number: Empty, at src/main.cpp:";

TEST_P(FatalEnding, TheReportStartsALineOfItsOwn) {
  ScreenSession session(GetParam().environment, 40, 120);
  session.run("tvchan");
  session.type(GetParam().keys);
  if (!GetParam().shown.empty()) {
    expect_line_shown(session, GetParam().shown);
    session.type("\r");
  }
  ASSERT_TRUE(session.wait_until([&] { return session.rows_starting(GetParam().report) == 1; }))
      << session.screen_and_processes();
  EXPECT_EQ(status_of_last_job(session), 101);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, FatalEnding,
    testing::Values(
        EndingCase{"Ctrl-D on an empty line: the report covers the ^D the editor echoed",
                   utf8_locale, std::string(ctrl_d), "", empty_report},
        EndingCase{"Ctrl-V Enter puts in a carriage return, which shows as ^M, and is no number",
                   utf8_locale, "7\x16\r14", "7^M14", invalid_report}),
    CaseNames{});

// Enter on an empty line ends the dialogue with the report of an empty line. The line's row
// shows nothing, so the report takes it, right under the question: no blank row is left
// before the report.
TEST(EmptyLine, TheReportTakesTheRowOfTheEmptyLine) {
  ScreenSession session(utf8_locale, 24, 120);
  session.run("tvchan");
  ASSERT_TRUE(session.wait_until([&] {
    return session.program_is_editing() && session.row(session.cursor_row_index() - 1) == prompt;
  })) << session.screen_and_processes();
  const int question_row = session.cursor_row_index() - 1;
  session.type("\r");
  ASSERT_TRUE(session.wait_until([&] { return session.rows_starting(empty_report) == 1; }))
      << session.screen_and_processes();
  EXPECT_TRUE(session.row(question_row + 1).starts_with(empty_report)) << session.text();
  EXPECT_EQ(status_of_last_job(session), 101);
}

// Completion finds nothing to offer, though the folder has files: Esc ? lists none, and
// Esc * inserts none.
TEST(Completion, EscQuestionMarkAndEscStarFindNothing) {
  ScreenSession session(utf8_locale, 40, 100);
  std::ofstream(session.folder() + "/1000").put('\n');
  session.run("tvchan");
  session.type(join({"1", "\x1b?", "\x1b*", "4"}));
  expect_line_shown(session, "14");
  EXPECT_FALSE(session.shows("1000")) << session.text();
  session.type("\r");
  ASSERT_TRUE(session.wait_until([&] { return session.rows_starting("Channel 14 is UHF") == 1; }))
      << session.screen_and_processes();
  session.type("0\r");
  EXPECT_EQ(status_of_last_job(session), 0);
}

}  // namespace
}  // namespace screen

// Characters outside ASCII at the screen, under LANG=C.UTF-8, LANG=C and with no UTF-8
// locale installed: what shows of them, how the keys move over and erase them, and the
// bytes that end the program.

#include <filesystem>
#include <string>
#include <vector>

#include "case_name.hpp"
#include "child_process.hpp"
#include "screen_session.hpp"

namespace screen {
namespace {

// What the editor draws for a byte that is not UTF-8: its octal value, in four columns the
// cursor is counted by, where emulators draw the byte itself in one column or in none.
const std::string octal_ff = "\\377";

INSTANTIATE_TEST_SUITE_P(
    Characters, WhatIsShownIsRead,
    testing::Values(LineCase{"an ideographic space is shown as itself and trimmed",
                             {keys("15" + ideographic_space)},
                             "15" + ideographic_space,
                             "15"},
                    LineCase{"U+2028 shows as the emulator draws it, and is white space, trimmed",
                             {keys("14\u2028")},
                             "14\u2028",
                             "14"},
                    LineCase{"Backspace erases a whole character",
                             {keys(join({"1", e_acute, backspace, "4"}))},
                             "14",
                             "14"},
                    LineCase{"Left moves over a whole character",
                             {keys(join({"4", e_acute, left, left, "1", "\x1b[F", backspace}))},
                             "14",
                             "14"},
                    LineCase{
                        "Left and Backspace move over and erase a character of four bytes whole",
                        {keys(join({"1", grinning_face, "4", left, backspace}))},
                        "14",
                        "14"},
                    LineCase{"a suspend with a character outside ASCII on the line",
                             {keys(join({"2", ideographic_space})),
                              suspend("2" + ideographic_space), keys(join({left, backspace, "3"}))},
                             "3" + ideographic_space,
                             "3"}),
    CaseNames{});

const std::string invalid_data_report =
    "tvchan: thread 'main' failed: Failed to read line: InvalidData: stream did not contain "
    "valid UTF-8";
// LOCPATH names no folder of locales, yet glibc still finds C.UTF-8 where it keeps it, so
// this stands for a UTF-8 locale found outside LOCPATH; WithoutAUtf8Locale below hides it.
const std::vector<std::string> no_utf8_locale = {"LANG=C.UTF-8", "LOCPATH=/nonexistent",
                                                 "TERM=xterm"};

INSTANTIATE_TEST_SUITE_P(
    Characters, FatalEnding,
    testing::Values(
        EndingCase{"a byte that is not UTF-8, in a UTF-8 locale", utf8_locale, "14\xFF",
                   "14" + octal_ff, invalid_data_report},
        EndingCase{"a byte that is not UTF-8, in the C locale", c_locale, "14\xFF", "14" + octal_ff,
                   invalid_data_report},
        EndingCase{"a byte that is not UTF-8, with no UTF-8 locale to be had", no_utf8_locale,
                   "14\xFF", "14" + octal_ff, invalid_data_report},
        EndingCase{"a character cut short by a digit: its first byte shows as such", utf8_locale,
                   "1\xC3"
                   "4",
                   "1\\3034", invalid_data_report},
        EndingCase{"a character of three bytes cut short after two", utf8_locale,
                   "1\xE2\x82"
                   "5",
                   "1\\342\\2025", invalid_data_report},
        EndingCase{"a character of four bytes cut short by another character", utf8_locale,
                   "1\xF0\x9F\x98" + e_acute, "1\\360\\237\\230" + e_acute, invalid_data_report},
        EndingCase{"a character cut short by Left: its byte is one character, moved "
                   "over whole",
                   utf8_locale, join({"1\xC3", left, "4"}), "14\\303", invalid_data_report},
        EndingCase{"a character cut short by the start of another shows before that one is "
                   "whole",
                   utf8_locale, "1\xC3\xC3", "1\\303", invalid_data_report},
        EndingCase{"a character cut short by Enter", utf8_locale, "1\xC3\r", "",
                   invalid_data_report},
        EndingCase{"a letter inside the number", c_locale, join({"1", e_acute, "4"}),
                   "1" + e_acute + "4", invalid_report},
        EndingCase{"a zero-width space takes no column, and is no number", utf8_locale, "14\u200B",
                   "14\u200B", invalid_report},
        EndingCase{"a combining accent shows on the digit before it, and is no number", utf8_locale,
                   "14\u0301", "14\u0301", invalid_report},
        EndingCase{"a character of four bytes shows as itself, and is no number", utf8_locale,
                   "14" + grinning_face, "14" + grinning_face, invalid_report}),
    CaseNames{});

// The bytes of a character cut short, erased, leave nothing behind: the line is read as the
// screen shows it, and the next line does not take them as the start of its first
// character, whose last byte is then one of its own.
TEST(CutCharacter, LeavesNothingForTheNextLine) {
  ScreenSession session(utf8_locale, 40, 100);
  session.run("tvchan");
  session.type(join({"1\xC3", "4", backspace, backspace, "4"}));
  expect_line_shown(session, "14");
  session.type("\r");
  ASSERT_TRUE(session.wait_until([&] { return session.rows_starting("Channel 14 is") == 1; }))
      << session.text();
  session.type(
      "\xA9"
      "5");
  expect_line_shown(session, "\\2515");
  session.type("\r");
  ASSERT_TRUE(session.wait_until([&] { return session.rows_starting(invalid_data_report) == 1; }))
      << session.text();
  EXPECT_EQ(status_of_last_job(session), 101);
}

// A cut character's first byte, in the line as a byte, and a continuation byte typed after
// it once the screen has shown it (past Ctrl-L, which draws the line anew): the two are one
// character in the line, é, and the screen shows it so.
TEST(CutCharacter, ABytePutAfterItShowsAsTheCharacterTheyMake) {
  ScreenSession session(utf8_locale, 40, 100);
  session.run("tvchan");
  session.type("\xC3\x0C");
  ASSERT_TRUE(session.wait_until([&] {
    return session.row(0) == prompt && session.cursor_row() == "\\303";
  })) << session.screen_and_processes();
  session.type("\xA9");
  expect_line_shown(session, "\xC3\xA9");
}

// Each report on the screen that starts with what: its row and the row after it.
std::vector<std::string> reports_starting(const ScreenSession& session, std::string_view what) {
  std::vector<std::string> reports;
  for (int i = 0; i + 1 < session.rows(); ++i) {
    if (session.row(i).starts_with(what)) {
      reports.push_back(session.row(i) + "\n" + session.row(i + 1));
    }
  }
  return reports;
}

// A character cut short at the end of the line ends the program at the terminal with the
// very report, both of its lines, that the same bytes bring in a pipe.
TEST(CutCharacter, EndsTheProgramAsInAPipe) {
  ScreenSession session(utf8_locale, 40, 160);
  session.run("printf '1\\303\\n' | tvchan");
  ASSERT_TRUE(session.wait_until([&] { return session.rows_starting(invalid_data_report) == 1; }))
      << session.text();
  ASSERT_EQ(status_of_last_job(session), 101);
  session.run("tvchan");
  session.type("1\xC3\r");
  ASSERT_TRUE(session.wait_until([&] { return session.rows_starting(invalid_data_report) == 2; }))
      << session.text();
  EXPECT_EQ(status_of_last_job(session), 101);
  const std::vector<std::string> reports = reports_starting(session, invalid_data_report);
  ASSERT_EQ(reports.size(), 2U) << session.text();
  EXPECT_EQ(reports[1], reports[0]) << session.text();
}

// Where the locales of the C library live on Debian; C.UTF-8 is always installed there.
constexpr const char* c_utf8_locale_folder = "/usr/lib/locale/C.utf8";

// With no UTF-8 locale installed (C.UTF-8 hidden, in a mount namespace of the program's
// own, under LANG=C), the editor is handed bytes: a character outside ASCII shows as an
// octal escape for each of its bytes, Backspace erases one, and what is left is no UTF-8.
TEST(WithoutAUtf8Locale, TheEditorIsHandedBytes) {
  if (!std::filesystem::is_directory(c_utf8_locale_folder) || !mount_namespaces_available()) {
    GTEST_SKIP() << "C.UTF-8 cannot be hidden here";
  }
  ScreenSession session(c_locale, 40, 120);
  std::filesystem::create_directory(session.folder() + "/no-locale");
  session.run(std::string("unshare --mount sh -c 'mount --bind no-locale ") + c_utf8_locale_folder +
              " && exec tvchan'");
  session.type("1" + e_acute);
  expect_line_shown(session, "1\\303\\251");
  session.type(backspace);
  expect_line_shown(session, "1\\303");
  session.type("\r");
  ASSERT_TRUE(session.wait_until([&] { return session.rows_starting(invalid_data_report) == 1; }))
      << session.screen_and_processes();
  EXPECT_EQ(status_of_last_job(session), 101);
}

}  // namespace
}  // namespace screen

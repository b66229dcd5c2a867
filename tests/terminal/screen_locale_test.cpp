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
    testing::Values(EndingCase{"a byte that is not UTF-8, in a UTF-8 locale", utf8_locale, "14\xFF",
                               "14" + octal_ff, invalid_data_report},
                    EndingCase{"a byte that is not UTF-8, in the C locale", c_locale, "14\xFF",
                               "14" + octal_ff, invalid_data_report},
                    EndingCase{"a byte that is not UTF-8, with no UTF-8 locale to be had",
                               no_utf8_locale, "14\xFF", "14" + octal_ff, invalid_data_report},
                    EndingCase{"a letter inside the number", c_locale, join({"1", e_acute, "4"}),
                               "1" + e_acute + "4", invalid_report},
                    EndingCase{"a zero-width space takes no column, and is no number", utf8_locale,
                               "14\u200B", "14\u200B", invalid_report},
                    EndingCase{"a combining accent shows on the digit before it, and is no number",
                               utf8_locale, "14\u0301", "14\u0301", invalid_report},
                    EndingCase{"a character of four bytes shows as itself, and is no number",
                               utf8_locale, "14" + grinning_face, "14" + grinning_face,
                               invalid_report}),
    CaseNames{});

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

// Job control at the screen: Ctrl-Z and fg, a stop from outside, resizes (also while
// stopped), signals that end the program while it is stopped, a shell that exits under it,
// Ctrl-C after `trap '' INT`, and `| tee`: through each, the line on the screen at Enter is
// the line read.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "case_name.hpp"
#include "child_process.hpp"
#include "screen_session.hpp"

namespace screen {
namespace {

INSTANTIATE_TEST_SUITE_P(
    JobControl, WhatIsShownIsRead,
    testing::Values(
        LineCase{"Ctrl-U after two suspends in mid-line clears the line shown again",
                 {keys("1"), suspend("1"), suspend("1"), keys(join({"5", ctrl_u, "0"}))},
                 "0",
                 "0"},
        LineCase{"a suspend leaves the line as it stands, to be typed on",
                 {keys("1"), suspend("1"), keys("4")},
                 "14",
                 "14"},
        LineCase{"three suspends, each in mid-line",
                 {keys("3"), suspend("3"), keys("4"), suspend("34"), suspend("34"),
                  keys(join({left, "."}))},
                 "3.4",
                 "3.4"},
        LineCase{"a suspend at the start of the line", {suspend(""), keys("7")}, "7", "7"},
        LineCase{"a stop from outside, then fg: the keys edit again",
                 {keys("1"), stop("1"), keys(join({left, "3"}))},
                 "31",
                 "31"},
        LineCase{"a resize in mid-line, then the line typed on",
                 {keys("1"), resize_to(60, "1"), keys("4")},
                 "14",
                 "14"},
        LineCase{"a resize, then a suspend and Ctrl-U",
                 {keys("1"), resize_to(70, "1"), suspend("1"), keys(join({"5", ctrl_u, "7"}))},
                 "7",
                 "7"}),
    CaseNames{});

// Whether the process has ended: it is gone, or a zombie that whoever adopted it has not
// yet waited for.
bool ended(pid_t pid) {
  // The file goes when the parent reaps the process, which may be between its opening and
  // its reading.
  const int fd = ::open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return true;
  }
  std::array<char, 1024> bytes{};
  const ssize_t count = ::read(fd, bytes.data(), bytes.size());
  ::close(fd);
  if (count <= 0) {
    return true;
  }
  const std::string_view stat(bytes.data(), static_cast<std::size_t>(count));
  const std::size_t state = stat.rfind(") ");
  return state == std::string_view::npos || stat.substr(state + 2, 1) == "Z";
}

// How a job is stopped: by its own hand, on Ctrl-Z (SIGTSTP), or from outside (SIGSTOP),
// which it cannot catch.
enum class StopKind { ctrl_z, sigstop };

void PrintTo(StopKind kind, std::ostream* os) {
  *os << (kind == StopKind::ctrl_z ? "Ctrl-Z" : "SIGSTOP");
}

// Runs the program, types keys that show as line, and stops it. Returns the program's
// process, the leader of its job's group.
pid_t start_and_stop(ScreenSession& session, std::string_view line, StopKind kind) {
  session.run("tvchan");
  session.type(line);
  expect_line_shown(session, std::string(line));
  const pid_t program = session.foreground_group();
  if (kind == StopKind::ctrl_z) {
    session.type(ctrl_z);
  } else {
    session.signal_foreground(SIGSTOP);
  }
  EXPECT_TRUE(session.wait_until([&] { return session.shell_is_reading(); }))
      << "the program was not stopped\n"
      << session.screen_and_processes();
  return program;
}

struct StoppedEndingCase {
  const char* why;
  std::vector<std::string> commands;
  // bash's report of the job's end, if any.
  std::string report;
};

void PrintTo(const StoppedEndingCase& c, std::ostream* os) {
  *os << c.why;
}

class EndingWhileStopped : public testing::TestWithParam<std::tuple<StopKind, StoppedEndingCase>> {
};

// A signal that ends the process, sent while it is stopped, ends it when it is continued:
// before it draws anything, and without touching the terminal, which the shell has.
TEST_P(EndingWhileStopped, EndsItOnResumeBeforeAnythingIsDrawn) {
  const auto& [stop_kind, ending] = GetParam();
  ScreenSession session(utf8_locale, 40, 100);
  const pid_t program = start_and_stop(session, "12", stop_kind);
  ASSERT_FALSE(testing::Test::HasFailure());
  const int rows_of_line = session.rows_starting("12");
  for (const std::string& command : ending.commands) {
    session.run(command);
  }
  ASSERT_TRUE(session.wait_until([&] { return ended(program); })) << "the program did not end\n"
                                                                  << session.screen_and_processes();
  // bash hears of the end through SIGCHLD and takes note of it at its own pace, between
  // commands: until then its job table still holds the job, stopped. Each command gives it
  // the chance; the prompt after the note reports the end, and the job is forgotten.
  EXPECT_TRUE(session.wait_until([&] {
    return status_of_last_job(session, "$(jobs | wc -l)") == 0;
  })) << session.screen_and_processes();
  if (!ending.report.empty()) {
    EXPECT_EQ(session.rows_starting("[1]+  " + ending.report), 1) << session.text();
  }
  EXPECT_EQ(session.rows_starting("12"), rows_of_line) << "the line was drawn again\n"
                                                       << session.text();
  // Nor is the cursor moved from where the shell left it, which would set what the shell
  // writes next (its report, its prompt) off from the start of its row.
  for (int row = 0; row < session.rows(); ++row) {
    EXPECT_FALSE(session.row(row).starts_with(' ')) << "the cursor was moved\n" << session.text();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Signals, EndingWhileStopped,
    testing::Combine(
        testing::Values(StopKind::ctrl_z, StopKind::sigstop),
        testing::Values(
            StoppedEndingCase{
                "kill %1: SIGTERM, and the SIGCONT bash sends after it", {"kill %1"}, "Terminated"},
            StoppedEndingCase{"kill -HUP %1: SIGHUP, and SIGCONT", {"kill -HUP %1"}, "Hangup"},
            StoppedEndingCase{
                "kill -INT %1 leaves the job stopped, fg continues it", {"kill -INT %1", "fg"}, ""},
            StoppedEndingCase{"kill -QUIT %1 leaves the job stopped, fg continues it",
                              {"kill -QUIT %1", "fg"},
                              ""})),
    CaseNames{});

// A job in the background leaves the terminal to the shell, and takes it, echo and all, once
// it is brought to the foreground: started with &, or continued with bg after Ctrl-Z.
struct BackgroundCase {
  const char* why;
  // Typed before the job goes to the background, when it starts in the foreground.
  std::string typed_before;
  std::vector<std::string> commands;
};

void PrintTo(const BackgroundCase& c, std::ostream* os) {
  *os << c.why;
}

class Background : public testing::TestWithParam<BackgroundCase> {};

TEST_P(Background, TheProgramEditsOnceBroughtToTheForeground) {
  const BackgroundCase& c = GetParam();
  ScreenSession session(utf8_locale, 40, 100);
  if (c.typed_before.empty()) {
    session.run("tvchan &");
  } else {
    session.run("tvchan");
    session.type(c.typed_before);
    expect_line_shown(session, c.typed_before);
    session.type(ctrl_z);
  }
  for (const std::string& command : c.commands) {
    // Before fg, the job has stopped in the background, where it must not read the
    // terminal; bash takes note of the stop at its own pace, so it is asked until it has.
    if (command == "fg") {
      ASSERT_TRUE(session.wait_until([&] {
        return status_of_last_job(session, "$(jobs -s | wc -l)") == 1;
      })) << "the job did not stop in the background\n"
          << session.screen_and_processes();
    }
    session.run(command);
  }
  session.type("4");
  expect_line_shown(session, c.typed_before + "4");
  session.type("\r");
  const std::string report = "Channel " + c.typed_before + "4 is ";
  ASSERT_TRUE(session.wait_until([&] { return session.rows_starting(report) == 1; }))
      << session.screen_and_processes();
  session.type("0\r");
  EXPECT_EQ(status_of_last_job(session), 0);
}

INSTANTIATE_TEST_SUITE_P(Jobs, Background,
                         testing::Values(BackgroundCase{"started with &, then fg", "", {"fg"}},
                                         BackgroundCase{"Ctrl-Z, bg, then fg", "3", {"bg", "fg"}}),
                         CaseNames{});

// A job waiting in the background for the terminal (stopped as a read from there stops it)
// ends on a signal sent to it, as `cat` there ends: at once, from the background, with
// nothing drawn and the shell's terminal left as it is. Within a line (Ctrl-Z, bg) and
// before the first.
struct WaitingEndingCase {
  const char* why;
  // Typed before the job goes to the background, when it starts in the foreground.
  std::string typed_before;
  std::string command;
  // bash's report of the job's end.
  std::string report;
};

void PrintTo(const WaitingEndingCase& c, std::ostream* os) {
  *os << c.why;
}

class EndingWhileWaitingInTheBackground : public testing::TestWithParam<WaitingEndingCase> {};

TEST_P(EndingWhileWaitingInTheBackground, EndsItAtOnceWithNothingDrawn) {
  const WaitingEndingCase& c = GetParam();
  ScreenSession session(utf8_locale, 40, 100);
  if (c.typed_before.empty()) {
    session.run("tvchan &");
  } else {
    session.run("tvchan");
    session.type(c.typed_before);
    expect_line_shown(session, c.typed_before);
    session.type(ctrl_z);
    session.run("bg");
  }
  // bash had the job running (started, or continued by bg): a stop it reports now is the
  // one of the wait for the terminal.
  ASSERT_TRUE(session.wait_until([&] {
    return status_of_last_job(session, "$(jobs -s | wc -l)") == 1;
  })) << "the job did not stop in the background\n"
      << session.text();
  const std::string before = session.text();
  const int rows_of_question = session.rows_starting(prompt);
  session.run(c.command);
  ASSERT_TRUE(session.wait_until([&] {
    return status_of_last_job(session, "$(jobs | wc -l)") == 0;
  })) << "the job did not end\n"
      << session.text();
  EXPECT_EQ(session.rows_starting("[1]+  " + c.report), 1) << session.text();
  EXPECT_EQ(session.rows_starting(prompt), rows_of_question) << session.text();
  if (!c.typed_before.empty()) {
    EXPECT_EQ(session.rows_starting(c.typed_before), 1) << session.text();
  }
  for (int row = 0; row < session.rows(); ++row) {
    EXPECT_FALSE(session.row(row).starts_with(' ')) << "the cursor was moved\n" << session.text();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Jobs, EndingWhileWaitingInTheBackground,
    testing::Values(WaitingEndingCase{"kill %1 after Ctrl-Z and bg in mid-line", "12", "kill %1",
                                      "Terminated"},
                    WaitingEndingCase{"kill -HUP %1 after Ctrl-Z and bg in mid-line", "12",
                                      "kill -HUP %1", "Hangup"},
                    WaitingEndingCase{"kill %1 before the first line, started with &", "",
                                      "kill %1", "Terminated"}),
    CaseNames{});

// A shell that exits leaves its stopped jobs orphaned, and the system sends them SIGHUP
// and SIGCONT: the program ends, and draws nothing over the prompt of the shell beneath.
TEST(EndingWhileStopped, AStoppedProgramWhoseShellExitsEnds) {
  ScreenSession session(utf8_locale, 40, 100);
  session.run("bash --noprofile --norc -i");
  pid_t inner_shell = 0;
  ASSERT_TRUE(session.wait_until([&] {
    inner_shell = session.foreground_group();
    return !session.shell_is_reading() && session.other_group_reads_keys(inner_shell) &&
           session.cursor_row() == "$";
  })) << session.screen_and_processes();
  session.send("tvchan\r");
  ASSERT_TRUE(session.wait_until([&] { return session.shows(prompt); }))
      << session.screen_and_processes();
  pid_t program = 0;
  ASSERT_TRUE(session.wait_until([&] {
    program = session.foreground_group();
    return program != inner_shell && session.other_group_reads_keys(program);
  })) << session.screen_and_processes();
  session.send("12");
  expect_line_shown(session, "12");
  session.send(ctrl_z);
  ASSERT_TRUE(session.wait_until([&] { return session.other_group_reads_keys(inner_shell); }))
      << session.screen_and_processes();
  // The first exit only warns of the stopped job.
  session.send("exit\r");
  ASSERT_TRUE(session.wait_until([&] {
    return session.shows("There are stopped jobs.") && session.cursor_row() == "$" &&
           session.other_group_reads_keys(inner_shell);
  })) << session.screen_and_processes();
  const int rows_of_line = session.rows_starting("12");
  session.send("exit\r");
  ASSERT_TRUE(session.wait_until([&] { return session.shell_is_reading(); }))
      << session.screen_and_processes();
  ASSERT_TRUE(session.wait_until([&] { return ended(program); })) << "the program did not end\n"
                                                                  << session.screen_and_processes();
  EXPECT_EQ(session.rows_starting("12"), rows_of_line) << "the line was drawn again\n"
                                                       << session.text();
  // Nor is the cursor moved from where the shell left it, which would set what the shell
  // writes next (its report, its prompt) off from the start of its row.
  for (int row = 0; row < session.rows(); ++row) {
    EXPECT_FALSE(session.row(row).starts_with(' ')) << "the cursor was moved\n" << session.text();
  }
}

// A signal the shell had ignored when the program started stays ignored while a line is
// typed: after `trap '' INT`, Ctrl-C does not end it.
TEST(IgnoredSignals, CtrlCAfterTheShellIgnoresItLeavesTheLine) {
  ScreenSession session(utf8_locale, 40, 100);
  session.run("trap '' INT");
  session.run("tvchan");
  session.type("1");
  expect_line_shown(session, "1");
  session.type("\x03");
  session.type("4");
  expect_line_shown(session, "14");
  session.type("\r");
  ASSERT_TRUE(session.wait_until([&] { return session.rows_starting("Channel 14 is UHF") == 1; }))
      << session.screen_and_processes();
  session.type("0\r");
  EXPECT_EQ(status_of_last_job(session), 0);
}

// A window narrowed while the program is stopped: on fg, the line is drawn at the new width,
// and keys that move across the wrap move where the line is shown.
TEST(Resize, AWindowNarrowedWhileStoppedIsDrawnAtItsWidthOnResume) {
  ScreenSession session(utf8_locale, 40, 100);
  session.run("tvchan");
  session.type("14.000000000000");
  expect_line_shown(session, "14.000000000000");
  session.type(ctrl_z);
  ASSERT_TRUE(session.wait_until([&] { return session.shell_is_reading(); }))
      << session.screen_and_processes();
  session.resize(40, 10);
  session.run("fg");
  ASSERT_TRUE(session.wait_until([&] {
    return session.program_is_editing() && session.cursor_row() == "00000";
  })) << session.screen_and_processes();
  edit_across_the_wrap(session, session.cursor_row_index() - 1);
}

// What is typed at the terminal is not in a log kept with tee: that holds what a pipe
// run writes for the same lines, while the editing happens on the screen.
TEST(PipedOutput, TeeKeepsTheLinesOfAPipeRunWhileTheTerminalEdits) {
  ScreenSession session(utf8_locale, 40, 100);
  session.run("tvchan | tee log");
  session.type(join({"4", left, "1\r"}));
  ASSERT_TRUE(session.wait_until([&] { return session.rows_starting("Channel 14 is UHF") == 1; }))
      << session.screen_and_processes();
  session.type("\x1b[A\r");
  ASSERT_TRUE(session.wait_until([&] { return session.rows_starting("Channel 14 is UHF") == 2; }))
      << session.screen_and_processes();
  // tee draws the report and the next prompt when it gets to them; a person waits for the
  // prompt before typing.
  ASSERT_TRUE(session.wait_until([&] {
    return session.rows_starting(prompt) == 3 && session.cursor_row().empty();
  })) << session.screen_and_processes();
  session.type("7");
  suspend_and_resume(session, "7");
  session.type(join({ctrl_u, "0\r"}));
  ASSERT_TRUE(session.wait_until([&] { return session.shows("Channel 0 is out of range"); }))
      << session.screen_and_processes();
  EXPECT_EQ(status_of_last_job(session, "${PIPESTATUS[0]}"), 0);

  session.run("printf '14\\n14\\n0\\n' | tvchan > pipe-run");
  EXPECT_EQ(status_of_last_job(session), 0);
  const auto contents = [&](const char* name) {
    std::ifstream file(session.folder() + "/" + name, std::ios::binary);
    return std::string{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  };
  const std::string logged = contents("log");
  EXPECT_FALSE(logged.empty());
  EXPECT_EQ(logged, contents("pipe-run"));
}

// ---- Between two lines ----

// The program held at a gate (gate_preload) until open_gate: the command's environment that
// makes it wait there, each test its own gate in its session's folder. where is the gate's
// variable.
std::string held_at(const char* where, const std::string& gate) {
  // AddressSanitizer wants its runtime first among the libraries; the small one preloaded
  // before it is harmless.
  const std::string link_order =
      sanitized ? "ASAN_OPTIONS=\"$ASAN_OPTIONS:verify_asan_link_order=0\" " : "";
  return link_order + "LD_PRELOAD=" TVCHAN_GATE_PRELOAD " " + where + "=" + gate + " ";
}

// At its first answer.
std::string held_at_first_answer(const std::string& gate) {
  return held_at("TVCHAN_ANSWER_GATE", gate);
}

std::string contents_of(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The program, held at the gate: its process id, or 0 if it never got there.
pid_t held_program(ScreenSession& session, const std::string& gate) {
  pid_t program = 0;
  session.wait_until([&] {
    program = std::atoi(contents_of(gate + ".held").c_str());
    return program > 0;
  });
  return program;
}

// Runs the program held at its first answer, and types 3 and Enter: returns its gate.
std::string answer_held(ScreenSession& session) {
  const std::string gate = session.folder() + "/gate";
  session.run(held_at_first_answer(gate) + "tvchan");
  session.type("3\r");
  return gate;
}

void open_gate(const std::string& gate) {
  std::ofstream(gate + ".open").put('\n');
}

// Keys typed while the program answers a line, as the rest of a paste, wait unseen for the
// editor, which draws them behind the next question: the terminal does not echo them into
// the answer as well.
TEST(TypeAhead, ALineTypedWhileTheLineBeforeIsAnsweredIsShownOnce) {
  ScreenSession session(utf8_locale, 40, 100);
  const std::string gate = answer_held(session);
  ASSERT_GT(held_program(session, gate), 0) << session.text();
  session.send("12\r");
  // The terminal has taken in the whole line, and echoed it if it echoes, before the
  // program goes on.
  ASSERT_TRUE(session.wait_until([&] { return session.unread_keys() == 3; }))
      << session.screen_and_processes();
  open_gate(gate);
  ASSERT_TRUE(session.wait_until([&] { return session.rows_starting("Channel 12 is") == 1; }))
      << session.screen_and_processes();
  EXPECT_EQ(session.rows_starting("12"), 1) << session.text();
  session.type("0\r");
  EXPECT_EQ(status_of_last_job(session), 0);
}

class StopWhileALineIsAnswered : public testing::TestWithParam<StopKind> {};

// A stop while a line is answered leaves the terminal to the shell, in the shell's modes
// (put back by the program on Ctrl-Z, by bash after SIGSTOP); after fg the editor takes the
// terminal again for the next line.
TEST_P(StopWhileALineIsAnswered, FgEditsTheNextLine) {
  ScreenSession session(utf8_locale, 40, 100);
  const std::string gate = answer_held(session);
  ASSERT_GT(held_program(session, gate), 0) << session.text();
  if (GetParam() == StopKind::ctrl_z) {
    session.send(ctrl_z);
  } else {
    session.signal_foreground(SIGSTOP);
  }
  ASSERT_TRUE(session.wait_until([&] { return session.shell_is_reading(); }))
      << session.screen_and_processes();
  session.run("fg");
  open_gate(gate);
  session.type(join({"4", left, "1"}));
  expect_line_shown(session, "14");
  session.type("\r");
  ASSERT_TRUE(session.wait_until([&] { return session.rows_starting("Channel 14 is UHF") == 1; }))
      << session.screen_and_processes();
  session.type("0\r");
  EXPECT_EQ(status_of_last_job(session), 0);
}

INSTANTIATE_TEST_SUITE_P(TypeAhead, StopWhileALineIsAnswered,
                         testing::Values(StopKind::ctrl_z, StopKind::sigstop), CaseNames{});

// The user's inputrc asks for bracketed paste, which the editor then switches on.
std::string with_bracketed_paste(ScreenSession& session) {
  std::ofstream(session.folder() + "/inputrc") << "set enable-bracketed-paste on\n";
  return "INPUTRC=inputrc ";
}

// Under sh, which puts back no modes of its own after a program, the program's end has left
// the terminal as it found it: in its line mode, echoing, and a paste comes as typed, with no
// bracketed paste left on to wrap it. Ends the session's sh, whose commands after the
// program are `stty -a > modes; cat > pasted`.
void expect_terminal_as_found(ScreenSession& session) {
  ASSERT_TRUE(session.wait_until([&] { return !contents_of(session.folder() + "/modes").empty(); }))
      << session.screen_and_processes();
  const std::string modes = contents_of(session.folder() + "/modes");
  for (const char* mode : {"icanon", "echo"}) {
    EXPECT_TRUE(std::regex_search(modes, std::regex(std::string("(^|\\s)") + mode + "(\\s|$)")))
        << mode << " is off\n"
        << modes;
  }
  session.paste("5");
  session.send(join({"\r", ctrl_d}));
  ASSERT_TRUE(session.wait_until([&] { return session.shell_is_reading(); }))
      << session.screen_and_processes();
  EXPECT_EQ(contents_of(session.folder() + "/pasted"), "5\n") << "bracketed paste is still on";
}

const char* const after_the_program = "; stty -a > modes; cat > pasted'";

struct BetweenLinesEnding {
  const char* why;
  std::string keys;
};

void PrintTo(const BetweenLinesEnding& c, std::ostream* os) {
  *os << c.why;
}

class EndingBetweenLines : public testing::TestWithParam<BetweenLinesEnding> {};

// However the program ends after a line, the terminal is as it was found.
TEST_P(EndingBetweenLines, LeavesTheTerminalAsFound) {
  ScreenSession session(utf8_locale, 40, 100);
  session.run("sh -c '" + with_bracketed_paste(session) + "tvchan" + after_the_program);
  session.type("3\r");
  session.type(GetParam().keys);
  expect_terminal_as_found(session);
}

INSTANTIATE_TEST_SUITE_P(Endings, EndingBetweenLines,
                         testing::Values(BetweenLinesEnding{"the exit line", "0\r"},
                                         BetweenLinesEnding{"a line that is no number", "x\r"},
                                         BetweenLinesEnding{"the end of input",
                                                            std::string(ctrl_d)}),
                         CaseNames{});

// Where a signal comes: within a line, once 12 is typed, or between two lines, while the
// answer to the first is written.
enum class Moment { within_a_line, between_lines };

struct SignalEnding {
  Moment moment;
  int signal;
};

void PrintTo(const SignalEnding& c, std::ostream* os) {
  *os << (c.moment == Moment::within_a_line ? "within a line: " : "between lines: ")
      << ::strsignal(c.signal) << " (" << c.signal << ")";
}

class EndingBySignal : public testing::TestWithParam<SignalEnding> {};

// Every signal whose default action ends the process, SIGKILL aside, leaves the terminal as
// the program found it: the modes and bracketed paste.
TEST_P(EndingBySignal, LeavesTheTerminalAsFound) {
  const SignalEnding& ending = GetParam();
  if (sanitized &&
      (ending.signal == SIGSEGV || ending.signal == SIGBUS || ending.signal == SIGFPE)) {
    GTEST_SKIP() << "AddressSanitizer handles this signal from the start, and the program "
                    "leaves a signal handled at its start as it found it";
  }
  ScreenSession session(utf8_locale, 40, 100);
  const std::string gate = session.folder() + "/gate";
  session.run("sh -c '" + with_bracketed_paste(session) + held_at_first_answer(gate) + "tvchan" +
              after_the_program);
  session.type("3\r");
  const pid_t program = held_program(session, gate);
  ASSERT_GT(program, 0) << session.text();
  if (ending.moment == Moment::within_a_line) {
    open_gate(gate);
    ASSERT_TRUE(session.wait_until([&] { return session.rows_starting(prompt) == 2; }))
        << session.screen_and_processes();
    session.type("12");
    expect_line_shown(session, "12");
  }
  ASSERT_EQ(::kill(program, ending.signal), 0);
  expect_terminal_as_found(session);
}

std::vector<SignalEnding> endings_at(Moment moment) {
  std::vector<SignalEnding> endings;
  for (const int signal :
       {SIGHUP,    SIGINT,  SIGQUIT, SIGILL,  SIGTRAP, SIGABRT,   SIGBUS,       SIGFPE,
        SIGUSR1,   SIGSEGV, SIGUSR2, SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU,      SIGXFSZ,
        SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS,  SIGRTMIN,  SIGRTMIN + 1, SIGRTMAX}) {
    endings.push_back({moment, signal});
  }
  return endings;
}

INSTANTIATE_TEST_SUITE_P(WithinALine, EndingBySignal,
                         testing::ValuesIn(endings_at(Moment::within_a_line)), CaseNames{});
INSTANTIATE_TEST_SUITE_P(BetweenLines, EndingBySignal,
                         testing::ValuesIn(endings_at(Moment::between_lines)), CaseNames{});

// A fault while the editor takes the terminal, its modes already changed: the terminal is
// given back all the same.
TEST(EndingByAFault, InTheEditorsTakingOfTheTerminalLeavesItAsFound) {
  ScreenSession session(utf8_locale, 40, 100);
  const std::string link_order =
      sanitized ? "ASAN_OPTIONS=\"$ASAN_OPTIONS:verify_asan_link_order=0\" " : "";
  session.run("sh -c '" + with_bracketed_paste(session) + link_order +
              "LD_PRELOAD=" TVCHAN_FAULT_IN_EDITOR_MODES_PRELOAD " tvchan" + after_the_program);
  expect_terminal_as_found(session);
}

std::vector<pid_t> processes_named(pid_t session, const std::string& name);

// A fault of the program's own (fault_preload): the instruction that faults runs again if
// the handler returns, and the signal cannot be held back, as one sent by kill can.
struct FaultEnding {
  Moment moment;
  // fault_preload's name for it, and the signal the processor raises.
  const char* fault;
  int signal;
};

void PrintTo(const FaultEnding& c, std::ostream* os) {
  *os << c.fault << (c.moment == Moment::within_a_line ? " within a line: " : " between lines: ")
      << ::strsignal(c.signal);
}

class EndingByFault : public testing::TestWithParam<FaultEnding> {};

// A fault ends the program as it would have, and leaves the terminal as the program found
// it.
TEST_P(EndingByFault, LeavesTheTerminalAsFound) {
  const FaultEnding& ending = GetParam();
  if (sanitized && ending.signal != SIGILL) {
    GTEST_SKIP() << "AddressSanitizer handles this fault from the start, and the program "
                    "leaves a signal handled at its start as it found it";
  }
  ScreenSession session(utf8_locale, 40, 100);
  const std::string link_order =
      sanitized ? "ASAN_OPTIONS=\"$ASAN_OPTIONS:verify_asan_link_order=0\" " : "";
  const bool within_a_line = ending.moment == Moment::within_a_line;
  session.run("sh -c '" + with_bracketed_paste(session) + link_order +
              "LD_PRELOAD=" TVCHAN_FAULT_PRELOAD " TVCHAN_FAULT=" + ending.fault +
              " TVCHAN_FAULT_AT=" + (within_a_line ? "key" : "answer") +
              " tvchan; echo $? > status" + after_the_program);
  session.type("3\r");
  if (within_a_line) {
    ASSERT_TRUE(session.wait_until([&] { return session.rows_starting(prompt) == 2; }))
        << session.text();
    session.type("12");
    expect_line_shown(session, "12");
    session.type("!");
  }
  expect_terminal_as_found(session);
  EXPECT_EQ(contents_of(session.folder() + "/status"), std::to_string(128 + ending.signal) + "\n");
  // A program that acts on the signal and returns to the instruction faults for ever.
  for (const pid_t faulting : processes_named(session.shell(), "tvchan")) {
    ::kill(faulting, SIGKILL);
  }
}

std::vector<FaultEnding> faults_at(Moment moment) {
  std::vector<FaultEnding> faults = {{moment, "address", SIGSEGV}};
#if defined(__x86_64__) || defined(__i386__)
  // Elsewhere the instruction may raise another signal, and a division by zero none.
  faults.push_back({moment, "instruction", SIGILL});
  faults.push_back({moment, "division", SIGFPE});
#endif
  return faults;
}

INSTANTIATE_TEST_SUITE_P(WithinALine, EndingByFault,
                         testing::ValuesIn(faults_at(Moment::within_a_line)), CaseNames{});
INSTANTIATE_TEST_SUITE_P(BetweenLines, EndingByFault,
                         testing::ValuesIn(faults_at(Moment::between_lines)), CaseNames{});

// ---- Where the program's line is when the shell reports on it ----

// A line of two rows at 100 columns, typed, with the cursor brought to its first: returns
// the index of that row. Started in the background, the program has waited for the terminal
// until fg.
int two_row_line_at_its_start(ScreenSession& session, const std::string& line,
                              bool started_in_background = false) {
  if (started_in_background) {
    session.run("tvchan &");
    EXPECT_TRUE(session.wait_until([&] {
      return status_of_last_job(session, "$(jobs -s | wc -l)") == 1;
    })) << "the job did not stop in the background\n"
        << session.text();
    session.run("fg");
  } else {
    session.run("tvchan");
  }
  session.type(line);
  int first_row = -1;
  EXPECT_TRUE(session.wait_until([&] {
    first_row = session.cursor_row_index() - 1;
    return session.cursor_row() == line.substr(100) &&
           session.row(first_row) == line.substr(0, 100);
  })) << session.screen_and_processes();
  session.type(ctrl_a);
  EXPECT_TRUE(session.wait_until([&] {
    return session.cursor_row_index() == first_row && session.cursor_column() == 0;
  })) << session.screen_and_processes();
  return first_row;
}

const std::string two_row_line = "1" + std::string(149, '0');

// The processes whose parent is pid.
std::vector<pid_t> children_of(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  std::vector<pid_t> children;
  for (pid_t child = 0; file >> child;) {
    children.push_back(child);
  }
  return children;
}

// Whether the process is stopped, as by a signal.
bool stopped(pid_t pid) {
  const std::string stat = process_file(pid, "stat");
  const std::size_t state = stat.rfind(") ");
  return state != std::string::npos && stat.substr(state + 2, 1) == "T";
}

// How a line being typed is stopped: Ctrl-Z, or a stop signal sent by kill from elsewhere.
struct StopCase {
  const char* why;
  // 0 for Ctrl-Z.
  int signal;
  bool started_in_background;
};

void PrintTo(const StopCase& c, std::ostream* os) {
  *os << c.why;
}

class StoppedLine : public testing::TestWithParam<StopCase> {};

// bash reports the stop on the row after the line's last, not over it; after fg the
// question is drawn again once, above the line, and the keys edit it.
TEST_P(StoppedLine, TheShellsReportIsBelowTheLineAndFgDrawsTheQuestionOnce) {
  const StopCase& c = GetParam();
  ScreenSession session(utf8_locale, 40, 100);
  const int first_row = two_row_line_at_its_start(session, two_row_line, c.started_in_background);
  ASSERT_FALSE(testing::Test::HasFailure());
  const int stops_before = session.rows_starting("[1]+  Stopped");
  if (c.signal == 0) {
    session.type(ctrl_z);
  } else {
    session.signal_foreground(c.signal);
  }
  ASSERT_TRUE(session.wait_until([&] {
    return session.shell_is_reading() &&
           session.rows_starting("[1]+  Stopped") == stops_before + 1 &&
           session.cursor_row() == "$";
  })) << session.screen_and_processes();
  EXPECT_EQ(session.row(first_row), two_row_line.substr(0, 100)) << session.text();
  EXPECT_EQ(session.row(first_row + 1), two_row_line.substr(100)) << session.text();
  EXPECT_TRUE(session.row(first_row + 2).starts_with("[1]+  Stopped")) << session.text();
  session.run("fg");
  ASSERT_TRUE(session.wait_until([&] {
    return session.program_is_editing() && session.cursor_column() == 0 &&
           session.cursor_row() == two_row_line.substr(0, 100);
  })) << session.screen_and_processes();
  EXPECT_EQ(session.rows_starting(prompt), 2) << session.text();
  EXPECT_EQ(session.row(session.cursor_row_index() - 1), prompt) << session.text();
  session.type(join({"\x0b", "0\r"}));
  EXPECT_EQ(status_of_last_job(session), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Signals, StoppedLine,
    testing::Values(StopCase{"Ctrl-Z", 0, false}, StopCase{"kill -TSTP", SIGTSTP, false},
                    StopCase{"kill -TTIN", SIGTTIN, false}, StopCase{"kill -TTOU", SIGTTOU, false},
                    // The wait for the terminal stops the program by SIGTTIN too, with the
                    // program's handler of it put aside meanwhile.
                    StopCase{"kill -TTIN once started in the background", SIGTTIN, true}),
    CaseNames{});

// Run by a shell without job control of its own, in that shell's group, the program can
// still be stopped: the shell's parent, bash, is in another group of the session, so the
// group is not orphaned.
TEST(Stop, CtrlZStopsTheProgramInTheGroupOfAShellWithoutJobControl) {
  ScreenSession session(utf8_locale, 40, 100);
  session.run("sh -c 'tvchan; echo status=$?'");
  session.type("1");
  expect_line_shown(session, "1");
  const std::vector<pid_t> children = children_of(session.foreground_group());
  ASSERT_EQ(children.size(), 1U);
  session.type(ctrl_z);
  EXPECT_TRUE(session.wait_until([&] {
    return session.shell_is_reading() && stopped(children[0]);
  })) << "the program was not stopped\n"
      << session.screen_and_processes();
  session.run("fg");
  ASSERT_TRUE(session.wait_until([&] { return session.program_is_editing(); }))
      << session.screen_and_processes();
  expect_line_shown(session, "1");
  session.type("4");
  expect_line_shown(session, "14");
  session.type("\r");
  ASSERT_TRUE(session.wait_until([&] { return session.rows_starting("Channel 14 is UHF") == 1; }))
      << session.screen_and_processes();
  session.type("0\r");
  ASSERT_TRUE(session.wait_until([&] { return session.shows("status=0"); }))
      << session.screen_and_processes();
}

// A resume sent after a stop, before the program has acted on the stop, cancels it, as it
// cancels a stop that takes its default action: the program goes on editing. Here the
// program is held as it gives the terminal back for Ctrl-Z until the resume is sent; it
// draws the line again on the terminal it has left.
TEST(Resume, ASigcontSentAsTheProgramLeavesForAStopCancelsTheStop) {
  ScreenSession session(utf8_locale, 40, 100);
  const std::string gate = session.folder() + "/gate";
  session.run(held_at("TVCHAN_GIVE_BACK_GATE", gate) + "tvchan");
  session.type("1");
  expect_line_shown(session, "1");
  session.type(ctrl_z);
  const pid_t program = held_program(session, gate);
  ASSERT_GT(program, 0) << session.screen_and_processes();
  ASSERT_EQ(::kill(program, SIGCONT), 0);
  open_gate(gate);
  ASSERT_TRUE(session.wait_until([&] {
    return session.shell_is_reading() ||
           (session.program_is_editing() && session.rows_starting(prompt) == 2);
  })) << session.screen_and_processes();
  ASSERT_FALSE(session.shell_is_reading()) << "the program stopped after the resume\n"
                                           << session.screen_and_processes();
  expect_line_shown(session, "1");
  session.type("4");
  expect_line_shown(session, "14");
  session.type("\r");
  ASSERT_TRUE(session.wait_until([&] { return session.rows_starting("Channel 14 is UHF") == 1; }))
      << session.screen_and_processes();
  session.type("0\r");
  EXPECT_EQ(status_of_last_job(session), 0);
}

// Under a shell without job control, Ctrl-Z stops that shell at once, and bash, which knows
// of it alone, counts the job stopped then, maybe before the program has stopped: its fg
// then sends the resume while the program is on its way to its stop, and must continue it.
TEST(Resume, FgRightAfterCtrlZUnderAShellWithoutJobControlContinuesTheProgram) {
  ScreenSession session(utf8_locale, 40, 100);
  session.run("sh -c 'tvchan; echo status=$?'");
  session.type("1");
  expect_line_shown(session, "1");
  session.type(ctrl_z);
  ASSERT_TRUE(session.wait_until([&] { return session.shell_is_reading(); }))
      << session.screen_and_processes();
  session.run("fg");
  ASSERT_TRUE(session.wait_until([&] {
    return session.program_is_editing() && session.rows_starting(prompt) == 2;
  })) << "the program was not continued\n"
      << session.screen_and_processes();
  expect_line_shown(session, "1");
  session.type("4");
  expect_line_shown(session, "14");
  session.type("\r");
  ASSERT_TRUE(session.wait_until([&] { return session.rows_starting("Channel 14 is UHF") == 1; }))
      << session.screen_and_processes();
  session.type("0\r");
  ASSERT_TRUE(session.wait_until([&] { return session.shows("status=0"); }))
      << session.screen_and_processes();
}

// Ctrl-\ in mid-line: bash's "Quit" follows the line's end, and its prompt comes below the
// line, neither over the line's rows.
TEST(Quit, TheShellsReportFollowsTheLinesEnd) {
  ScreenSession session(utf8_locale, 40, 100);
  const int first_row = two_row_line_at_its_start(session, two_row_line);
  ASSERT_FALSE(testing::Test::HasFailure());
  session.type("\x1c");
  ASSERT_TRUE(session.wait_until([&] {
    return session.shell_is_reading() && session.shows("Quit") && session.cursor_row() == "$";
  })) << session.screen_and_processes();
  EXPECT_EQ(session.row(first_row), two_row_line.substr(0, 100)) << session.text();
  EXPECT_TRUE(session.row(first_row + 1).starts_with(two_row_line.substr(100) + "Quit"))
      << session.text();
  EXPECT_GT(session.cursor_row_index(), first_row + 1) << session.text();
}

// A resume sent to a program that was not stopped changes nothing on the screen, and the
// line goes on being edited.
TEST(Resume, ASigcontThatFollowsNoStopChangesNothing) {
  ScreenSession session(utf8_locale, 40, 100);
  const int first_row = two_row_line_at_its_start(session, two_row_line);
  ASSERT_FALSE(testing::Test::HasFailure());
  const std::string before = session.text();
  session.signal_foreground(SIGCONT);
  session.type(right);
  ASSERT_TRUE(session.wait_until([&] {
    return session.cursor_row_index() == first_row && session.cursor_column() == 1;
  })) << session.screen_and_processes();
  EXPECT_EQ(session.text(), before);
  session.type(join({ctrl_a, "\x0b", "0\r"}));
  EXPECT_EQ(status_of_last_job(session), 0);
}

// ---- The end of a program in the background ----

// How a program in the background ends while the shell has the terminal: the program
// holds the terminal in its editor's modes between two lines, was stopped there by SIGSTOP,
// which it cannot catch, and was continued with bg.
struct BackgroundEnding {
  const char* why;
  // The first line, answered in the background.
  std::string line;
  // Sent once the program has stopped again, waiting for the terminal for the next line;
  // none where the line ends the program.
  std::vector<int> signals;
};

void PrintTo(const BackgroundEnding& c, std::ostream* os) {
  *os << c.why;
}

class EndingInTheBackground : public testing::TestWithParam<BackgroundEnding> {};

// The program gives the terminal back only where it has it: from the background its modes
// would be put over the shell's (a change of modes from the background goes through where
// SIGTTOU is held back, as it is while the program gives the terminal back), and bash's
// prompt would take keys a line at a time, echoed by the terminal.
TEST_P(EndingInTheBackground, LeavesTheShellsModes) {
  const BackgroundEnding& c = GetParam();
  ScreenSession session(utf8_locale, 40, 100);
  const std::string gate = session.folder() + "/gate";
  session.run(held_at_first_answer(gate) + "tvchan");
  session.type(c.line + "\r");
  const pid_t program = held_program(session, gate);
  ASSERT_GT(program, 0) << session.text();
  session.signal_foreground(SIGSTOP);
  ASSERT_TRUE(session.wait_until([&] { return session.shell_is_reading() && stopped(program); }))
      << session.text();
  session.run("bg");
  // bash has continued the job, and reads its next command line, below the line of bg.
  ASSERT_TRUE(session.wait_until([&] {
    int bg_row = session.cursor_row_index();
    while (bg_row >= 0 && session.row(bg_row) != "$ bg") {
      --bg_row;
    }
    return !stopped(program) && bg_row >= 0 && session.cursor_row_index() > bg_row + 1 &&
           session.cursor_row() == "$";
  })) << session.text();
  open_gate(gate);
  if (!c.signals.empty()) {
    ASSERT_TRUE(session.wait_until([&] {
      return session.shows("Channel " + c.line + " is") && stopped(program);
    })) << "the program did not stop for its next line\n"
        << session.text();
    for (const int signal : c.signals) {
      ASSERT_EQ(::kill(program, signal), 0);
    }
  }
  ASSERT_TRUE(session.wait_until([&] { return ended(program); })) << "the program did not end\n"
                                                                  << session.text();
  EXPECT_TRUE(session.shell_is_reading()) << "the program put its modes over the shell's\n"
                                          << session.text();
}

INSTANTIATE_TEST_SUITE_P(
    Jobs, EndingInTheBackground,
    testing::Values(BackgroundEnding{"the exit line, answered in the background", "0", {}},
                    BackgroundEnding{"SIGTERM and SIGCONT, as kill %1 sends them, while it waits "
                                     "for the terminal",
                                     "3",
                                     {SIGTERM, SIGCONT}}),
    CaseNames{});

// ---- Where no shell can stop the program: its process group is orphaned ----

// The session's bash gives its place to sh, which runs the program in its own group, the
// session's first: as `tmux new 'sh -c tvchan'` or `ssh -t host tvchan` start it, no process
// of the group has a parent elsewhere in the session. Returns the program, at its first
// question.
pid_t start_orphaned(ScreenSession& session, const std::string& before_program) {
  session.run("exec sh -c '" + before_program + "tvchan; echo status=$?'");
  pid_t program = 0;
  EXPECT_TRUE(session.wait_until([&] {
    const std::vector<pid_t> children = children_of(session.shell());
    program = children.size() == 1 ? children[0] : 0;
    return program != 0 && session.shows(prompt) && session.reads_keys();
  })) << session.screen_and_processes();
  return program;
}

// The kernel discards the stop: Ctrl-Z changes nothing on the screen, nor does a resume, and
// the line goes on being edited.
TEST(Orphaned, CtrlZAndAResumeChangeNothingAndTheLineGoesOn) {
  ScreenSession session(utf8_locale, 40, 100);
  const pid_t program = start_orphaned(session, "");
  ASSERT_GT(program, 0);
  session.send("1");
  expect_line_shown(session, "1");
  const std::string before = session.text();
  for (int i = 0; i < 3; ++i) {
    session.send(ctrl_z);
  }
  ASSERT_EQ(::kill(program, SIGCONT), 0);
  session.send(left);
  ASSERT_TRUE(session.wait_until([&] { return session.cursor_column() == 0; }))
      << session.screen_and_processes();
  EXPECT_EQ(session.text(), before);
  session.send("4");
  expect_line_shown(session, "41");
  session.send("\r");
  ASSERT_TRUE(session.wait_until([&] { return session.rows_starting("Channel 41 is") == 1; }))
      << session.screen_and_processes();
  EXPECT_EQ(session.rows_starting(prompt), 1) << session.text();
  ASSERT_TRUE(session.wait_until([&] { return session.shows("status=0"); }))
      << session.screen_and_processes();
}

bool nothing_pending(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/status");
  int found = 0;
  for (std::string line; std::getline(file, line);) {
    if (line.starts_with("SigPnd:") || line.starts_with("ShdPnd:")) {
      if (line.find_first_not_of("0", line.find_first_not_of(":\t ", 7)) != std::string::npos) {
        return false;
      }
      ++found;
    }
  }
  return found == 2;
}

// Between two lines too: Ctrl-Z while an answer is written leaves the terminal in the
// editor's modes, so keys typed meanwhile are not echoed into the answer.
TEST(Orphaned, CtrlZBetweenLinesChangesNothing) {
  ScreenSession session(utf8_locale, 40, 100);
  const std::string gate = session.folder() + "/gate";
  ASSERT_GT(start_orphaned(session, held_at_first_answer(gate)), 0);
  session.send("3\r");
  const pid_t program = held_program(session, gate);
  ASSERT_GT(program, 0) << session.text();
  session.send(ctrl_z);
  session.send("12\r");
  // The terminal has taken the keys, so it sent the stop before them, and the program has
  // taken the stop.
  ASSERT_TRUE(session.wait_until([&] {
    return session.unread_keys() == 3 && nothing_pending(program);
  })) << session.screen_and_processes();
  EXPECT_TRUE(session.reads_keys()) << "the terminal was given back";
  open_gate(gate);
  ASSERT_TRUE(session.wait_until([&] { return session.rows_starting("Channel 12 is") == 1; }))
      << session.screen_and_processes();
  EXPECT_EQ(session.rows_starting("12"), 1) << session.text();
  session.send("0\r");
  ASSERT_TRUE(session.wait_until([&] { return session.shows("status=0"); }))
      << session.screen_and_processes();
}

// The processes of session whose name is name.
std::vector<pid_t> processes_named(pid_t session, const std::string& name) {
  std::vector<pid_t> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string pid = entry.path().filename();
    if (pid.find_first_not_of("0123456789") != std::string::npos) {
      continue;
    }
    const std::string stat = process_file(std::atoi(pid.c_str()), "stat");
    const std::size_t name_end = stat.rfind(") ");
    if (name_end == std::string::npos || stat.find(" (" + name + ") ") == std::string::npos) {
      continue;
    }
    std::istringstream fields(stat.substr(name_end + 2));
    std::string state;
    pid_t parent = 0;
    pid_t group = 0;
    pid_t its_session = 0;
    if (fields >> state >> parent >> group >> its_session && its_session == session) {
      found.push_back(std::atoi(pid.c_str()));
    }
  }
  return found;
}

// How many times the process has left the processor, and what it waits in while it is off
// it ("0" while it runs, or is about to).
long context_switches(pid_t pid) {
  std::istringstream file(process_file(pid, "status"));
  long switches = 0;
  for (std::string line; std::getline(file, line);) {
    if (line.starts_with("voluntary_ctxt_switches:") ||
        line.starts_with("nonvoluntary_ctxt_switches:")) {
      switches += std::atol(line.c_str() + line.find(':') + 1);
    }
  }
  return switches;
}

std::string waiting_in(pid_t pid) {
  return process_file(pid, "wchan");
}

// Within a line too: a job stopped in the background (Ctrl-Z, bg) whose shell exits is
// orphaned, and continued; with the hang-up and the termination ignored (bash sends its
// stopped jobs both), it goes on in the background, where it can never have the terminal:
// the line fails as a read there would.
TEST(Orphaned, ALineContinuedInAnOrphanedBackgroundFails) {
  ScreenSession session(utf8_locale, 40, 100);
  session.run("bash --noprofile --norc -i");
  pid_t inner_shell = 0;
  ASSERT_TRUE(session.wait_until([&] {
    inner_shell = session.foreground_group();
    return inner_shell != session.shell() && session.other_group_reads_keys(inner_shell) &&
           session.cursor_row() == "$";
  })) << session.screen_and_processes();
  session.send("trap '' HUP TERM; tvchan 2>err\r");
  pid_t program = 0;
  ASSERT_TRUE(session.wait_until([&] {
    program = session.foreground_group();
    return program != inner_shell && session.other_group_reads_keys(program) &&
           session.shows(prompt);
  })) << session.screen_and_processes();
  session.send("12");
  expect_line_shown(session, "12");
  session.send(ctrl_z);
  // Stopped, and off the processor: a count of its switches taken now grows only once it
  // runs again.
  long switches_while_stopped = 0;
  ASSERT_TRUE(session.wait_until([&] {
    if (!session.other_group_reads_keys(inner_shell) || !stopped(program) ||
        waiting_in(program) == "0") {
      return false;
    }
    switches_while_stopped = context_switches(program);
    return true;
  })) << session.text();
  session.send("bg\r");
  // bash reports the job running in the background, then continues it; it stops again as a
  // read from there would stop it. The stop of Ctrl-Z held already, so the stop waited for
  // is one that comes after the job ran again.
  ASSERT_TRUE(session.wait_until([&] {
    return session.rows_starting("[1]+ tvchan 2> err &") == 1 &&
           session.other_group_reads_keys(inner_shell) && stopped(program) &&
           context_switches(program) > switches_while_stopped && session.cursor_row() == "$";
  })) << "the job was not continued in the background, nor stopped there again\n"
      << session.screen_and_processes();
  // The first exit only warns of the stopped job.
  session.send("exit\r");
  ASSERT_TRUE(session.wait_until([&] {
    return session.shows("There are stopped jobs.") && session.cursor_row() == "$" &&
           session.other_group_reads_keys(inner_shell);
  })) << session.screen_and_processes();
  session.send("exit\r");
  const bool ended_soon = session.wait_until([&] {
    return ended(program) &&
           contents_of(session.folder() + "/err")
               .starts_with("tvchan: thread 'main' failed: Failed to read line: ");
  });
  const std::string seen = session.screen_and_processes();
  if (!ended(program)) {
    ::kill(program, SIGKILL);
  }
  EXPECT_TRUE(ended_soon) << seen << contents_of(session.folder() + "/err");
}

// A read from a background group that no shell will bring to the foreground fails, as
// `cat` there fails: the fatal report and status 101, soon, with no busy loop. The program
// starts once bash has the terminal back: before, its job still has it, and the program, as
// `cat`, waits for a key in the foreground, which the test never types.
TEST(Orphaned, AReadFromTheBackgroundFails) {
  ScreenSession session(utf8_locale, 40, 100);
  const std::string gate = session.folder() + "/gate";
  ASSERT_EQ(::mkfifo(gate.c_str(), 0600), 0);
  const std::string command = "( (read _ <gate; tvchan </dev/tty 2>err; echo $? >status) & )";
  session.run(command);
  ASSERT_TRUE(session.wait_until([&] {
    return session.shell_is_reading() && session.cursor_row() == "$" &&
           session.cursor_row_index() > 0 &&
           session.row(session.cursor_row_index() - 1) == "$ " + command;
  })) << session.text();
  int opened = -1;
  ASSERT_TRUE(session.wait_until([&] {
    opened = ::open(gate.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    return opened >= 0;
  })) << "the subshell never opened the gate";
  ASSERT_EQ(::write(opened, "\n", 1), 1);
  ::close(opened);
  const bool ended =
      session.wait_until([&] { return !contents_of(session.folder() + "/status").empty(); });
  const std::string seen = session.screen_and_processes();
  for (const pid_t spinning : processes_named(session.shell(), "tvchan")) {
    ::kill(spinning, SIGKILL);
  }
  ASSERT_TRUE(ended) << "the program did not end\n" << seen;
  EXPECT_EQ(contents_of(session.folder() + "/status"), "101\n");
  EXPECT_TRUE(contents_of(session.folder() + "/err")
                  .starts_with("tvchan: thread 'main' failed: Failed to read line: "))
      << contents_of(session.folder() + "/err");
}

// With SIGTTIN ignored when the program started, a read of the terminal from the background
// fails rather than stops, and so does the program's wait for the terminal there: the fatal
// report and status 101, whether the program starts in the background or goes there within
// a line.
struct IgnoredStopCase {
  const char* why;
  bool started_in_background;
};

void PrintTo(const IgnoredStopCase& c, std::ostream* os) {
  *os << c.why;
}

class WithTtinIgnored : public testing::TestWithParam<IgnoredStopCase> {};

TEST_P(WithTtinIgnored, AReadFromTheBackgroundFails) {
  ScreenSession session(utf8_locale, 40, 100);
  session.run("trap '' TTIN");
  const std::string program = "sh -c 'tvchan 2>err; echo $? >status'";
  if (GetParam().started_in_background) {
    session.run(program + " &");
  } else {
    session.run(program);
    session.type("12");
    expect_line_shown(session, "12");
    const std::vector<pid_t> children = children_of(session.foreground_group());
    ASSERT_EQ(children.size(), 1U);
    session.type(ctrl_z);
    // bash reports the job stopped once sh is, which may be before the program is.
    ASSERT_TRUE(session.wait_until([&] {
      return session.shell_is_reading() && stopped(children[0]);
    })) << session.text();
    session.run("bg");
  }
  const bool ended =
      session.wait_until([&] { return !contents_of(session.folder() + "/status").empty(); });
  for (const pid_t stuck : processes_named(session.shell(), "tvchan")) {
    ::kill(stuck, SIGKILL);
  }
  ASSERT_TRUE(ended) << "the program did not end\n" << session.text();
  EXPECT_EQ(contents_of(session.folder() + "/status"), "101\n");
  EXPECT_TRUE(contents_of(session.folder() + "/err")
                  .starts_with("tvchan: thread 'main' failed: Failed to read line: "))
      << contents_of(session.folder() + "/err");
}

INSTANTIATE_TEST_SUITE_P(Background, WithTtinIgnored,
                         testing::Values(IgnoredStopCase{"started in the background", true},
                                         IgnoredStopCase{"Ctrl-Z within a line, then bg", false}),
                         CaseNames{});

}  // namespace
}  // namespace screen

// The program at a terminal as a person meets it: started by an interactive bash with job
// control on a pseudo-terminal, so that Ctrl-Z really stops it and fg really continues it,
// and the screen rendered by a terminal emulator (libvterm). Each case types keys, then
// checks the one thing a person relies on: the line on the screen when Enter is pressed is
// the line the program reads, so the report names the channel the screen shows.
//
// Nothing here sleeps: every step waits, with a bound, for the screen or the terminal's
// modes to show that the step before it has been taken.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vterm.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "child_process.hpp"

namespace {

constexpr const char* executable = TVCHAN_EXECUTABLE;

// Long enough for a loaded machine, short enough that a case that fails fails soon.
constexpr auto step_deadline = std::chrono::seconds(20);

constexpr std::string_view left = "\x1b[D";
constexpr std::string_view backspace = "\x7f";
constexpr std::string_view ctrl_d = "\x04";
constexpr std::string_view ctrl_k = "\x0b";
constexpr std::string_view ctrl_u = "\x15";
constexpr std::string_view ctrl_w = "\x17";
constexpr std::string_view ctrl_z = "\x1a";
constexpr std::string_view prompt = "Input channel (2 through 36) or 0 to exit";

std::string join(std::initializer_list<std::string_view> parts) {
  std::string joined;
  for (const std::string_view part : parts) {
    joined += part;
  }
  return joined;
}

// A bash session on a pseudo-terminal of its own, with the screen as libvterm draws it.
class ScreenSession {
 public:
  ScreenSession(const std::vector<std::string>& environment, int rows, int columns)
      : rows_(rows), columns_(columns), folder_(make_folder()) {
    terminal_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    check_system_call(terminal_ >= 0, "posix_openpt");
    check_system_call(::grantpt(terminal_) == 0 && ::unlockpt(terminal_) == 0, "unlockpt");
    const std::string far_side = ::ptsname(terminal_);
    set_window_size();
    vterm_ = vterm_new(rows_, columns_);
    vterm_set_utf8(vterm_, 1);
    screen_ = vterm_obtain_screen(vterm_);
    vterm_screen_reset(screen_, 1);

    std::vector<std::string> bash_environment = environment;
    const std::string program_folder = std::filesystem::path(executable).parent_path();
    bash_environment.push_back("PATH=" + program_folder + ":/usr/bin:/bin");
    bash_environment.push_back("HOME=" + folder_);
    bash_environment.push_back("PS1=$ ");
    bash_environment.push_back("HISTFILE=/dev/null");
    bash_environment.push_back("INPUTRC=/dev/null");
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
      if (const char* value = std::getenv(name)) {
        bash_environment.push_back(std::string(name) + "=" + value);
      }
    }
    std::vector<char*> envp = pointers_to(bash_environment);
    char bash[] = "/bin/bash";
    char no_profile[] = "--noprofile";
    char no_rc[] = "--norc";
    char interactive[] = "-i";
    char* const argv[] = {bash, no_profile, no_rc, interactive, nullptr};

    shell_ = ::fork();
    check_system_call(shell_ >= 0, "fork");
    if (shell_ == 0) {
      // A session of its own with the terminal as its controlling terminal: bash then
      // runs each job in a process group of its own, in the foreground.
      ::setsid();
      const int fd = ::open(far_side.c_str(), O_RDWR);
      if (fd < 0 || ::ioctl(fd, TIOCSCTTY, 0) != 0 || ::chdir(folder_.c_str()) != 0) {
        ::_exit(127);
      }
      ::dup2(fd, STDIN_FILENO);
      ::dup2(fd, STDOUT_FILENO);
      ::dup2(fd, STDERR_FILENO);
      ::close(fd);
      ::execve(bash, argv, envp.data());
      ::_exit(127);
    }
  }

  ScreenSession(const ScreenSession&) = delete;
  ScreenSession& operator=(const ScreenSession&) = delete;

  ~ScreenSession() {
    // The terminal's hang-up ends bash, which hangs up its jobs, stopped ones too.
    ::close(terminal_);
    const auto give_up = std::chrono::steady_clock::now() + step_deadline;
    int status = 0;
    while (::waitpid(shell_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > give_up) {
        ::kill(shell_, SIGKILL);
        ::waitpid(shell_, &status, 0);
        break;
      }
      ::poll(nullptr, 0, 10);
    }
    vterm_free(vterm_);
    std::filesystem::remove_all(folder_);
  }

  const std::string& folder() const { return folder_; }

  void send(std::string_view keys) { write_fully(terminal_, keys); }

  // Waits until condition holds, drawing what the terminal shows meanwhile. False if it
  // does not hold within the deadline.
  bool wait_until(const std::function<bool()>& condition) {
    const auto give_up = std::chrono::steady_clock::now() + step_deadline;
    for (;;) {
      if (condition()) {
        return true;
      }
      if (std::chrono::steady_clock::now() > give_up) {
        return false;
      }
      // The terminal's modes and its foreground group change without output; look again
      // after any output, or a short while.
      pollfd ready{terminal_, POLLIN, 0};
      if (::poll(&ready, 1, 10) > 0) {
        draw_output();
      }
    }
  }

  // The process group that has the terminal.
  pid_t foreground_group() const { return ::tcgetpgrp(terminal_); }

  // Sends signal to the process group that has the terminal, as `kill` from elsewhere does.
  void signal_foreground(int signal) const {
    check_system_call(::kill(-foreground_group(), signal) == 0, "kill");
  }

  // The program (not bash) has the terminal and reads keys one by one, as its editor does.
  bool program_is_editing() const { return foreground_group() != shell_ && !canonical(); }

  // bash has the terminal back and reads a command line.
  bool shell_is_reading() const { return foreground_group() == shell_ && !canonical(); }

  // Another process group than that of bash has the terminal, and reads a line through its
  // own editor (a shell run by bash) or keys one by one (the program).
  bool other_group_reads_keys(pid_t other) const {
    return foreground_group() == other && !canonical();
  }

  // Runs a command at the bash prompt.
  void run(std::string_view command) {
    ASSERT_TRUE(wait_until([this] { return shell_is_reading(); })) << "bash never read\n" << text();
    send(std::string(command) + "\r");
  }

  // Types keys once the program's editor waits for them.
  void type(std::string_view keys) {
    ASSERT_TRUE(wait_until([this] { return program_is_editing(); }))
        << "the program never took the terminal\n"
        << text();
    send(keys);
  }

  void resize(int rows, int columns) {
    rows_ = rows;
    columns_ = columns;
    vterm_set_size(vterm_, rows_, columns_);
    // The kernel tells the foreground process group with SIGWINCH.
    set_window_size();
  }

  std::string row(int index) const {
    std::string line(static_cast<std::size_t>(columns_) * 4 + 1, '\0');
    const VTermRect rect{index, index + 1, 0, columns_};
    line.resize(vterm_screen_get_text(screen_, line.data(), line.size(), rect));
    return line.substr(0, line.find_last_not_of(' ') + 1);
  }

  int cursor_row_index() const {
    VTermPos cursor{};
    vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &cursor);
    return cursor.row;
  }

  std::string cursor_row() const { return row(cursor_row_index()); }

  // The rows that show something, one a line.
  std::string text() const {
    std::string shown;
    for (int i = 0; i < rows_; ++i) {
      shown += row(i) + "\n";
    }
    return shown.substr(0, shown.find_last_not_of('\n') + 1) + "\n";
  }

  bool shows(std::string_view what) const { return text().find(what) != std::string::npos; }

  // How many rows begin with what.
  int rows_starting(std::string_view what) const {
    int count = 0;
    for (int i = 0; i < rows_; ++i) {
      count += row(i).starts_with(what) ? 1 : 0;
    }
    return count;
  }

 private:
  static std::string make_folder() {
    const char* const base = std::getenv("TMPDIR");
    std::string path = std::string(base != nullptr ? base : "/tmp") + "/tvchan-screen-XXXXXX";
    check_system_call(::mkdtemp(path.data()) != nullptr, "mkdtemp");
    return path;
  }

  void set_window_size() {
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows_);
    size.ws_col = static_cast<unsigned short>(columns_);
    check_system_call(::ioctl(terminal_, TIOCSWINSZ, &size) == 0, "TIOCSWINSZ");
  }

  bool canonical() const {
    termios settings{};
    return ::tcgetattr(terminal_, &settings) != 0 || (settings.c_lflag & ICANON) != 0;
  }

  void draw_output() {
    char buffer[4096];
    const ssize_t count = ::read(terminal_, buffer, sizeof buffer);
    if (count > 0) {
      vterm_input_write(vterm_, buffer, static_cast<std::size_t>(count));
      // What the emulator answers, such as a cursor position report, goes back.
      char answer[256];
      while (const std::size_t size = vterm_output_read(vterm_, answer, sizeof answer)) {
        send({answer, size});
      }
    }
  }

  int rows_;
  int columns_;
  std::string folder_;
  int terminal_ = -1;
  pid_t shell_ = -1;
  VTerm* vterm_ = nullptr;
  VTermScreen* screen_ = nullptr;
};

// One thing a person does while a line is typed. A person sees the line before a suspend
// or a resize, and sees it again after: the keys typed before are not still on their way.
// So the line shown before a suspend is one the keys before it show only once all of them
// are taken; otherwise Ctrl-Z, which flushes the keys not yet read, could come too soon.
struct Step {
  enum Kind { keys, suspend_and_resume, stop_and_resume, resize } kind;
  std::string keys_typed;
  // The line on the screen before and after a suspend or a resize.
  std::string shown;
  int columns = 0;
};

Step keys(std::string_view typed) {
  return Step{Step::keys, std::string(typed), "", 0};
}

Step suspend(std::string_view shown) {
  return Step{Step::suspend_and_resume, "", std::string(shown), 0};
}

// A stop from outside (SIGSTOP, as `kill -STOP` sends it), then fg.
Step stop(std::string_view shown) {
  return Step{Step::stop_and_resume, "", std::string(shown), 0};
}

Step resize_to(int columns, std::string_view shown) {
  return Step{Step::resize, "", std::string(shown), columns};
}

void expect_line_shown(ScreenSession& session, const std::string& shown) {
  ASSERT_TRUE(session.wait_until([&] { return session.cursor_row() == shown; }))
      << "the line does not show as \"" << shown << "\"\n"
      << session.text();
}

// Ctrl-Z, then fg at the shell's prompt. The program must take the terminal back and show
// the line again as it stood.
void suspend_and_resume(ScreenSession& session, const std::string& shown) {
  expect_line_shown(session, shown);
  session.type(ctrl_z);
  ASSERT_TRUE(session.wait_until([&] {
    // bash's report of the stop is not waited for: the terminal's flush on Ctrl-Z can
    // discard it, when bash writes it before the flush is done.
    return session.shell_is_reading();
  })) << "the program was not stopped\n"
      << session.text();
  session.run("fg");
  ASSERT_TRUE(session.wait_until([&] { return session.program_is_editing(); }))
      << "the program never took the terminal back\n"
      << session.text();
  expect_line_shown(session, shown);
}

// SIGSTOP, then fg at the shell's prompt. The program is stopped with the terminal in its
// editor's modes, and bash puts back its own; continued, the program must take the
// terminal again, so that keys edit.
void stop_and_resume(ScreenSession& session, const std::string& shown) {
  expect_line_shown(session, shown);
  ASSERT_TRUE(session.wait_until([&] { return session.program_is_editing(); })) << session.text();
  session.signal_foreground(SIGSTOP);
  ASSERT_TRUE(session.wait_until([&] { return session.shell_is_reading(); }))
      << "the program was not stopped\n"
      << session.text();
  session.run("fg");
  ASSERT_TRUE(session.wait_until([&] { return session.program_is_editing(); }))
      << "the program never took the terminal back\n"
      << session.text();
  expect_line_shown(session, shown);
}

void take(ScreenSession& session, const Step& step) {
  switch (step.kind) {
    case Step::keys:
      session.type(step.keys_typed);
      break;
    case Step::suspend_and_resume:
      suspend_and_resume(session, step.shown);
      break;
    case Step::stop_and_resume:
      stop_and_resume(session, step.shown);
      break;
    case Step::resize:
      expect_line_shown(session, step.shown);
      session.resize(40, step.columns);
      break;
  }
}

struct LineCase {
  const char* why;
  std::vector<Step> steps;
  // What the screen shows on the line at Enter, and the channel the report must name.
  std::string shown;
  std::string channel;
};

void PrintTo(const LineCase& c, std::ostream* os) {
  *os << c.why;
}

// Asks bash for the exit status of the job that ended last.
int status_of_last_job(ScreenSession& session, std::string_view what = "$?") {
  const int answers = session.rows_starting("status=");
  session.run("echo status=" + std::string(what));
  int status = -1;
  session.wait_until([&] {
    // The answer is whole once bash prompts again after it.
    const std::string shown = session.text();
    const std::size_t answer = shown.rfind("\nstatus=");
    if (session.rows_starting("status=") == answers ||
        shown.find("\n$", answer + 1) == std::string::npos) {
      return false;
    }
    status = std::atoi(shown.c_str() + answer + 8);
    return true;
  });
  return status;
}

const std::vector<std::string> utf8_locale = {"LANG=C.UTF-8", "TERM=xterm"};
const std::vector<std::string> c_locale = {"LANG=C", "TERM=xterm"};

// Types the steps, checks that the screen shows the expected line when Enter is pressed,
// then that the report names its channel; then ends the program with 0 and checks its
// status.
void expect_what_is_shown_is_read(const std::vector<std::string>& environment, const LineCase& c) {
  ScreenSession session(environment, 40, 100);
  session.run("tvchan");
  ASSERT_TRUE(session.wait_until([&] { return session.shows(prompt); })) << session.text();
  for (const Step& step : c.steps) {
    take(session, step);
    if (testing::Test::HasFatalFailure()) {
      return;
    }
  }
  ASSERT_TRUE(session.wait_until([&] { return session.cursor_row() == c.shown; }))
      << "the line never showed as \"" << c.shown << "\"\n"
      << session.text();
  session.type("\r");
  const bool exits = c.channel == "0";
  const std::string report =
      "Channel " + c.channel + (exits ? " is out of range, exiting" : " is ");
  ASSERT_TRUE(session.wait_until([&] { return session.rows_starting(report) == 1; }))
      << "no report of channel " << c.channel << " after \"" << c.shown << "\"\n"
      << session.text();
  if (!exits) {
    session.type("0\r");
  }
  EXPECT_EQ(status_of_last_job(session), 0) << session.text();
}

class WhatIsShownIsRead : public testing::TestWithParam<LineCase> {};

TEST_P(WhatIsShownIsRead, InAUtf8Locale) {
  expect_what_is_shown_is_read(utf8_locale, GetParam());
}

TEST_P(WhatIsShownIsRead, InTheCLocale) {
  expect_what_is_shown_is_read(c_locale, GetParam());
}

const std::string ideographic_space = "\u3000";
const std::string e_acute = "\u00E9";
// Four bytes of UTF-8, two columns wide.
const std::string grinning_face = "\U0001F600";

INSTANTIATE_TEST_SUITE_P(
    Keys, WhatIsShownIsRead,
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
                 "7"},
        LineCase{"Ctrl-W in mid-word erases the part of the word before the cursor",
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
                 "14"},
        LineCase{"an ideographic space is shown as itself and trimmed",
                 {keys("15" + ideographic_space)},
                 "15" + ideographic_space,
                 "15"},
        LineCase{"U+2028 takes no column and shows as escapes, but is white space, trimmed",
                 {keys("14\u2028")},
                 "14\\U+DCE2\\U+DC80\\U+DCA8",
                 "14"},
        LineCase{"Backspace erases a whole character",
                 {keys(join({"1", e_acute, backspace, "4"}))},
                 "14",
                 "14"},
        LineCase{"Left moves over a whole character",
                 {keys(join({"4", e_acute, left, left, "1", "\x1b[F", backspace}))},
                 "14",
                 "14"},
        LineCase{"Left and Backspace move over and erase a character of four bytes whole",
                 {keys(join({"1", grinning_face, "4", left, backspace}))},
                 "14",
                 "14"},
        LineCase{"a suspend with a character outside ASCII on the line",
                 {keys(join({"2", ideographic_space})), suspend("2" + ideographic_space),
                  keys(join({left, backspace, "3"}))},
                 "3" + ideographic_space,
                 "3"}));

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

// Runs the program, types keys that show as line, and stops it with Ctrl-Z. Returns the
// program's process, the leader of its job's group.
pid_t start_and_suspend(ScreenSession& session, std::string_view line) {
  session.run("tvchan");
  session.type(line);
  expect_line_shown(session, std::string(line));
  const pid_t program = session.foreground_group();
  session.type(ctrl_z);
  EXPECT_TRUE(session.wait_until([&] { return session.shell_is_reading(); }))
      << "the program was not stopped\n"
      << session.text();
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

class EndingWhileStopped : public testing::TestWithParam<StoppedEndingCase> {};

// A signal that ends the process, sent while it is stopped, ends it when it is continued:
// before it draws anything, and without touching the terminal, which the shell has.
TEST_P(EndingWhileStopped, EndsItOnResumeBeforeAnythingIsDrawn) {
  ScreenSession session(utf8_locale, 40, 100);
  const pid_t program = start_and_suspend(session, "12");
  ASSERT_FALSE(testing::Test::HasFailure());
  const int rows_of_line = session.rows_starting("12");
  for (const std::string& command : GetParam().commands) {
    session.run(command);
  }
  ASSERT_TRUE(session.wait_until([&] { return ended(program); })) << "the program did not end\n"
                                                                  << session.text();
  // bash hears of the end through SIGCHLD and takes note of it at its own pace, between
  // commands: until then its job table still holds the job, stopped. Each command gives it
  // the chance; the prompt after the note reports the end, and the job is forgotten.
  EXPECT_TRUE(session.wait_until([&] {
    return status_of_last_job(session, "$(jobs | wc -l)") == 0;
  })) << session.text();
  if (!GetParam().report.empty()) {
    EXPECT_EQ(session.rows_starting("[1]+  " + GetParam().report), 1) << session.text();
  }
  EXPECT_EQ(session.rows_starting("12"), rows_of_line) << "the line was drawn again\n"
                                                       << session.text();
}

INSTANTIATE_TEST_SUITE_P(
    Signals, EndingWhileStopped,
    testing::Values(
        StoppedEndingCase{
            "kill %1: SIGTERM, and the SIGCONT bash sends after it", {"kill %1"}, "Terminated"},
        StoppedEndingCase{"kill -HUP %1: SIGHUP, and SIGCONT", {"kill -HUP %1"}, "Hangup"},
        StoppedEndingCase{
            "kill -INT %1 leaves the job stopped, fg continues it", {"kill -INT %1", "fg"}, ""}));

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
  })) << session.text();
  session.send("tvchan\r");
  ASSERT_TRUE(session.wait_until([&] { return session.shows(prompt); })) << session.text();
  pid_t program = 0;
  ASSERT_TRUE(session.wait_until([&] {
    program = session.foreground_group();
    return program != inner_shell && session.other_group_reads_keys(program);
  })) << session.text();
  session.send("12");
  expect_line_shown(session, "12");
  session.send(ctrl_z);
  ASSERT_TRUE(session.wait_until([&] { return session.other_group_reads_keys(inner_shell); }))
      << session.text();
  // The first exit only warns of the stopped job.
  session.send("exit\r");
  ASSERT_TRUE(session.wait_until([&] {
    return session.shows("There are stopped jobs.") && session.cursor_row() == "$" &&
           session.other_group_reads_keys(inner_shell);
  })) << session.text();
  const int rows_of_line = session.rows_starting("12");
  session.send("exit\r");
  ASSERT_TRUE(session.wait_until([&] { return session.shell_is_reading(); })) << session.text();
  ASSERT_TRUE(session.wait_until([&] { return ended(program); })) << "the program did not end\n"
                                                                  << session.text();
  EXPECT_EQ(session.rows_starting("12"), rows_of_line) << "the line was drawn again\n"
                                                       << session.text();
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
      << session.text();
  session.type("0\r");
  EXPECT_EQ(status_of_last_job(session), 0);
}

TEST(WhatIsShown, APasteOfSeveralLinesIsReadLineByLine) {
  ScreenSession session(utf8_locale, 40, 100);
  session.run("tvchan");
  session.type("14\r7\r0\r");
  ASSERT_TRUE(session.wait_until([&] { return session.shows("Channel 0 is out of range"); }))
      << session.text();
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

// Ctrl-V Enter puts a line feed into the line, which the editor shows as the end of a row:
// the program reads two lines there, as it does in a pipe.
TEST(WhatIsShown, AQuotedLineFeedEndsTheLine) {
  ScreenSession session(utf8_locale, 40, 100);
  session.run("tvchan");
  session.type("7\x16\r14");
  ASSERT_TRUE(session.wait_until([&] { return session.shows("\n7\n14\n"); })) << session.text();
  session.type("\r");
  ASSERT_TRUE(session.wait_until([&] { return session.rows_starting("Channel 14 is UHF") == 1; }))
      << session.text();
  EXPECT_EQ(session.rows_starting("Channel 7 is High VHF"), 1) << session.text();
  session.type("0\r");
  EXPECT_EQ(status_of_last_job(session), 0);
}

struct EndingCase {
  const char* why;
  std::vector<std::string> environment;
  std::string keys;
  // What the line shows before Enter is pressed; without it, the keys end the line.
  std::string shown;
  // The first line of the fatal report, from the start of a row of the screen.
  std::string report;
};

void PrintTo(const EndingCase& c, std::ostream* os) {
  *os << c.why;
}

class FatalEnding : public testing::TestWithParam<EndingCase> {};

TEST_P(FatalEnding, TheReportStartsALineOfItsOwn) {
  ScreenSession session(GetParam().environment, 40, 120);
  session.run("tvchan");
  session.type(GetParam().keys);
  if (!GetParam().shown.empty()) {
    expect_line_shown(session, GetParam().shown);
    session.type("\r");
  }
  ASSERT_TRUE(session.wait_until([&] { return session.rows_starting(GetParam().report) == 1; }))
      << session.text();
  EXPECT_EQ(status_of_last_job(session), 101);
}

const std::string empty_report =
    "tvchan: thread 'main' failed: Please type a number: Empty, at src/main.cpp:";
const std::string invalid_report = "tvchan: thread 'main' failed: Please type a number: Invalid";
const std::string invalid_data_report =
    "tvchan: thread 'main' failed: Failed to read line: InvalidData: stream did not contain "
    "valid UTF-8";
// LOCPATH names no folder of locales, yet glibc still finds C.UTF-8 where it keeps it, so
// this stands for a UTF-8 locale found outside LOCPATH; WithoutAUtf8Locale below hides it.
const std::vector<std::string> no_utf8_locale = {"LANG=C.UTF-8", "LOCPATH=/nonexistent",
                                                 "TERM=xterm"};

INSTANTIATE_TEST_SUITE_P(
    Lines, FatalEnding,
    testing::Values(
        EndingCase{"Ctrl-D on an empty line: the report covers the ^D the editor echoed",
                   utf8_locale, std::string(ctrl_d), "", empty_report},
        EndingCase{"a byte that is not UTF-8, in a UTF-8 locale", utf8_locale, "14\xFF",
                   "14\\U+DCFF", invalid_data_report},
        EndingCase{"a byte that is not UTF-8, in the C locale", c_locale, "14\xFF", "14\\U+DCFF",
                   invalid_data_report},
        EndingCase{"a byte that is not UTF-8, with no UTF-8 locale to be had", no_utf8_locale,
                   "14\xFF", "14\\U+DCFF", invalid_data_report},
        EndingCase{"a letter inside the number", c_locale, join({"1", e_acute, "4"}),
                   "1" + e_acute + "4", invalid_report},
        EndingCase{"Ctrl-V Ctrl-J puts in a carriage return, which shows, and is no number",
                   utf8_locale, "7\x16\n14", "7^M14", invalid_report},
        EndingCase{"a zero-width space shows, and is no number", utf8_locale, "14\u200B",
                   "14\\U+DCE2\\U+DC80\\U+DC8B", invalid_report},
        EndingCase{"a combining accent shows, and is no number", utf8_locale, "14\u0301",
                   "14\\U+DCCC\\U+DC81", invalid_report},
        EndingCase{"a character of four bytes shows as itself, and is no number", utf8_locale,
                   "14" + grinning_face, "14" + grinning_face, invalid_report}));

// Where the locales of the C library live on Debian; C.UTF-8 is always installed there.
constexpr const char* c_utf8_locale_folder = "/usr/lib/locale/C.utf8";

// With no UTF-8 locale installed (C.UTF-8 hidden, in a mount namespace of the program's
// own, under LANG=C), the editor is handed bytes: a character outside ASCII shows as an
// escape for each of its bytes, Backspace erases one, and what is left is no UTF-8.
TEST(WithoutAUtf8Locale, TheEditorIsHandedBytes) {
  if (!std::filesystem::is_directory(c_utf8_locale_folder) || !mount_namespaces_available()) {
    GTEST_SKIP() << "C.UTF-8 cannot be hidden here";
  }
  ScreenSession session(c_locale, 40, 120);
  std::filesystem::create_directory(session.folder() + "/no-locale");
  session.run(std::string("unshare --mount sh -c 'mount --bind no-locale ") + c_utf8_locale_folder +
              " && exec tvchan'");
  session.type("1" + e_acute);
  expect_line_shown(session, "1\\U+DCC3\\U+DCA9");
  session.type(backspace);
  expect_line_shown(session, "1\\U+DCC3");
  session.type("\r");
  ASSERT_TRUE(session.wait_until([&] { return session.rows_starting(invalid_data_report) == 1; }))
      << session.text();
  EXPECT_EQ(status_of_last_job(session), 101);
}

// On the line 14.000000000000 wrapped at 10 columns from first_row: Home, Delete and 2 act
// where the line is shown, across the wrap, and Enter reads what the screen shows. Ends the
// program with 0.
void edit_across_the_wrap(ScreenSession& session, int first_row) {
  session.type(join({"\x1b[H", "\x1b[3~", "2"}));
  ASSERT_TRUE(session.wait_until([&] {
    return session.row(first_row) == "24.0000000" && session.row(first_row + 1) == "00000";
  })) << session.text();
  session.type("\r");
  ASSERT_TRUE(session.wait_until([&] {
    std::string unwrapped = session.text();
    std::erase(unwrapped, '\n');
    return unwrapped.find("Channel 24 is UHF") != std::string::npos;
  })) << session.text();
  session.type("0\r");
  EXPECT_EQ(status_of_last_job(session), 0);
}

// When the window narrows under a line, the line wraps at the new width, and keys that move
// across the wrap move where the line is shown.
TEST(Resize, TheLineWrapsAtTheNewWidth) {
  ScreenSession session(utf8_locale, 40, 100);
  session.run("tvchan");
  session.type("1");
  expect_line_shown(session, "1");
  const int first_row = session.cursor_row_index();
  session.resize(40, 10);
  session.type("4.000000000000");
  edit_across_the_wrap(session, first_row);
}

// A window narrowed while the program is stopped: on fg, the line is drawn at the new width,
// and keys that move across the wrap move where the line is shown.
TEST(Resize, AWindowNarrowedWhileStoppedIsDrawnAtItsWidthOnResume) {
  ScreenSession session(utf8_locale, 40, 100);
  session.run("tvchan");
  session.type("14.000000000000");
  expect_line_shown(session, "14.000000000000");
  session.type(ctrl_z);
  ASSERT_TRUE(session.wait_until([&] { return session.shell_is_reading(); })) << session.text();
  session.resize(40, 10);
  session.run("fg");
  ASSERT_TRUE(session.wait_until([&] {
    return session.program_is_editing() && session.cursor_row() == "00000";
  })) << session.text();
  edit_across_the_wrap(session, session.cursor_row_index() - 1);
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

INSTANTIATE_TEST_SUITE_P(Types, TerminalType, testing::Values("dumb", "no-such-terminal"));

// What is typed at the terminal is not in a log kept with tee: that holds what a pipe
// run writes for the same lines, while the editing happens on the screen.
TEST(PipedOutput, TeeKeepsTheLinesOfAPipeRunWhileTheTerminalEdits) {
  ScreenSession session(utf8_locale, 40, 100);
  session.run("tvchan | tee log");
  session.type(join({"4", left, "1\r"}));
  ASSERT_TRUE(session.wait_until([&] { return session.rows_starting("Channel 14 is UHF") == 1; }))
      << session.text();
  session.type("\x1b[A\r");
  ASSERT_TRUE(session.wait_until([&] { return session.rows_starting("Channel 14 is UHF") == 2; }))
      << session.text();
  // tee draws the report and the next prompt when it gets to them; a person waits for the
  // prompt before typing.
  ASSERT_TRUE(session.wait_until([&] {
    return session.rows_starting(prompt) == 3 && session.cursor_row().empty();
  })) << session.text();
  session.type("7");
  suspend_and_resume(session, "7");
  session.type(join({ctrl_u, "0\r"}));
  ASSERT_TRUE(session.wait_until([&] { return session.shows("Channel 0 is out of range"); }))
      << session.text();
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
                                          testing::ValuesIn(key_cases())));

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

// The rows of the screen from the one after the last prompt, as many as expected.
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
  for (std::size_t i = 0; i <= rows.size(); ++i) {
    // The screen's rows are read without their trailing blanks.
    std::string expected = i < rows.size() ? rows[i] : "";
    expected.erase(expected.find_last_not_of(' ') + 1);
    if (session.row(prompt_row + 1 + static_cast<int>(i)) != expected) {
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
const std::string grinning = "\U0001F600";
constexpr std::string_view ctrl_a = "\x01";
constexpr std::string_view right = "\x1b[C";

INSTANTIATE_TEST_SUITE_P(WideCharacters, FatalEnding,
                         testing::Values(EndingCase{
                             "a wide character inserted before a character of four bytes",
                             utf8_locale, join({grinning, "2", ctrl_a, han, left, "6", right}),
                             "6" + han + grinning + "2", invalid_report}));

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
  ASSERT_TRUE(session.wait_until([&] { return session.shows(prompt); })) << session.text();
  session.type("");
  session.resize(40, 20);
  std::string keys_typed;
  for (const std::string& character : characters) {
    keys_typed += character;
  }
  session.type(keys_typed);
  ASSERT_TRUE(session.wait_until([&] {
    return shows_rows_after_prompt(session, rows_of(characters, 20));
  })) << session.text();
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
      << session.text();
  session.type("\r");
  ASSERT_TRUE(session.wait_until([&] {
    std::string unwrapped = session.text();
    std::erase(unwrapped, '\n');
    return unwrapped.find(invalid_report) != std::string::npos;
  })) << session.text();
}

INSTANTIATE_TEST_SUITE_P(EachPlace, WideCharacterInsertion, testing::Range(0, 19));

// An insertion that fills the row, on a line of wide characters, in a window 20 columns
// wide: libedit writes the line to its end, then goes back up to a column inside a wide
// character to set the cursor after the insertion.
TEST(WideCharacters, AnInsertionThatFillsTheRowShowsAsTyped) {
  ScreenSession session(utf8_locale, 40, 100);
  session.run("tvchan");
  ASSERT_TRUE(session.wait_until([&] { return session.shows(prompt); })) << session.text();
  session.type("");
  session.resize(40, 20);
  const std::string rest =
      join({han, "07", han, grinning, ideographic_space, "0", grinning, wide_k});
  session.type(join({ideographic_space, grinning, rest}));
  ASSERT_TRUE(session.wait_until([&] {
    return shows_rows_after_prompt(session, {ideographic_space + grinning + rest});
  })) << session.text();
  session.type(join({ctrl_a, right, right, "7"}));
  const std::string shown = ideographic_space + grinning + "7" + rest;
  ASSERT_TRUE(session.wait_until([&] { return shows_rows_after_prompt(session, {shown}); }))
      << "expected\n"
      << shown << "\nshown\n"
      << session.text();
  // The cursor is after the 7: what is typed next goes there.
  session.type("1");
  ASSERT_TRUE(session.wait_until([&] {
    return shows_rows_after_prompt(
        session, rows_of({ideographic_space, grinning, "7", "1", han, "0", "7", han, grinning,
                          ideographic_space, "0", grinning, wide_k},
                         20));
  })) << session.text();
}

// Ctrl-V Enter puts a line feed into the line: the rows shown are the lines read.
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
  ASSERT_TRUE(session.wait_until([&] { return session.shows(prompt); })) << session.text();
  session.type(GetParam().keys);
  ASSERT_TRUE(session.wait_until([&] { return shows_rows_after_prompt(session, GetParam().rows); }))
      << "expected\n"
      << joined_rows(GetParam().rows) << "shown\n"
      << session.text();
  session.type("\r");
  for (const std::string& report : GetParam().reports) {
    ASSERT_TRUE(session.wait_until([&] { return session.rows_starting(report) == 1; }))
        << report << "\n"
        << session.text();
  }
  if (!GetParam().reports.back().ends_with("exiting")) {
    session.type("0\r");
  }
  EXPECT_EQ(status_of_last_job(session), 0);
}

constexpr std::string_view quoted_enter = "\x16\r";

INSTANTIATE_TEST_SUITE_P(
    Lines, QuotedLineFeed,
    testing::Values(LineFeedCase{"a line feed at the end, then the next line edited",
                                 join({"14", quoted_enter, "15", left, "9"}),
                                 {"14", "195"},
                                 {"Channel 14 is UHF", "Channel 195 is out of range, exiting"}},
                    LineFeedCase{
                        "two line feeds at the end, each line then edited",
                        join({"7", quoted_enter, "4", left, "1", "\x1b[F", quoted_enter, "2", left,
                              "3"}),
                        {"7", "14", "32"},
                        {"Channel 7 is High VHF", "Channel 14 is UHF", "Channel 32 is UHF"}},
                    LineFeedCase{"a line feed at the end of a line that wraps",
                                 join({std::string(120, ' '), "3", quoted_enter, "4", left, "2"}),
                                 {std::string(100, ' '), std::string(20, ' ') + "3", "24"},
                                 {"Channel 3 is Low VHF", "Channel 24 is UHF"}},
                    LineFeedCase{"a line feed in mid-line",
                                 join({"94", left, quoted_enter, ctrl_a, "\x1b[3~", "2"}),
                                 {"2", "4"},
                                 {"Channel 2 is Low VHF", "Channel 4 is Low VHF"}}));

}  // namespace

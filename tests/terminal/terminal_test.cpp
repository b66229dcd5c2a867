// Runs the built program on a pseudo-terminal, as a person at a terminal runs it, and
// checks line editing and recall, the end of input, the terminal left as it was found, the
// plain reading that stands in when Readline cannot be had, and that a pipe never loads it.
//
// The terminal echoes and Readline redraws what is typed, so the screen is checked for the
// program's own lines, not byte for byte; standard error is a pipe and is checked exactly.
// Keys are sent only once the editor has taken the terminal out of canonical mode, which
// is when it waits for them.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <ostream>
#include <regex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "case_name.hpp"
#include "child_process.hpp"

namespace {

constexpr const char* executable = TVCHAN_EXECUTABLE;
// A library to preload that makes dlopen of libreadline.so.8 fail, as on a machine without
// it.
constexpr const char* no_readline_preload = TVCHAN_NO_READLINE_PRELOAD;
// A folder holding a libreadline.so.8 that has none of Readline's entry points.
constexpr const char* hollow_readline_folder = TVCHAN_HOLLOW_READLINE_FOLDER;
// A library to preload with which memory runs out for good at the first request of 128 KiB.
constexpr const char* exhausted_memory_preload = TVCHAN_EXHAUSTED_MEMORY_PRELOAD;
// A library to preload with which the question for the terminal's foreground group is
// interrupted once, on the way to exit.
constexpr const char* interrupted_foreground_check_preload =
    TVCHAN_INTERRUPTED_FOREGROUND_CHECK_PRELOAD;

// What the keys send on an xterm in its normal cursor mode.
constexpr std::string_view up = "\x1b[A";
constexpr std::string_view down = "\x1b[B";
constexpr std::string_view left = "\x1b[D";
constexpr std::string_view right = "\x1b[C";
constexpr std::string_view home = "\x1b[H";
constexpr std::string_view end = "\x1b[F";
constexpr std::string_view backspace = "\x7f";
constexpr std::string_view delete_key = "\x1b[3~";
constexpr std::string_view enter = "\r";
constexpr std::string_view ctrl_c = "\x03";
constexpr std::string_view ctrl_d = "\x04";

// Output lines as the terminal shows them: its line discipline turns each line feed into
// a carriage return and a line feed.
std::string on_screen(std::string_view lines) {
  std::string shown;
  for (const char c : lines) {
    if (c == '\n') {
      shown += '\r';
    }
    shown += c;
  }
  return shown;
}

const std::string prompt = on_screen("Input channel (2 through 36) or 0 to exit\n");
const std::string uhf14 = on_screen(
    "Channel 14 is UHF\n"
    "Channel frequency is 473 MHz\n"
    "Full Power NL Field Strength is 38.71972 dB\xCE\xBCV/m\n"
    "Low Power Service Field Strength is 48.71972 dB\xCE\xBCV/m\n");
const std::string exit0 = on_screen("Channel 0 is out of range, exiting\n");
constexpr std::string_view note = "note: run with TVCHAN_BACKTRACE=1 to print a backtrace\n";

// The program's environment, on an xterm whatever terminal (if any) runs the tests.
std::vector<std::string> terminal_environment(std::vector<std::string> extra) {
  if (std::none_of(extra.begin(), extra.end(),
                   [](const std::string& variable) { return variable.starts_with("TERM="); })) {
    extra.emplace_back("TERM=xterm");
  }
  // Readline's keys as they come, whatever inputrc the machine or its user has.
  if (std::none_of(extra.begin(), extra.end(),
                   [](const std::string& variable) { return variable.starts_with("INPUTRC="); })) {
    extra.emplace_back("INPUTRC=/dev/null");
  }
  return child_environment(extra);
}

// A file holding text, for the program to read as its inputrc.
std::string temporary_inputrc(std::string_view text) {
  std::string path = (std::filesystem::temp_directory_path() / "tvchan-inputrc-XXXXXX").string();
  const int fd = ::mkstemp(path.data());
  check_system_call(fd >= 0, "mkstemp");
  write_fully(fd, text);
  ::close(fd);
  return path;
}

bool mapped(pid_t pid, std::string_view library) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  const std::string text{std::istreambuf_iterator<char>(maps), std::istreambuf_iterator<char>()};
  return text.find(library) != std::string::npos;
}

// The program on a pseudo-terminal of 80 columns by 24 lines: the terminal is its standard
// input and output, a pipe its standard error.
class Terminal {
 public:
  // ignore_hangup: as under nohup, the program outlives the terminal's hang-up.
  // in_child: run in the program's process before it starts; false from it fails the test.
  explicit Terminal(const std::vector<std::string>& extra_environment = {},
                    bool ignore_hangup = false, const std::function<bool()>& in_child = {}) {
    std::vector<std::string> environment = terminal_environment(extra_environment);
    const std::vector<char*> envp = pointers_to(environment);
    char* const argv[] = {const_cast<char*>(executable), nullptr};
    int err_pipe[2];
    check_system_call(::pipe2(err_pipe, O_CLOEXEC) == 0, "pipe2");
    winsize size{};
    size.ws_row = 24;
    size.ws_col = 80;
    pid_ = ::forkpty(&terminal_, nullptr, nullptr, &size);
    check_system_call(pid_ >= 0, "forkpty");
    if (pid_ == 0) {
      ::dup2(err_pipe[1], STDERR_FILENO);
      ::signal(SIGPIPE, SIG_DFL);
      ::signal(SIGHUP, ignore_hangup ? SIG_IGN : SIG_DFL);
      if (in_child && !in_child()) {
        ::_exit(126);
      }
      ::execve(executable, argv, envp.data());
      ::_exit(127);
    }
    ::close(err_pipe[1]);
    err_ = err_pipe[0];
    ::fcntl(terminal_, F_SETFD, FD_CLOEXEC);
  }

  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  ~Terminal() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      wait_for_exit(pid_);
    }
    if (terminal_ >= 0) {
      ::close(terminal_);
    }
    ::close(err_);
  }

  pid_t pid() const { return pid_; }

  // Waits until the screen shows text after what earlier waits have found. False if it
  // does not come before the deadline or the program ends first.
  bool shows(std::string_view text) {
    const auto give_up = std::chrono::steady_clock::now() + deadline;
    for (;;) {
      const std::size_t found = screen_.find(text, looked_at_);
      if (found != std::string::npos) {
        looked_at_ = found + text.size();
        return true;
      }
      if (std::chrono::steady_clock::now() > give_up || !read_screen()) {
        return false;
      }
    }
  }

  // Waits until the program reads keys one by one, as the editor does, not whole lines.
  bool editing() {
    const auto give_up = std::chrono::steady_clock::now() + deadline;
    for (;;) {
      termios settings{};
      if (::tcgetattr(terminal_, &settings) == 0 && (settings.c_lflag & ICANON) == 0) {
        return true;
      }
      if (std::chrono::steady_clock::now() > give_up) {
        return false;
      }
      // The mode has no event of its own to wait on; look again after any output, or a
      // short while.
      pollfd ready{terminal_, POLLIN, 0};
      if (::poll(&ready, 1, 10) > 0 && !read_screen()) {
        return false;
      }
    }
  }

  // Types keys once the editor waits for them.
  void type(std::string_view keys) {
    ASSERT_TRUE(editing()) << "the editor never took the terminal; screen:\n" << screen_;
    send(keys);
  }

  void send(std::string_view keys) { write_fully(terminal_, keys); }

  // Sends keys as a paste of any size arrives, while what the program draws is read, so
  // that neither side waits for the other. False if the terminal closes first; written
  // counts the bytes the terminal took.
  bool paste(std::string_view keys, std::size_t* written = nullptr) {
    const auto give_up = std::chrono::steady_clock::now() + deadline;
    while (!keys.empty()) {
      pollfd ready{terminal_, POLLIN | POLLOUT, 0};
      if ((::poll(&ready, 1, 1000) < 0 && errno != EINTR) ||
          std::chrono::steady_clock::now() > give_up) {
        return false;
      }
      // The program has ended, and closed the terminal, before it took all of the paste.
      if ((ready.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
        return false;
      }
      if ((ready.revents & POLLIN) != 0 && !read_screen()) {
        return false;
      }
      if ((ready.revents & POLLOUT) != 0) {
        const ssize_t count =
            ::write(terminal_, keys.data(), std::min<std::size_t>(keys.size(), 1024));
        if (count < 0 && errno != EINTR && errno != EAGAIN) {
          return false;
        }
        keys.remove_prefix(count > 0 ? static_cast<std::size_t>(count) : 0);
        if (written != nullptr && count > 0) {
          *written += static_cast<std::size_t>(count);
        }
      }
    }
    return true;
  }

  // Closes the terminal's far side, as when the terminal window is closed.
  void hang_up() {
    ::close(terminal_);
    terminal_ = -1;
  }

  // Reads the rest of the screen and of standard error, and the exit status.
  // A program that does not end by the deadline is killed, and its status says so.
  int finish() {
    const auto give_up = std::chrono::steady_clock::now() + deadline;
    while (read_screen()) {
      if (std::chrono::steady_clock::now() > give_up) {
        ::kill(pid_, SIGKILL);
      }
    }
    for (;;) {
      char buffer[4096];
      const ssize_t count = ::read(err_, buffer, sizeof buffer);
      if (count <= 0) {
        break;
      }
      err_text_.append(buffer, static_cast<std::size_t>(count));
    }
    const int status = wait_for_exit(pid_);
    pid_ = -1;
    return status;
  }

  bool canonical_with_echo() const {
    termios settings{};
    return ::tcgetattr(terminal_, &settings) == 0 && (settings.c_lflag & ICANON) != 0 &&
           (settings.c_lflag & ECHO) != 0;
  }

  const std::string& screen() const { return screen_; }
  const std::string& err() const { return err_text_; }

 private:
  // Appends what the terminal has to show, waiting up to a second. False once the program
  // has closed the terminal (it has ended).
  bool read_screen() {
    if (terminal_ < 0) {
      return false;
    }
    pollfd ready{terminal_, POLLIN, 0};
    const int count_ready = ::poll(&ready, 1, 1000);
    if (count_ready <= 0) {
      return count_ready == 0 || errno == EINTR;
    }
    char buffer[4096];
    const ssize_t count = ::read(terminal_, buffer, sizeof buffer);
    if (count <= 0) {
      // Linux reports the closed far side of a pseudo-terminal as EIO.
      return false;
    }
    screen_.append(buffer, static_cast<std::size_t>(count));
    return true;
  }

  pid_t pid_ = -1;
  int terminal_ = -1;
  int err_ = -1;
  std::string screen_;
  std::size_t looked_at_ = 0;
  std::string err_text_;
};

void expect_fatal_report(const std::string& err, const std::string& message_and_detail,
                         const std::string& file = "src/main\\.cpp") {
  const std::regex expected("tvchan: thread 'main' failed: " + message_and_detail + ", at " + file +
                            ":[1-9][0-9]*:[1-9][0-9]*\n" + std::string(note));
  EXPECT_TRUE(std::regex_match(err, expected)) << err;
}

// Types keys for one channel, then 0, and expects channel 14's report and a normal end.
void expect_channel_14(Terminal& terminal, std::string_view keys) {
  ASSERT_TRUE(terminal.shows(prompt)) << terminal.screen();
  terminal.type(keys);
  ASSERT_TRUE(terminal.shows(uhf14 + "\r\n" + prompt)) << terminal.screen();
  terminal.type("0\r");
  EXPECT_TRUE(terminal.shows(exit0)) << terminal.screen();
  EXPECT_EQ(terminal.finish(), 0);
  EXPECT_EQ(terminal.err(), "");
  EXPECT_TRUE(terminal.canonical_with_echo()) << "the terminal was left in raw mode";
}

struct EditCase {
  const char* why;
  std::string keys;
};

void PrintTo(const EditCase& c, std::ostream* os) {
  *os << c.why;
}

class Editing : public testing::TestWithParam<EditCase> {};

TEST_P(Editing, TheEditedLineIsRead) {
  Terminal terminal;
  expect_channel_14(terminal, GetParam().keys);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, Editing,
    testing::Values(
        EditCase{"left to insert before", std::string("4") + std::string(left) + "1\r"},
        EditCase{"left then right to append",
                 std::string("1") + std::string(left) + std::string(right) + "4\r"},
        EditCase{"home to insert at the start", std::string("4") + std::string(home) + "1\r"},
        EditCase{"backspace", std::string("15") + std::string(backspace) + "4\r"},
        EditCase{"home, delete, end", std::string("714") + std::string(home) +
                                          std::string(delete_key) + std::string(end) + "\r"},
        EditCase{"emacs control keys: ctrl-a, ctrl-d, ctrl-e, ctrl-b, ctrl-f",
                 "9914\x01\x04\x04\x05\x02\x02\x06\x06\r"}),
    CaseNames{});

const std::string hvhf7 = on_screen(
    "Channel 7 is High VHF\n"
    "Channel frequency is 177 MHz\n"
    "Full Power NL Field Strength is 36 dB\xCE\xBCV/m\n"
    "Low Power Service Field Strength is 48 dB\xCE\xBCV/m\n");

// Readline makes do with a terminal type it does not know, and says nothing of it on
// standard error, which is for the fatal report.
TEST(Editing, AnUnknownTerminalTypeStillEditsInSilence) {
  Terminal terminal({"TERM=no-such-terminal"});
  expect_channel_14(terminal, std::string("4") + std::string(left) + "1\r");
}

// The user's inputrc is read, as by every Readline program, and can tell this one apart.
TEST(Editing, TheUsersInputrcIsRead) {
  const std::string inputrc = temporary_inputrc("$if tvchan\n\"\\C-o\": \"14\"\n$endif\n");
  Terminal terminal({"INPUTRC=" + inputrc});
  expect_channel_14(terminal, "\x0f\r");
  std::filesystem::remove(inputrc);
}

TEST(Recall, UpBringsBackEarlierLines) {
  Terminal terminal;
  ASSERT_TRUE(terminal.shows(prompt)) << terminal.screen();
  terminal.type("7\r");
  ASSERT_TRUE(terminal.shows(hvhf7 + "\r\n" + prompt)) << terminal.screen();
  terminal.type("14\r");
  ASSERT_TRUE(terminal.shows(uhf14 + "\r\n" + prompt)) << terminal.screen();
  terminal.type(std::string(up) + std::string(enter));
  ASSERT_TRUE(terminal.shows(uhf14 + "\r\n" + prompt)) << terminal.screen();
  // 14 twice in a row is one line of history, so two ups reach 7.
  terminal.type(std::string(up) + std::string(up) + std::string(enter));
  ASSERT_TRUE(terminal.shows(hvhf7 + "\r\n" + prompt)) << terminal.screen();
  // The history is now 7, 14, 7: three ups reach the first line, and down comes back.
  terminal.type(std::string(up) + std::string(up) + std::string(up) + std::string(down) +
                std::string(enter));
  ASSERT_TRUE(terminal.shows(uhf14 + "\r\n" + prompt)) << terminal.screen();
  terminal.type("0\r");
  EXPECT_TRUE(terminal.shows(exit0)) << terminal.screen();
  EXPECT_EQ(terminal.finish(), 0);
}

struct FatalCase {
  const char* why;
  std::string keys;
  std::string report;
};

void PrintTo(const FatalCase& c, std::ostream* os) {
  *os << c.why;
}

class FatalLine : public testing::TestWithParam<FatalCase> {};

// A typed line goes through the same checks as a line from a pipe.
TEST_P(FatalLine, EndsWithTheReportOfAPipe) {
  Terminal terminal;
  ASSERT_TRUE(terminal.shows(prompt)) << terminal.screen();
  terminal.type(GetParam().keys);
  EXPECT_EQ(terminal.finish(), 101);
  expect_fatal_report(terminal.err(), GetParam().report);
  EXPECT_TRUE(terminal.canonical_with_echo()) << "the terminal was left in raw mode";
}

INSTANTIATE_TEST_SUITE_P(
    Lines, FatalLine,
    testing::Values(FatalCase{"ctrl-d on an empty line: the end of input", std::string(ctrl_d),
                              "Please type a number: Empty"},
                    FatalCase{"an empty line", "\r", "Please type a number: Empty"},
                    FatalCase{"a letter outside ASCII is kept, not dropped",
                              "1\xC3\xA9"
                              "4\r",
                              "Please type a number: Invalid"},
                    FatalCase{"a byte that is not UTF-8", "14\xFF\r",
                              "Failed to read line: InvalidData: stream did not contain "
                              "valid UTF-8"}),
    CaseNames{});

TEST(Interrupt, CtrlCEndsTheProcessAndRestoresTheTerminal) {
  Terminal terminal;
  ASSERT_TRUE(terminal.shows(prompt)) << terminal.screen();
  terminal.type("14" + std::string(ctrl_c));
  EXPECT_EQ(terminal.finish(), 128 + SIGINT);
  EXPECT_TRUE(terminal.canonical_with_echo()) << "the terminal was left in raw mode";
}

TEST(Interrupt, TerminationInMidLineRestoresTheTerminal) {
  Terminal terminal;
  ASSERT_TRUE(terminal.shows(prompt)) << terminal.screen();
  terminal.type("14");
  ASSERT_TRUE(terminal.shows("14")) << terminal.screen();
  ::kill(terminal.pid(), SIGTERM);
  EXPECT_EQ(terminal.finish(), 128 + SIGTERM);
  EXPECT_TRUE(terminal.canonical_with_echo()) << "the terminal was left in raw mode";
}

// SIGINT while a long paste is read ends the process at once, not once the paste is read:
// it is acted on before the next key, so the terminal takes little more of the paste than
// its own buffer holds (a few KiB) before the program ends and closes it.
TEST(Interrupt, SigintDuringALongPasteEndsTheProcessBeforeTheRestIsRead) {
  Terminal terminal;
  ASSERT_TRUE(terminal.shows(prompt)) << terminal.screen();
  ASSERT_TRUE(terminal.editing());
  ASSERT_TRUE(terminal.paste(std::string(100000, '1')));
  ASSERT_EQ(::kill(terminal.pid(), SIGINT), 0);
  std::size_t written = 0;
  EXPECT_FALSE(terminal.paste(std::string(300000, '1'), &written));
  EXPECT_LT(written, std::size_t{64} * 1024);
  EXPECT_EQ(terminal.finish(), 128 + SIGINT);
  EXPECT_TRUE(terminal.canonical_with_echo()) << "the terminal was left in raw mode";
}

// On its pseudo-terminal here the program leads its session, as under `ssh -t host tvchan`:
// its process group is orphaned, and the kernel discards a stop. Ctrl-Z then changes
// nothing: the question is not drawn again, and the line goes on being edited.
TEST(Orphaned, CtrlZWhereTheProgramLeadsItsSessionChangesNothing) {
  Terminal terminal;
  ASSERT_TRUE(terminal.shows(prompt)) << terminal.screen();
  terminal.type("1");
  // Drawn, so read: the suspend's flush of the keys not yet read cannot take it.
  ASSERT_TRUE(terminal.shows("1")) << terminal.screen();
  for (int i = 0; i < 3; ++i) {
    terminal.send("\x1a");
  }
  terminal.send("4\r");
  ASSERT_TRUE(terminal.shows(uhf14 + "\r\n" + prompt)) << terminal.screen();
  const std::string& screen = terminal.screen();
  EXPECT_EQ(std::count_if(screen.begin(), screen.end(),
                          [&](const char& c) {
                            return std::string_view(&c, static_cast<std::size_t>(
                                                            screen.data() + screen.size() - &c))
                                .starts_with(prompt);
                          }),
            2)
      << screen;
  terminal.type("0\r");
  EXPECT_EQ(terminal.finish(), 0);
}

// The question for the foreground group, interrupted on the way to exit, is asked again:
// the terminal is given back.
TEST(Exit, AnInterruptedForegroundCheckStillGivesTheTerminalBack) {
  Terminal terminal(preloading(interrupted_foreground_check_preload));
  ASSERT_TRUE(terminal.shows(prompt)) << terminal.screen();
  terminal.type("0\r");
  EXPECT_TRUE(terminal.shows(exit0)) << terminal.screen();
  EXPECT_EQ(terminal.finish(), 0);
  EXPECT_TRUE(terminal.canonical_with_echo()) << "the terminal was left in raw mode";
}

// A terminal that hangs up, with the hang-up signal ignored, reads as its end: the line is
// empty, as at the end of a pipe.
TEST(ReadError, AHungUpTerminalIsTheEndOfInput) {
  Terminal terminal({}, true);
  ASSERT_TRUE(terminal.shows(prompt)) << terminal.screen();
  ASSERT_TRUE(terminal.editing());
  terminal.hang_up();
  EXPECT_EQ(terminal.finish(), 101);
  expect_fatal_report(terminal.err(), "Please type a number: Empty");
}

struct FallbackCase {
  const char* why;
  std::vector<std::string> environment;
};

void PrintTo(const FallbackCase& c, std::ostream* os) {
  *os << c.why;
}

class WithoutReadline : public testing::TestWithParam<FallbackCase> {};

// The shipped program itself, on a machine where Readline cannot be had: it reads plain
// lines, which the terminal's own line discipline lets a person edit.
TEST_P(WithoutReadline, PlainTypingStillWorks) {
  Terminal terminal(GetParam().environment);
  ASSERT_TRUE(terminal.shows(prompt)) << terminal.screen();
  terminal.send("14\r");
  ASSERT_TRUE(terminal.shows(uhf14 + "\r\n" + prompt)) << terminal.screen();
  EXPECT_FALSE(mapped(terminal.pid(), "libreadline.so"));
  terminal.send("0\r");
  EXPECT_TRUE(terminal.shows(exit0)) << terminal.screen();
  EXPECT_EQ(terminal.finish(), 0);
  EXPECT_EQ(terminal.err(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Missing, WithoutReadline,
    testing::Values(FallbackCase{"no libreadline.so.8", preloading(no_readline_preload)},
                    FallbackCase{"a libreadline.so.8 without its entry points",
                                 {std::string("LD_LIBRARY_PATH=") + hollow_readline_folder}}),
    CaseNames{});

// Memory that runs out while a line is typed ends the process with the report of a line
// that could not be read, and the terminal in the modes it had.
TEST(ReadError, MemoryRunningOutInMidLineIsReportedWithTheTerminalRestored) {
  if (sanitized) {
    GTEST_SKIP() << "AddressSanitizer's allocator serves the program, not the preloaded one";
  }
  Terminal terminal(preloading(exhausted_memory_preload));
  ASSERT_TRUE(terminal.shows(prompt)) << terminal.screen();
  ASSERT_TRUE(terminal.editing());
  // Past 128 KiB, Readline's line asks for more than the preload grants.
  terminal.paste(std::string(140000, '0'));
  EXPECT_EQ(terminal.finish(), 101);
  expect_fatal_report(terminal.err(),
                      "Failed to read line: OutOfMemory: Cannot allocate memory \\(os error 12\\)",
                      "src/terminal/line_editor\\.cpp");
  EXPECT_TRUE(terminal.canonical_with_echo()) << "the terminal was left in raw mode";
}

TEST(Loading, ReadlineIsLoadedAtATerminalOnly) {
  {
    Terminal terminal;
    ASSERT_TRUE(terminal.shows(prompt)) << terminal.screen();
    terminal.type("14\r");
    ASSERT_TRUE(terminal.shows(uhf14 + "\r\n" + prompt)) << terminal.screen();
    EXPECT_TRUE(mapped(terminal.pid(), "libreadline.so"));
  }
  // In a pipe, once the first line has been read and answered.
  ::signal(SIGPIPE, SIG_IGN);
  int in_pipe[2];
  int out_pipe[2];
  check_system_call(::pipe2(in_pipe, O_CLOEXEC) == 0, "pipe2");
  check_system_call(::pipe2(out_pipe, O_CLOEXEC) == 0, "pipe2");
  std::vector<std::string> environment = terminal_environment({});
  const std::vector<char*> envp = pointers_to(environment);
  char* const argv[] = {const_cast<char*>(executable), nullptr};
  const pid_t pid = ::fork();
  check_system_call(pid >= 0, "fork");
  if (pid == 0) {
    ::dup2(in_pipe[0], STDIN_FILENO);
    ::dup2(out_pipe[1], STDOUT_FILENO);
    ::execve(executable, argv, envp.data());
    ::_exit(127);
  }
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  ASSERT_EQ(::write(in_pipe[1], "14\n", 3), 3);
  const std::string answer = std::string("Input channel (2 through 36) or 0 to exit\n") +
                             "Channel 14 is UHF\nChannel frequency is 473 MHz\n"
                             "Full Power NL Field Strength is 38.71972 dB\xCE\xBCV/m\n"
                             "Low Power Service Field Strength is 48.71972 dB\xCE\xBCV/m\n\n" +
                             "Input channel (2 through 36) or 0 to exit\n";
  std::string out;
  const auto give_up = std::chrono::steady_clock::now() + deadline;
  while (out.size() < answer.size() && std::chrono::steady_clock::now() < give_up) {
    pollfd ready{out_pipe[0], POLLIN, 0};
    if (::poll(&ready, 1, 1000) <= 0) {
      continue;
    }
    char buffer[4096];
    const ssize_t count = ::read(out_pipe[0], buffer, sizeof buffer);
    if (count <= 0) {
      break;
    }
    out.append(buffer, static_cast<std::size_t>(count));
  }
  EXPECT_EQ(out, answer);
  EXPECT_FALSE(mapped(pid, "libreadline.so"));
  ::close(in_pipe[1]);
  ::close(out_pipe[0]);
  EXPECT_EQ(wait_for_exit(pid), 101);
}

}  // namespace

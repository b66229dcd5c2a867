// Runs the built program with real pipes and files on its standard streams and checks the
// exact bytes it writes and its exit status.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "case_name.hpp"
#include "child_process.hpp"

namespace {

constexpr const char* executable = TVCHAN_EXECUTABLE;

// Libraries to preload that make write take three bytes a call on standard output, or
// nothing on standard output or standard error.
constexpr const char* short_stdout_preload = TVCHAN_SHORT_STDOUT_PRELOAD;
constexpr const char* stalled_stdout_preload = TVCHAN_STALLED_STDOUT_PRELOAD;
constexpr const char* stalled_stderr_preload = TVCHAN_STALLED_STDERR_PRELOAD;

// A library to preload that makes every allocation fail once a large one has failed.
constexpr const char* exhausted_memory_preload = TVCHAN_EXHAUSTED_MEMORY_PRELOAD;

constexpr std::string_view prompt = "Input channel (2 through 36) or 0 to exit\n";
constexpr std::string_view note = "note: run with TVCHAN_BACKTRACE=1 to print a backtrace\n";

enum class Input { Pipe, File, Directory, Closed, WriteOnly, Zeros };
enum class Output { Pipe, DevFull, ClosedPipe, Closed, File };

struct Launch {
  std::string input;
  Input in = Input::Pipe;
  Output out = Output::Pipe;
  std::vector<std::string> environment;
  rlim_t address_space = RLIM_INFINITY;
  // A limit on the size of files the program writes, with SIGXFSZ ignored, so that a
  // write past it fails instead of ending the process.
  rlim_t file_size = RLIM_INFINITY;
};

struct Outcome {
  std::string out;
  std::string err;
  int status = -1;  // The exit status, or 128 + the signal that ended the process.
};

std::string temporary_file(const std::string& contents) {
  const char* const directory = std::getenv("TMPDIR");
  std::string path = std::string(directory != nullptr ? directory : "/tmp") + "/tvchan-XXXXXX";
  const int fd = ::mkstemp(path.data());
  check_system_call(fd >= 0, "mkstemp");
  write_fully(fd, contents);
  ::close(fd);
  return path;
}

// Opens what the program's standard input is to be. Returns -1 for a closed one.
int open_input(const Launch& launch, int pipe_read_end, std::string& file_to_remove) {
  switch (launch.in) {
    case Input::Pipe:
      return pipe_read_end;
    case Input::File:
      file_to_remove = temporary_file(launch.input);
      return ::open(file_to_remove.c_str(), O_RDONLY | O_CLOEXEC);
    case Input::Directory:
      return ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    case Input::WriteOnly:
      return ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    case Input::Zeros:
      return ::open("/dev/zero", O_RDONLY | O_CLOEXEC);
    case Input::Closed:
      return -1;
  }
  return -1;
}

// Opens what the program's standard output is to be. Returns -1 for a closed one.
int open_output(const Launch& launch, int pipe_write_end, const std::string& file) {
  switch (launch.out) {
    case Output::Pipe:
    case Output::ClosedPipe:
      return pipe_write_end;
    case Output::DevFull:
      return ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    case Output::Closed:
      return -1;
    case Output::File:
      return ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
  }
  return -1;
}

std::string file_contents(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  check_system_call(fd >= 0, "open");
  std::string contents;
  char buffer[65536];
  for (;;) {
    const ssize_t count = ::read(fd, buffer, sizeof buffer);
    check_system_call(count >= 0, "read");
    if (count == 0) {
      break;
    }
    contents.append(buffer, static_cast<std::size_t>(count));
  }
  ::close(fd);
  return contents;
}

// In the child: puts fd on target, or leaves target closed when fd is -1.
void place(int fd, int target) {
  if (fd < 0) {
    ::close(target);
  } else {
    ::dup2(fd, target);
  }
}

pid_t start(const Launch& launch, int in_fd, int out_fd, int err_fd) {
  std::vector<std::string> environment = child_environment(launch.environment);
  const std::vector<char*> envp = pointers_to(environment);
  char* const argv[] = {const_cast<char*>(executable), nullptr};

  const pid_t pid = ::fork();
  check_system_call(pid >= 0, "fork");
  if (pid == 0) {
    place(in_fd, STDIN_FILENO);
    place(out_fd, STDOUT_FILENO);
    place(err_fd, STDERR_FILENO);
    // The test ignores SIGPIPE; the program must not inherit that, it must set it itself.
    ::signal(SIGPIPE, SIG_DFL);
    if (launch.address_space != RLIM_INFINITY) {
      const rlimit limit{launch.address_space, launch.address_space};
      ::setrlimit(RLIMIT_AS, &limit);
    }
    if (launch.file_size != RLIM_INFINITY) {
      ::signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{launch.file_size, launch.file_size};
      ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ::execve(executable, argv, envp.data());
    ::_exit(127);
  }
  return pid;
}

// Runs the program to its end: writes the input to its standard input while reading its
// standard output and error, so that neither side can block the other.
Outcome run(const Launch& launch) {
  ::signal(SIGPIPE, SIG_IGN);
  int in_pipe[2];
  int out_pipe[2];
  int err_pipe[2];
  check_system_call(::pipe2(in_pipe, O_CLOEXEC) == 0, "pipe2");
  check_system_call(::pipe2(out_pipe, O_CLOEXEC) == 0, "pipe2");
  check_system_call(::pipe2(err_pipe, O_CLOEXEC) == 0, "pipe2");
  std::string file_to_remove;
  const int in_fd = open_input(launch, in_pipe[0], file_to_remove);
  const std::string out_file = launch.out == Output::File ? temporary_file("") : "";
  const int out_fd = open_output(launch, out_pipe[1], out_file);
  if (launch.out == Output::ClosedPipe) {
    ::close(out_pipe[0]);
    out_pipe[0] = -1;
  }

  const pid_t pid = start(launch, in_fd, out_fd, err_pipe[1]);
  for (const int fd : {in_pipe[0], out_pipe[1], err_pipe[1], in_fd, out_fd}) {
    if (fd >= 0) {
      ::close(fd);
    }
  }
  if (!file_to_remove.empty()) {
    ::unlink(file_to_remove.c_str());
  }

  Outcome outcome;
  std::string_view to_write = launch.in == Input::Pipe ? std::string_view(launch.input) : "";
  int write_fd = in_pipe[1];
  if (to_write.empty()) {
    ::close(write_fd);
    write_fd = -1;
  } else {
    ::fcntl(write_fd, F_SETFL, O_NONBLOCK);
  }
  int read_fds[2] = {out_pipe[0], err_pipe[0]};
  std::string* const sinks[2] = {&outcome.out, &outcome.err};
  const auto give_up = std::chrono::steady_clock::now() + deadline;
  while (write_fd >= 0 || read_fds[0] >= 0 || read_fds[1] >= 0) {
    pollfd fds[3] = {{write_fd, POLLOUT, 0}, {read_fds[0], POLLIN, 0}, {read_fds[1], POLLIN, 0}};
    const int ready = ::poll(fds, 3, 1000);
    check_system_call(ready >= 0 || errno == EINTR, "poll");
    if (std::chrono::steady_clock::now() > give_up) {
      ::kill(pid, SIGKILL);
      break;
    }
    if (write_fd >= 0 && fds[0].revents != 0) {
      const ssize_t count = ::write(write_fd, to_write.data(), to_write.size());
      if (count > 0) {
        to_write.remove_prefix(static_cast<std::size_t>(count));
      }
      // The program may end before it has read everything; that is its right.
      if (to_write.empty() || (count < 0 && errno == EPIPE)) {
        ::close(write_fd);
        write_fd = -1;
      }
    }
    for (int i = 0; i < 2; ++i) {
      if (read_fds[i] >= 0 && fds[i + 1].revents != 0) {
        char buffer[65536];
        const ssize_t count = ::read(read_fds[i], buffer, sizeof buffer);
        if (count > 0) {
          sinks[i]->append(buffer, static_cast<std::size_t>(count));
        } else {
          ::close(read_fds[i]);
          read_fds[i] = -1;
        }
      }
    }
  }
  for (const int fd : {write_fd, read_fds[0], read_fds[1]}) {
    if (fd >= 0) {
      ::close(fd);
    }
  }
  outcome.status = wait_for_exit(pid);
  if (launch.out == Output::File) {
    outcome.out = file_contents(out_file);
    ::unlink(out_file.c_str());
  }
  return outcome;
}

Outcome run(const std::string& input) {
  return run(Launch{.input = input});
}

std::string band_lines(const std::string& channel, const std::string& band,
                       const std::string& frequency, const std::string& fpfs,
                       const std::string& lpfs) {
  return "Channel " + channel + " is " + band + "\nChannel frequency is " + frequency +
         " MHz\nFull Power NL Field Strength is " + fpfs +
         " dB\xCE\xBCV/m\nLow Power Service Field Strength is " + lpfs + " dB\xCE\xBCV/m\n";
}

std::string exit_line(const std::string& channel) {
  return "Channel " + channel + " is out of range, exiting\n";
}

// The fatal report: the thread, message and detail, the position of the failed check
// within the project, and the note on backtraces.
void expect_fatal_report(const Outcome& outcome, const std::string& message_and_detail,
                         const std::string& source_file) {
  EXPECT_EQ(outcome.status, 101);
  const std::string head = "tvchan: thread 'main' failed: " + message_and_detail + ", at ";
  ASSERT_TRUE(outcome.err.starts_with(head)) << outcome.err;
  const std::string position = outcome.err.substr(head.size());
  const std::regex expected("src/" + source_file + "\\.cpp:[1-9][0-9]*:[1-9][0-9]*\n" +
                            std::string(note));
  EXPECT_TRUE(std::regex_match(position, expected)) << outcome.err;
}

const std::string uhf14 = band_lines("14", "UHF", "473", "38.71972", "48.71972");

TEST(Session, AnswersEveryTurnUntilAChannelOutOfRange) {
  const Outcome outcome = run("14\n7.1\n2.5\n6.5\nnan\n36\n0\n");
  std::string expected;
  expected += std::string(prompt) + uhf14 + "\n";
  expected += std::string(prompt) + band_lines("7.1", "High VHF", "177.6", "36", "48") + "\n";
  expected += std::string(prompt) + band_lines("2.5", "Low VHF", "63", "28", "43") + "\n";
  expected += std::string(prompt) + "\n";
  expected += std::string(prompt) + "\n";
  expected += std::string(prompt) + band_lines("36", "UHF", "605", "40.857605", "50.857605") + "\n";
  expected += std::string(prompt) + exit_line("0");
  EXPECT_EQ(outcome.out, expected);
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(outcome.status, 0);
}

TEST(Session, IgnoresLinesAfterTheExit) {
  const Outcome outcome = run("0\n14\nabc\n");
  EXPECT_EQ(outcome.out, std::string(prompt) + exit_line("0"));
  EXPECT_EQ(outcome.status, 0);
}

TEST(Session, TrimsWhiteSpaceAroundTheNumber) {
  const Outcome outcome =
      run(" \t14 \r\n\xC2\xA0"
          "0\xE3\x80\x80\n");
  EXPECT_EQ(outcome.out, std::string(prompt) + uhf14 + "\n" + std::string(prompt) + exit_line("0"));
  EXPECT_EQ(outcome.status, 0);
}

struct ExitCase {
  std::string typed;
  std::string written;
};

void PrintTo(const ExitCase& c, std::ostream* os) {
  *os << case_name(c.typed);
}

class ExitLine : public testing::TestWithParam<ExitCase> {};

TEST_P(ExitLine, EndsTheDialogueWithStatusZero) {
  const Outcome outcome = run(GetParam().typed + "\n");
  EXPECT_EQ(outcome.out, std::string(prompt) + exit_line(GetParam().written));
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(outcome.status, 0);
}

INSTANTIATE_TEST_SUITE_P(
    OutOfRange, ExitLine,
    testing::Values(ExitCase{"0", "0"}, ExitCase{"37", "37"}, ExitCase{"-5", "-5"},
                    ExitCase{"-0", "-0"}, ExitCase{"inf", "inf"}, ExitCase{"-infinity", "-inf"},
                    ExitCase{"36.00001", "36.00001"}, ExitCase{"1.9", "1.9"},
                    ExitCase{"1e40", "inf"}, ExitCase{"1e30", "1000000000000000000000000000000"},
                    ExitCase{"1e-10", "0.0000000001"}, ExitCase{"0e999999999999999999", "0"}),
    CaseNames{});

TEST(Session, ChannelsThatReadAsInRangeGoOn) {
  const Outcome outcome = run("36.000001\n1.99999999\n-1\n");
  EXPECT_EQ(outcome.out, std::string(prompt) +
                             band_lines("36", "UHF", "605", "40.857605", "50.857605") + "\n" +
                             std::string(prompt) + band_lines("2", "Low VHF", "57", "28", "43") +
                             "\n" + std::string(prompt) + exit_line("-1"));
  EXPECT_EQ(outcome.status, 0);
}

struct FailureCase {
  std::string input;
  std::string out;
  std::string report;
};

void PrintTo(const FailureCase& c, std::ostream* os) {
  *os << case_name(c.input);
}

class ParseFailureReport : public testing::TestWithParam<FailureCase> {};

TEST_P(ParseFailureReport, EndsWithStatus101) {
  const Outcome outcome = run(GetParam().input);
  EXPECT_EQ(outcome.out, GetParam().out);
  expect_fatal_report(outcome, GetParam().report, "main");
}

const std::string one_prompt(prompt);
const std::string after_14 = std::string(prompt) + uhf14 + "\n" + std::string(prompt);

INSTANTIATE_TEST_SUITE_P(
    Lines, ParseFailureReport,
    testing::Values(FailureCase{"\n", one_prompt, "Please type a number: Empty"},
                    FailureCase{" \t\r\n", one_prompt, "Please type a number: Empty"},
                    FailureCase{"abc\n", one_prompt, "Please type a number: Invalid"},
                    FailureCase{"14abc\n", one_prompt, "Please type a number: Invalid"},
                    FailureCase{"1,5\n", one_prompt, "Please type a number: Invalid"},
                    FailureCase{"0x10\n", one_prompt, "Please type a number: Invalid"},
                    FailureCase{"14\n\n", after_14, "Please type a number: Empty"},
                    FailureCase{"14\nabc\n0\n", after_14, "Please type a number: Invalid"}),
    CaseNames{});

INSTANTIATE_TEST_SUITE_P(
    EndOfInput, ParseFailureReport,
    testing::Values(FailureCase{"", one_prompt, "Please type a number: Empty"},
                    FailureCase{"14\n", after_14, "Please type a number: Empty"},
                    // A last line without a line feed is still a whole turn.
                    FailureCase{"14", after_14, "Please type a number: Empty"}),
    CaseNames{});

INSTANTIATE_TEST_SUITE_P(
    NotUtf8, ParseFailureReport,
    testing::Values(
        FailureCase{"\xFF\n", one_prompt,
                    "Failed to read line: InvalidData: stream did not contain valid UTF-8"},
        FailureCase{"14\n\xED\xA0\x80\n", after_14,
                    "Failed to read line: InvalidData: stream did not contain valid UTF-8"},
        // Cut short by the end of input.
        FailureCase{"14\xCE", one_prompt,
                    "Failed to read line: InvalidData: stream did not contain valid UTF-8"}),
    CaseNames{});

TEST(Input, LinesLongerThanTheReadBufferAreReadWhole) {
  // A two-byte no-break space across the 64 KiB boundary of the first read, then a
  // megabyte line.
  const std::string input = std::string(65535, ' ') + "\xC2\xA0" + "14\n" +
                            std::string(1 << 20, '\t') + "7\n" + std::string(1 << 20, '0') + "\n";
  for (const Input in : {Input::File, Input::Pipe}) {
    const Outcome outcome = run(Launch{.input = input, .in = in});
    EXPECT_EQ(outcome.out, std::string(prompt) + uhf14 + "\n" + std::string(prompt) +
                               band_lines("7", "High VHF", "177", "36", "48") + "\n" +
                               std::string(prompt) + exit_line("0"));
    EXPECT_EQ(outcome.status, 0);
  }
}

// Runs the program on an open file as its standard input, as `tvchan < file` does, with its
// output and errors gathered in files. The file's offset, which the program shares, is left
// where the program leaves it.
Outcome run_on_open_file(int in_fd, const std::vector<std::string>& environment = {}) {
  const std::string out_file = temporary_file("");
  const std::string err_file = temporary_file("");
  const int out_fd = ::open(out_file.c_str(), O_WRONLY | O_CLOEXEC);
  const int err_fd = ::open(err_file.c_str(), O_WRONLY | O_CLOEXEC);
  check_system_call(out_fd >= 0 && err_fd >= 0, "open");
  const pid_t pid = start(Launch{.environment = environment}, in_fd, out_fd, err_fd);
  ::close(out_fd);
  ::close(err_fd);
  Outcome outcome;
  outcome.status = wait_for_exit(pid);
  outcome.out = file_contents(out_file);
  outcome.err = file_contents(err_file);
  ::unlink(out_file.c_str());
  ::unlink(err_file.c_str());
  return outcome;
}

struct SharedInputCase {
  const char* why;
  std::string input;
  int first_status;
  // Where the first run leaves the file: just after the last line it took.
  off_t offset;
};

void PrintTo(const SharedInputCase& c, std::ostream* os) {
  *os << case_name(c.why);
}

class SharedInput : public testing::TestWithParam<SharedInputCase> {};

// `{ tvchan; tvchan; } < file`: the second run goes on where the first stopped, however the
// first ended, though it read ahead.
TEST_P(SharedInput, TheNextReaderGoesOnAfterTheLastLineTaken) {
  const SharedInputCase& c = GetParam();
  const std::string path = temporary_file(c.input + "7\n0\n");
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  check_system_call(fd >= 0, "open");
  ::unlink(path.c_str());

  const Outcome first = run_on_open_file(fd);
  EXPECT_EQ(first.status, c.first_status) << first.err;
  EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), c.offset);

  const Outcome second = run_on_open_file(fd);
  EXPECT_EQ(second.out, std::string(prompt) + band_lines("7", "High VHF", "177", "36", "48") +
                            "\n" + std::string(prompt) + exit_line("0"));
  EXPECT_EQ(second.status, 0) << second.err;
  ::close(fd);
}

// Turns enough to fill the 64 KiB read ahead more than once.
std::string many_turns() {
  std::string turns;
  for (int turn = 0; turn < 50000; ++turn) {
    turns += "14\n";
  }
  return turns;
}

INSTANTIATE_TEST_SUITE_P(
    Endings, SharedInput,
    testing::Values(SharedInputCase{"after the exit line", "14\n0\n", 0, 5},
                    SharedInputCase{"after a line that is not a number", "14\nx\n", 101, 5},
                    SharedInputCase{"after an empty line", "\n", 101, 1},
                    SharedInputCase{"after a line that is not UTF-8", "\xFF\n", 101, 2},
                    SharedInputCase{"after the exit line, the input read ahead many times",
                                    many_turns() + "99\n", 0, 150003}),
    CaseNames{});

constexpr const char* no_operator_new_failure_under_asan =
    "AddressSanitizer's operator new takes memory from its own allocator, not from malloc, "
    "and ends the process when it has none instead of throwing std::bad_alloc";

// A line too long to be held is left whole for the next reader: the file is left at its
// start, not in its middle, where the next reader would take the rest of it for a line.
TEST(SharedInput, ALineTooLongToHoldIsLeftWholeForTheNextReader) {
  if (sanitized) {
    GTEST_SKIP() << no_operator_new_failure_under_asan;
  }
  // 4 MiB of leading zeros, then 7: channel 7, to a reader with the memory to hold it.
  const std::string path =
      temporary_file("14\n" + std::string(std::size_t{4} << 20, '0') + "7\n0\n");
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  check_system_call(fd >= 0, "open");
  ::unlink(path.c_str());
  const std::vector<std::string> short_of_memory = preloading(exhausted_memory_preload);
  for (int run = 0; run < 2; ++run) {
    const Outcome outcome = run_on_open_file(fd, short_of_memory);
    EXPECT_EQ(outcome.status, 101) << outcome.err;
    EXPECT_NE(outcome.err.find("OutOfMemory"), std::string::npos) << outcome.err;
    // The second run finds the same line first, and leaves it as whole.
    EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 3) << "run " << run;
  }
  const Outcome with_memory = run_on_open_file(fd);
  EXPECT_EQ(with_memory.out, std::string(prompt) + band_lines("7", "High VHF", "177", "36", "48") +
                                 "\n" + std::string(prompt) + exit_line("0"));
  EXPECT_EQ(with_memory.status, 0) << with_memory.err;
  ::close(fd);
}

TEST(SharedInputAtItsEnd, TheSecondReaderFindsTheEndOfInputToo) {
  const std::string path = temporary_file("14\n0");
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  check_system_call(fd >= 0, "open");
  ::unlink(path.c_str());
  EXPECT_EQ(run_on_open_file(fd).status, 0);
  EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 4);
  const Outcome second = run_on_open_file(fd);
  EXPECT_EQ(second.out, prompt);
  EXPECT_EQ(second.status, 101);
  ::close(fd);
}

struct StreamCase {
  const char* why;
  Launch launch;
  std::string report;
  std::string source_file;
};

void PrintTo(const StreamCase& c, std::ostream* os) {
  *os << c.why;
}

class StreamFailure : public testing::TestWithParam<StreamCase> {};

TEST_P(StreamFailure, EndsWithAFatalReport) {
  if (sanitized && GetParam().launch.address_space != RLIM_INFINITY) {
    GTEST_SKIP() << "AddressSanitizer reserves terabytes of address space for its shadow "
                    "memory, so the program cannot start under a limit on it";
  }
  const Outcome outcome = run(GetParam().launch);
  if (GetParam().launch.out == Output::Pipe) {
    EXPECT_EQ(outcome.out, prompt);
  }
  expect_fatal_report(outcome, GetParam().report, GetParam().source_file);
}

INSTANTIATE_TEST_SUITE_P(
    StandardInput, StreamFailure,
    testing::Values(
        StreamCase{"a directory", Launch{.in = Input::Directory},
                   "Failed to read line: IsADirectory: Is a directory (os error 21)", "main"},
        StreamCase{"not open: the end of input", Launch{.in = Input::Closed},
                   "Please type a number: Empty", "main"},
        StreamCase{"open only for writing", Launch{.in = Input::WriteOnly},
                   "Failed to read line: Other: Bad file descriptor (os error 9)", "main"},
        StreamCase{"an endless line of NUL bytes in a 256 MiB address space",
                   Launch{.in = Input::Zeros, .address_space = rlim_t{256} << 20},
                   "Failed to read line: OutOfMemory: Cannot allocate memory (os error 12)",
                   "main"}),
    CaseNames{});

INSTANTIATE_TEST_SUITE_P(
    StandardOutput, StreamFailure,
    testing::Values(StreamCase{"a pipe whose reader has gone",
                               Launch{.input = "14\n0\n", .out = Output::ClosedPipe},
                               "failed printing to stdout: Broken pipe (os error 32)",
                               "dialogue/line_output"},
                    StreamCase{"a full device", Launch{.input = "14\n0\n", .out = Output::DevFull},
                               "failed printing to stdout: No space left on device (os error 28)",
                               "dialogue/line_output"},
                    StreamCase{"not open", Launch{.input = "14\n0\n", .out = Output::Closed},
                               "failed printing to stdout: Bad file descriptor (os error 9)",
                               "dialogue/line_output"}),
    CaseNames{});

// A line that outgrows memory, after which memory has run out for good: the report must
// need none of its own, nor may the backtrace when one is asked for.
Launch outgrowing_exhausted_memory(const std::vector<std::string>& extra) {
  std::vector<std::string> environment = preloading(exhausted_memory_preload);
  environment.insert(environment.end(), extra.begin(), extra.end());
  return Launch{.input = std::string(std::size_t{4} << 20, '0') + "\n",
                .in = Input::File,
                .environment = environment};
}

TEST(MemoryRunsOut, TheReportNeedsNoAllocation) {
  if (sanitized) {
    GTEST_SKIP() << no_operator_new_failure_under_asan;
  }
  const Outcome outcome = run(outgrowing_exhausted_memory({}));
  EXPECT_EQ(outcome.out, prompt);
  expect_fatal_report(
      outcome, "Failed to read line: OutOfMemory: Cannot allocate memory (os error 12)", "main");
}

TEST(MemoryRunsOut, TheBacktraceIsPoorerButTheEndTheSame) {
  if (sanitized) {
    GTEST_SKIP() << no_operator_new_failure_under_asan;
  }
  const Outcome outcome = run(outgrowing_exhausted_memory({"TVCHAN_BACKTRACE=1"}));
  EXPECT_EQ(outcome.status, 101);
  EXPECT_TRUE(outcome.err.starts_with(
      "tvchan: thread 'main' failed: Failed to read line: OutOfMemory: Cannot allocate memory "
      "(os error 12), at src/main.cpp:"))
      << outcome.err;
  EXPECT_NE(outcome.err.find("\nstack backtrace:\n"), std::string::npos) << outcome.err;
}

// A line cut short by the file size limit: the write of the last line takes only the bytes
// up to the limit, and the write of the rest fails. The file keeps what was written.
TEST(PartialWrite, PastTheFileSizeLimitEndsWithAFatalReport) {
  const std::string whole =
      std::string(prompt) + uhf14 + "\n" + std::string(prompt) + exit_line("0");
  const std::size_t limit = whole.size() - 10;
  const Outcome outcome = run(Launch{.input = "14\n0\n", .out = Output::File, .file_size = limit});
  EXPECT_EQ(outcome.out, whole.substr(0, limit));
  expect_fatal_report(outcome, "failed printing to stdout: File too large (os error 27)",
                      "dialogue/line_output");
}

TEST(PartialWrite, AFewBytesAWriteStillGiveEveryByte) {
  const std::string input = "14\n7.1\n2.5\n6.5\nnan\n36\n0\n";
  const Outcome whole = run(input);
  ASSERT_EQ(whole.status, 0);
  const Outcome piecemeal =
      run(Launch{.input = input, .environment = preloading(short_stdout_preload)});
  EXPECT_EQ(piecemeal.out, whole.out);
  EXPECT_EQ(piecemeal.err, "");
  EXPECT_EQ(piecemeal.status, 0);
}

TEST(PartialWrite, AStandardOutputThatTakesNothingEndsWithAFatalReport) {
  const Outcome outcome =
      run(Launch{.input = "14\n0\n", .environment = preloading(stalled_stdout_preload)});
  EXPECT_EQ(outcome.out, "");
  expect_fatal_report(outcome, "failed printing to stdout: failed to write whole buffer",
                      "dialogue/line_output");
}

// The fatal report gives up on a standard error that takes nothing, and the process still
// ends with its status.
TEST(PartialWrite, AStandardErrorThatTakesNothingStillEndsWithStatus101) {
  const Outcome outcome =
      run(Launch{.input = "abc\n", .environment = preloading(stalled_stderr_preload)});
  EXPECT_EQ(outcome.out, prompt);
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(outcome.status, 101);
}

TEST(FatalReport, PrintsABacktraceWhenAsked) {
  const Outcome outcome = run(Launch{.input = "abc\n", .environment = {"TVCHAN_BACKTRACE=1"}});
  EXPECT_EQ(outcome.status, 101);
  EXPECT_TRUE(outcome.err.starts_with(
      "tvchan: thread 'main' failed: Please type a number: Invalid, at src/main.cpp:"))
      << outcome.err;
  EXPECT_NE(outcome.err.find("\nstack backtrace:\n"), std::string::npos) << outcome.err;
  EXPECT_NE(outcome.err.find("fatal_report"), std::string::npos) << outcome.err;
  EXPECT_EQ(outcome.err.find(note), std::string::npos) << outcome.err;
}

// The program exports its own functions and nothing of the C++ runtime linked into it; a
// frame is named only from those exports, so this fails if they are lost.
TEST(FatalReport, BacktraceNamesTheProgramsOwnFunctions) {
  const Outcome outcome = run(Launch{.input = "abc\n", .environment = {"TVCHAN_BACKTRACE=1"}});
  EXPECT_EQ(outcome.status, 101);
  // Each frame reads "  N: FILE(FUNCTION+OFFSET) [ADDRESS]".
  const std::string frame_of_program = std::string(": ") + executable + "(";
  EXPECT_NE(outcome.err.find(frame_of_program + "fatal_report(std::basic_string_view<"),
            std::string::npos)
      << outcome.err;
  EXPECT_NE(outcome.err.find(frame_of_program + "main+0x"), std::string::npos) << outcome.err;
}

TEST(FatalReport, NoBacktraceWhenSetToZero) {
  const Outcome outcome = run(Launch{.input = "abc\n", .environment = {"TVCHAN_BACKTRACE=0"}});
  expect_fatal_report(outcome, "Please type a number: Invalid", "main");
}

// Reads from fd until the bytes read end with expected, or the deadline passes.
std::string read_until(int fd, std::string_view expected) {
  std::string seen;
  const auto give_up = std::chrono::steady_clock::now() + deadline;
  while (!seen.ends_with(expected) && std::chrono::steady_clock::now() < give_up) {
    pollfd ready{fd, POLLIN, 0};
    if (::poll(&ready, 1, 1000) <= 0) {
      continue;
    }
    char buffer[4096];
    const ssize_t count = ::read(fd, buffer, sizeof buffer);
    if (count <= 0) {
      break;
    }
    seen.append(buffer, static_cast<std::size_t>(count));
  }
  return seen;
}

TEST(Dialogue, EachLineArrivesBeforeTheProgramWaitsToRead) {
  // Like a person at a terminal, or a program driving tvchan through pipes: the next line
  // is written only once the prompt for it has been seen.
  ::signal(SIGPIPE, SIG_IGN);
  int in_pipe[2];
  int out_pipe[2];
  ASSERT_EQ(::pipe2(in_pipe, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(out_pipe, O_CLOEXEC), 0);
  const pid_t pid = start(Launch{}, in_pipe[0], out_pipe[1], STDERR_FILENO);
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);

  EXPECT_EQ(read_until(out_pipe[0], prompt), prompt);
  ASSERT_EQ(::write(in_pipe[1], "14\n", 3), 3);
  EXPECT_EQ(read_until(out_pipe[0], prompt), uhf14 + "\n" + std::string(prompt));
  ASSERT_EQ(::write(in_pipe[1], "0\n", 2), 2);
  EXPECT_EQ(read_until(out_pipe[0], exit_line("0")), exit_line("0"));
  ::close(in_pipe[1]);
  ::close(out_pipe[0]);
  EXPECT_EQ(wait_for_exit(pid), 0);
}

TEST(Session, AThousandTurnsInOnePipe) {
  std::string input;
  std::string expected;
  for (int turn = 0; turn < 1000; ++turn) {
    input += "14\n";
    expected += std::string(prompt) + uhf14 + "\n";
  }
  input += "99\n";
  expected += std::string(prompt) + exit_line("99");
  const Outcome outcome = run(input);
  EXPECT_EQ(outcome.out, expected);
  EXPECT_EQ(outcome.status, 0);
}

}  // namespace

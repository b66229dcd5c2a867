// The window's terminal, and the programs of the multiplexer run for a session.

#include "pane_session.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <stdexcept>

#include "child_process.hpp"
#include "screen_session.hpp"

namespace screen {
namespace {

// Signal 0 sends nothing and only tests the pid. Only ESRCH means it is gone: a process that may
// not be signalled (EPERM) still counts as existing, and so does a zombie nobody has waited for.
bool process_exists(pid_t pid) {
  return ::kill(pid, 0) == 0 || errno != ESRCH;
}

// The window's terminal, opened without taking it as this process's own.
int open_window_terminal(const std::string& name) {
  return ::open(name.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
}

}  // namespace

int milliseconds_left(std::chrono::steady_clock::time_point give_up) {
  // Rounded up, so that 0.4 ms left gives 1 and poll does not time out before give_up.
  const auto time_left =
      std::chrono::ceil<std::chrono::milliseconds>(give_up - std::chrono::steady_clock::now());
  // A negative timeout would make poll wait without end, so a moment already past gives 0.
  return static_cast<int>(std::max<std::chrono::milliseconds::rep>(time_left.count(), 0));
}

int wait_for_exit_by(pid_t pid, std::chrono::steady_clock::time_point give_up) {
  int status = 0;
  // The child is asked for before the clock is read, so one that has already ended gives its own
  // status even when give_up has passed.
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > give_up) {
      ::kill(pid, SIGKILL);
      return wait_for_exit(pid);
    }
    ::poll(nullptr, 0, 10);
  }
  // As shells count it: exit code 3 gives 3, an end by SIGKILL (9) gives 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::pair<std::string, int> run_program(const std::vector<std::string>& arguments,
                                        std::vector<std::string> environment) {
  return run_program(arguments, std::move(environment),
                     std::chrono::steady_clock::now() + step_deadline);
}

std::pair<std::string, int> run_program(const std::vector<std::string>& arguments,
                                        std::vector<std::string> environment,
                                        std::chrono::steady_clock::time_point give_up) {
  int pipe_ends[2];
  // Close-on-exec keeps both pipe ends out of the child; the copy that dup2 makes as its standard
  // output does not carry the flag and stays open.
  check_system_call(::pipe2(pipe_ends, O_CLOEXEC) == 0, "pipe2");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // argv takes pointers to writable characters, so the texts are copied; the copies must stay
  // alive and unchanged until the spawn.
  std::vector<std::string> argument_texts = arguments;
  std::vector<char*> argv = pointers_to(argument_texts);
  std::vector<char*> envp = pointers_to(environment);
  pid_t child = -1;
  const int spawned = ::posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
  // The write end is closed here too: while this process held it, the read below would never come
  // to the end of the output.
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_ends[1]);
  if (spawned != 0) {
    ::close(pipe_ends[0]);
    // posix_spawnp returns its error rather than setting errno.
    errno = spawned;
    check_system_call(false, "posix_spawnp");
  }
  std::string output;
  char buffer[65536];
  for (;;) {
    pollfd ready{pipe_ends[0], POLLIN, 0};
    // Waiting in poll, with the time left worked out anew each turn, keeps a silent child from
    // holding the read past give_up.
    const int count_ready = ::poll(&ready, 1, milliseconds_left(give_up));
    if (count_ready == 0) {
      ::close(pipe_ends[0]);
      ::kill(child, SIGKILL);
      wait_for_exit(child);
      throw std::runtime_error(arguments.front() + " " + arguments.back() +
                               " wrote no end of its output within the step's bound");
    }
    // A failed poll takes the same path as a failed read: EINTR tries again, any other error ends
    // the output. A count of 0 comes once every holder of the write end has closed it.
    const ssize_t count = count_ready > 0 ? ::read(pipe_ends[0], buffer, sizeof buffer) : -1;
    if (count > 0) {
      output.append(buffer, static_cast<std::size_t>(count));
    } else if (count == 0 || errno != EINTR) {
      break;
    }
  }
  ::close(pipe_ends[0]);
  // A program may close its output and run on, so its exit is held to the same give_up.
  return {output, wait_for_exit_by(child, give_up)};
}

bool program_runs(const std::vector<std::string>& arguments) {
  try {
    return run_program(arguments, {"PATH=/usr/bin:/bin"}).second == 0;
  } catch (const std::runtime_error&) {
    // A program that outlasts the bound counts as one that does not run.
    return false;
  }
}

std::string make_folder(const std::string& prefix) {
  const char* const base = std::getenv("TMPDIR");
  std::string path = std::string(base != nullptr ? base : "/tmp") + "/" + prefix + "-XXXXXX";
  // mkdtemp writes the name it chose over the six X's in path itself.
  check_system_call(::mkdtemp(path.data()) != nullptr, "mkdtemp");
  return path;
}

std::string without_trailing_blanks(const std::string& row) {
  // For a row all blank, find_last_not_of gives npos, and npos + 1 wraps to 0: the result is
  // empty.
  return row.substr(0, row.find_last_not_of(' ') + 1);
}

void wait_for_server_end(pid_t server) {
  const auto give_up = std::chrono::steady_clock::now() + step_deadline;
  // Tested by signal rather than waitpid, which works only for children. A pid of 0 or less is
  // passed over, as kill would take it for a group or for many processes.
  while (server > 0 && process_exists(server)) {
    if (std::chrono::steady_clock::now() > give_up) {
      ::kill(server, SIGKILL);
      break;
    }
    ::poll(nullptr, 0, 10);
  }
}

PaneSession::PaneSession(int rows, int columns, const std::string& folder_prefix)
    : rows_(rows), columns_(columns), folder_(make_folder(folder_prefix)) {}

bool PaneSession::wait_until(const std::function<bool()>& condition) {
  const auto give_up = std::chrono::steady_clock::now() + step_deadline;
  for (;;) {
    take_picture();
    // Tested before the clock, so the condition is tried at least once, and once more on a picture
    // taken after the last pause.
    if (condition()) {
      return true;
    }
    if (std::chrono::steady_clock::now() > give_up) {
      return false;
    }
    ::poll(nullptr, 0, 5);
  }
}

void PaneSession::wait_for_window_size() {
  // The condition reads the terminal, not the picture; rows_ and columns_ must already hold the
  // new size.
  const bool resized = wait_until([&] {
    const int fd = open_window_terminal(window_terminal_);
    winsize size{};
    const bool got = fd >= 0 && ::ioctl(fd, TIOCGWINSZ, &size) == 0;
    if (fd >= 0) {
      ::close(fd);
    }
    return got && size.ws_row == rows_ && size.ws_col == columns_;
  });
  if (!resized) {
    throw std::runtime_error("the multiplexer did not resize the window's terminal");
  }
}

pid_t PaneSession::foreground_group() const {
  const std::string stat = process_file(shell_, "stat");
  // The name may itself hold spaces and parentheses, so the last ") " is the one that ends it.
  const std::size_t end_of_name = stat.rfind(") ");
  if (end_of_name == std::string::npos) {
    return -1;
  }
  // After the name: state, parent, group, session, terminal, the terminal's foreground group.
  std::istringstream fields(stat.substr(end_of_name + 2));
  std::string field;
  // With "S 10 42 42 34816 57" after the name, five reads pass over everything up to 34816, and
  // group becomes 57.
  for (int i = 0; i < 5; ++i) {
    fields >> field;
  }
  pid_t group = -1;
  fields >> group;
  return group;
}

bool PaneSession::canonical() const {
  const int fd = open_window_terminal(window_terminal_);
  if (fd < 0) {
    // A terminal that cannot be opened or asked counts as reading lines, so neither
    // program_is_editing nor shell_is_reading holds and a wait for them goes on.
    return true;
  }
  termios settings{};
  const bool canonical = ::tcgetattr(fd, &settings) != 0 || (settings.c_lflag & ICANON) != 0;
  ::close(fd);
  return canonical;
}

std::size_t PaneSession::unread_keys() const {
  const int fd = open_window_terminal(window_terminal_);
  check_system_call(fd >= 0, "open");
  // While the terminal is in line mode, the kernel counts only the bytes of finished lines.
  int count = 0;
  const int result = ::ioctl(fd, FIONREAD, &count);
  ::close(fd);
  check_system_call(result == 0, "FIONREAD");
  return static_cast<std::size_t>(count);
}

std::string PaneSession::processes() const {
  return describe_processes(processes_of(folder_, shell_));
}

void PaneSession::end_what_is_left_and_remove_folder() {
  // A server that never started a shell is found by its mark alone.
  end_what_is_left(folder_, shell_);
  // Last, since processes still running could go on using the folder.
  std::filesystem::remove_all(folder_);
}

std::string PaneSession::text() const {
  std::string shown;
  for (const std::string& row : screen_rows_) {
    shown += row + "\n";
  }
  return shown;
}

}  // namespace screen

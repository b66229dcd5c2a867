// bash in a tmux pane, driven and pictured through tmux's own commands.

#include "tmux_session.hpp"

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
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "child_process.hpp"
#include "screen_session.hpp"

namespace screen {
namespace {

constexpr const char* session_name = "property";

std::string without_trailing_blanks(const std::string& row) {
  return row.substr(0, row.find_last_not_of(' ') + 1);
}

// The milliseconds left until give_up, for poll: none once it has passed.
int milliseconds_left(std::chrono::steady_clock::time_point give_up) {
  const auto left =
      std::chrono::ceil<std::chrono::milliseconds>(give_up - std::chrono::steady_clock::now());
  return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
}

// The exit status of pid, which is killed if it has not ended by give_up: a tmux that its
// server keeps waiting must not hold the test.
int wait_for_exit_by(pid_t pid, std::chrono::steady_clock::time_point give_up) {
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > give_up) {
      ::kill(pid, SIGKILL);
      return wait_for_exit(pid);
    }
    ::poll(nullptr, 0, 10);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Runs program with arguments and environment; returns what it writes to standard output
// and its exit status.
std::pair<std::string, int> run_program(const std::vector<std::string>& arguments,
                                        std::vector<std::string> environment) {
  int pipe_ends[2];
  check_system_call(::pipe2(pipe_ends, O_CLOEXEC) == 0, "pipe2");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  std::vector<std::string> argument_texts = arguments;
  std::vector<char*> argv = pointers_to(argument_texts);
  std::vector<char*> envp = pointers_to(environment);
  pid_t child = -1;
  const int spawned = ::posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_ends[1]);
  if (spawned != 0) {
    ::close(pipe_ends[0]);
    errno = spawned;
    check_system_call(false, "posix_spawnp");
  }
  const auto give_up = std::chrono::steady_clock::now() + step_deadline;
  std::string output;
  char buffer[65536];
  for (;;) {
    pollfd ready{pipe_ends[0], POLLIN, 0};
    const int count_ready = ::poll(&ready, 1, milliseconds_left(give_up));
    if (count_ready == 0) {
      ::close(pipe_ends[0]);
      ::kill(child, SIGKILL);
      wait_for_exit(child);
      throw std::runtime_error(arguments.front() + " " + arguments.back() +
                               " wrote no end of its output within the step's bound");
    }
    const ssize_t count = count_ready > 0 ? ::read(pipe_ends[0], buffer, sizeof buffer) : -1;
    if (count > 0) {
      output.append(buffer, static_cast<std::size_t>(count));
    } else if (count == 0 || errno != EINTR) {
      break;
    }
  }
  ::close(pipe_ends[0]);
  return {output, wait_for_exit_by(child, give_up)};
}

std::string make_folder() {
  const char* const base = std::getenv("TMPDIR");
  std::string path = std::string(base != nullptr ? base : "/tmp") + "/tvchan-tmux-XXXXXX";
  check_system_call(::mkdtemp(path.data()) != nullptr, "mkdtemp");
  return path;
}

bool process_exists(pid_t pid) {
  return ::kill(pid, 0) == 0 || errno != ESRCH;
}

}  // namespace

bool tmux_available() {
  try {
    return run_program({"tmux", "-V"}, {"PATH=/usr/bin:/bin"}).second == 0;
  } catch (const std::runtime_error&) {
    return false;
  }
}

TmuxSession::TmuxSession(const std::vector<std::string>& environment, int rows, int columns)
    : rows_(rows), columns_(columns), folder_(make_folder()), socket_(folder_ + "/socket") {
  // A server, a folder or a client made before a step fails must not outlive the session.
  try {
    // No status line, so that the window is the pane; a history long enough for any line.
    // (window-size set here would crash tmux 3.3a; resize-window makes it manual anyway.)
    const std::string configuration = folder_ + "/tmux.conf";
    std::ofstream(configuration) << "set -g status off\n"
                                    "set -g history-limit 100000\n"
                                    "set -g bell-action none\n"
                                    "set -g remain-on-exit off\n";
    environment_ = shell_environment(environment, folder_);
    tmux({"-f", configuration, "new-session", "-d", "-s", session_name, "-x",
          std::to_string(columns_), "-y", std::to_string(rows_), "-c", folder_, "/bin/bash",
          "--noprofile", "--norc", "-i"});
    std::istringstream identities(
        tmux({"display-message", "-p", "-t", session_name, "#{pid} #{pane_pid} #{pane_tty}"}));
    identities >> server_ >> shell_ >> pane_terminal_;
    check_system_call(server_ > 0 && shell_ > 0 && !pane_terminal_.empty(), "tmux display-message");

    int to_client[2];
    int from_client[2];
    check_system_call(::pipe2(to_client, O_CLOEXEC) == 0 && ::pipe2(from_client, O_CLOEXEC) == 0,
                      "pipe2");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to_client[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, from_client[1], STDOUT_FILENO);
    std::vector<std::string> arguments = {"tmux",           "-u", "-S",        socket_, "-C",
                                          "attach-session", "-t", session_name};
    std::vector<char*> argv = pointers_to(arguments);
    std::vector<std::string> client_environment = environment_;
    std::vector<char*> envp = pointers_to(client_environment);
    const int spawned =
        ::posix_spawnp(&control_client_, "tmux", &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(to_client[0]);
    ::close(from_client[1]);
    control_input_ = to_client[1];
    control_output_ = from_client[0];
    check_system_call(spawned == 0, "posix_spawnp");
    // Read only when poll says there is something, and never blocked even so.
    check_system_call(::fcntl(control_output_, F_SETFL, O_NONBLOCK) == 0, "fcntl");
    // The attachment's own reply comes first; the pane's output is not wanted.
    while (!next_control_line().starts_with("%end")) {
    }
    control("refresh-client -f no-output");
  } catch (...) {
    end();
    throw;
  }
}

TmuxSession::~TmuxSession() {
  end();
}

void TmuxSession::end() {
  // Without its input, the control client detaches and ends.
  if (control_input_ >= 0) {
    ::close(control_input_);
  }
  if (control_client_ > 0) {
    wait_for_exit_by(control_client_, std::chrono::steady_clock::now() + step_deadline);
  }
  if (control_output_ >= 0) {
    ::close(control_output_);
  }
  // The server hangs up the pane's terminal as it goes, which ends bash and its jobs.
  try {
    tmux({"kill-server"});
  } catch (const std::runtime_error&) {
  }
  const auto give_up = std::chrono::steady_clock::now() + step_deadline;
  while (server_ > 0 && process_exists(server_)) {
    if (std::chrono::steady_clock::now() > give_up) {
      ::kill(server_, SIGKILL);
      break;
    }
    ::poll(nullptr, 0, 10);
  }
  if (shell_ > 0) {
    end_what_is_left(folder_, shell_);
  }
  std::filesystem::remove_all(folder_);
}

std::string TmuxSession::tmux(const std::vector<std::string>& arguments) const {
  std::vector<std::string> command = {"tmux", "-u", "-S", socket_};
  command.insert(command.end(), arguments.begin(), arguments.end());
  auto [output, status] = run_program(command, environment_);
  if (status != 0) {
    throw std::runtime_error("tmux " + arguments.front() + " failed with status " +
                             std::to_string(status));
  }
  return output;
}

std::string TmuxSession::next_control_line() {
  const auto give_up = std::chrono::steady_clock::now() + step_deadline;
  for (;;) {
    if (const std::size_t end = control_read_.find('\n'); end != std::string::npos) {
      std::string line = control_read_.substr(0, end);
      control_read_.erase(0, end + 1);
      return line;
    }
    // A read only once poll has seen something: a client that answers nothing fails the
    // step at its bound, where a read would wait for ever.
    pollfd ready{control_output_, POLLIN, 0};
    const int count_ready = ::poll(&ready, 1, milliseconds_left(give_up));
    if (count_ready == 0) {
      throw std::runtime_error("tmux's control client did not answer within the step's bound");
    }
    if (count_ready < 0) {
      check_system_call(errno == EINTR, "poll");
      continue;
    }
    char buffer[65536];
    const ssize_t count = ::read(control_output_, buffer, sizeof buffer);
    if (count == 0) {
      throw std::runtime_error("tmux's control client ended");
    }
    if (count > 0) {
      control_read_.append(buffer, static_cast<std::size_t>(count));
    } else {
      check_system_call(errno == EAGAIN || errno == EINTR, "read");
    }
  }
}

std::vector<std::string> TmuxSession::control(const std::string& command) {
  write_fully(control_input_, command + "\n");
  // Lines outside a %begin and its %end are notifications.
  while (!next_control_line().starts_with("%begin ")) {
  }
  std::vector<std::string> output;
  for (std::string line = next_control_line();; line = next_control_line()) {
    if (line.starts_with("%end ")) {
      return output;
    }
    if (line.starts_with("%error ")) {
      throw std::runtime_error("tmux " + command + ": " +
                               (output.empty() ? std::string() : output.front()));
    }
    output.push_back(line);
  }
}

void TmuxSession::send(std::string_view keys) {
  if (keys.empty()) {
    return;
  }
  // Literal keys, quoted, where a quote and a line feed cannot be: tmux writes each
  // character to the pane as it is.
  if (keys.find_first_of("'\n") != std::string_view::npos) {
    throw std::invalid_argument("keys with a quote or a line feed");
  }
  control("send-keys -t " + std::string(session_name) + " -l -- '" + std::string(keys) + "'");
  bytes_sent_ += keys.size();
}

bool TmuxSession::wait_until(const std::function<bool()>& condition) {
  const auto give_up = std::chrono::steady_clock::now() + step_deadline;
  for (;;) {
    take_picture();
    if (condition()) {
      return true;
    }
    if (std::chrono::steady_clock::now() > give_up) {
      return false;
    }
    ::poll(nullptr, 0, 5);
  }
}

void TmuxSession::resize(int rows, int columns) {
  rows_ = rows;
  columns_ = columns;
  control("resize-window -t " + std::string(session_name) + " -x " + std::to_string(columns_) +
          " -y " + std::to_string(rows_));
  // tmux resizes the pane's terminal a moment after the window, in a later turn of its
  // loop; the program sees the new size, and its signal, only then.
  const bool resized = wait_until([&] {
    const int fd = ::open(pane_terminal_.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    winsize size{};
    const bool got = fd >= 0 && ::ioctl(fd, TIOCGWINSZ, &size) == 0;
    if (fd >= 0) {
      ::close(fd);
    }
    return got && size.ws_row == rows_ && size.ws_col == columns_;
  });
  if (!resized) {
    throw std::runtime_error("tmux did not resize the pane's terminal");
  }
}

void TmuxSession::clear_history() {
  control("clear-history -t " + std::string(session_name));
}

int TmuxSession::history_size() {
  return std::stoi(
      control("display-message -p -t " + std::string(session_name) + " '#{history_size}'").at(0));
}

void TmuxSession::take_picture() {
  const std::string pane = std::string(" -t ") + session_name;
  lines_ = control("capture-pane -p -J -S -" + pane);
  std::istringstream(control("display-message -p" + pane + " '#{cursor_x} #{cursor_y}'").at(0)) >>
      cursor_column_ >> cursor_row_;
  screen_rows_ = control("capture-pane -p" + pane);
  for (std::vector<std::string>* rows : {&lines_, &screen_rows_}) {
    for (std::string& row : *rows) {
      row = without_trailing_blanks(row);
    }
  }
}

pid_t TmuxSession::foreground_group() const {
  std::ifstream file("/proc/" + std::to_string(shell_) + "/stat");
  const std::string stat{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  const std::size_t end_of_name = stat.rfind(") ");
  if (end_of_name == std::string::npos) {
    return -1;
  }
  // After the name: state, parent, group, session, terminal, the terminal's foreground group.
  std::istringstream fields(stat.substr(end_of_name + 2));
  std::string field;
  for (int i = 0; i < 5; ++i) {
    fields >> field;
  }
  pid_t group = -1;
  fields >> group;
  return group;
}

bool TmuxSession::canonical() const {
  const int fd = ::open(pane_terminal_.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    return true;
  }
  termios settings{};
  const bool canonical = ::tcgetattr(fd, &settings) != 0 || (settings.c_lflag & ICANON) != 0;
  ::close(fd);
  return canonical;
}

std::size_t TmuxSession::unread_keys() const {
  const int fd = ::open(pane_terminal_.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  check_system_call(fd >= 0, "open");
  int count = 0;
  const int result = ::ioctl(fd, FIONREAD, &count);
  ::close(fd);
  check_system_call(result == 0, "FIONREAD");
  return static_cast<std::size_t>(count);
}

std::string TmuxSession::processes() const {
  return describe_processes(processes_of(folder_, shell_));
}

std::string TmuxSession::text() const {
  std::string shown;
  for (const std::string& row : screen_rows_) {
    shown += row + "\n";
  }
  return shown;
}

}  // namespace screen

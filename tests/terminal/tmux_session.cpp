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

// Runs a shell under a private tmux server and reads back what its pane shows. Setup and teardown
// start one tmux process per command through run_program; once the control client is attached,
// commands go down a pipe and replies are read back line by line. Keys, resizes and pictures all
// take that second path, and wait_until repeats pictures until a condition holds. Terminal modes,
// unread input and the foreground group come from the pane's terminal device and /proc, not from
// tmux. The accessors show the last picture, so they change only when a new one is taken.
constexpr const char* session_name = "property";

}  // namespace

bool tmux_available() {
  return program_runs({"tmux", "-V"});
}

TmuxSession::TmuxSession(const std::vector<std::string>& environment, int rows, int columns)
    : PaneSession(rows, columns, "tvchan-tmux"), socket_(folder_ + "/socket") {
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
    identities >> server_ >> shell_ >> window_terminal_;
    check_system_call(server_ > 0 && shell_ > 0 && !window_terminal_.empty(),
                      "tmux display-message");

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
    // The attachment's own reply comes first.
    while (!next_control_line().starts_with("%end")) {
    }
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
  wait_for_server_end(server_);
  end_what_is_left_and_remove_folder();
}

std::string TmuxSession::tmux(const std::vector<std::string>& arguments) const {
  std::vector<std::string> command = {"tmux", "-u", "-S", socket_};
  command.insert(command.end(), arguments.begin(), arguments.end());
  auto [output, status] = run_program(command, environment_);
  if (status != 0) {
    // Needs at least one argument. The message names the first, so a failure of the constructor's
    // first call reads "tmux -f failed".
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

namespace {

// The bytes of a %output notification's data, where a control character or a backslash is
// written as three octal digits after a backslash, as the pane's processes wrote them.
std::size_t output_bytes(std::string_view line) {
  // "%output %PANE DATA"
  const std::size_t pane_end = line.find(' ', std::string_view("%output ").size());
  const std::string_view data =
      pane_end == std::string_view::npos ? std::string_view() : line.substr(pane_end + 1);
  std::string bytes;
  for (std::size_t i = 0; i < data.size(); ++i) {
    if (data[i] == '\\' && i + 3 < data.size()) {
      bytes += static_cast<char>(std::stoi(std::string(data.substr(i + 1, 3)), nullptr, 8));
      i += 3;
    } else {
      bytes += data[i];
    }
  }
  return bytes_as_written(bytes);
}

}  // namespace

void TmuxSession::read_to_reply() {
  // Lines outside a %begin and its %end are notifications.
  for (std::string line = next_control_line(); !line.starts_with("%begin ");
       line = next_control_line()) {
    if (line.starts_with("%output ")) {
      output_drawn_ += output_bytes(line);
    }
  }
}

std::vector<std::string> TmuxSession::control(const std::string& command) {
  write_fully(control_input_, command + "\n");
  read_to_reply();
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
  // With -l a word like Enter is typed as five letters instead of pressed as a key, and -- lets
  // keys begin with a dash.
  control("send-keys -t " + std::string(session_name) + " -l -- '" + std::string(keys) + "'");
  // Counts bytes, not characters, and only once tmux has accepted the command.
  bytes_sent_ += keys.size();
}

void TmuxSession::resize(int rows, int columns) {
  rows_ = rows;
  columns_ = columns;
  control("resize-window -t " + std::string(session_name) + " -x " + std::to_string(columns_) +
          " -y " + std::to_string(rows_));
  wait_for_window_size();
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
  // -S - starts at the oldest line in the history, and -J joins wrapped rows but keeps trailing
  // spaces, hence the trimming below.
  lines_ = control("capture-pane -p -J -S -" + pane);
  // The column comes first: "3 5" is column 3, row 5, both counted from 0.
  std::istringstream(control("display-message -p" + pane + " '#{cursor_x} #{cursor_y}'").at(0)) >>
      cursor_column_ >> cursor_row_;
  screen_rows_ = control("capture-pane -p" + pane);
  for (std::vector<std::string>* rows : {&lines_, &screen_rows_}) {
    for (std::string& row : *rows) {
      row = without_trailing_blanks(row);
    }
  }
}

std::vector<std::string> TmuxSession::rows_with_history() {
  std::vector<std::string> rows = control("capture-pane -p -S - -t " + std::string(session_name));
  for (std::string& row : rows) {
    row = without_trailing_blanks(row);
  }
  return rows;
}

}  // namespace screen

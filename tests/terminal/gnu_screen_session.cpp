// bash in a window of GNU screen, driven through screen's own commands (-X) and pictured
// with its hardcopy, which writes the scrollback and the screen to a file.

#include "gnu_screen_session.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string_view>

#include "child_process.hpp"
#include "screen_session.hpp"

namespace screen {
namespace {

constexpr const char* session_name = "property";
// A query's answer takes milliseconds, seconds on a loaded machine.
constexpr auto query_bound = std::chrono::seconds(3);

// The display: as wide and as high as any window, with room for the reply to a query, which
// GNU screen cuts at the display's width.
constexpr unsigned short display_rows = 60;
constexpr unsigned short display_columns = 250;

// GNU screen 4.9's hardcopy writes the low byte of each cell's character and 0xFF for the
// second cell of a wide one, so the characters a session can show beyond ASCII are told by
// that byte: 中 and 😀, typed, and the μ of the program's reports. A wide character that a
// narrowing rewrapped at a row's end has its second cell at the next row's start (or, its
// first cell gone with the oldest row of the scrollback, alone at the first row).
std::vector<std::string> decoded_from_low_bytes(const std::vector<std::string>& rows) {
  constexpr char second_cell = '\xFF';
  const auto starts_with_second_cell = [&](std::size_t r) {
    return r < rows.size() && !rows[r].empty() && rows[r][0] == second_cell;
  };
  std::vector<std::string> texts;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    std::string row = rows[r].substr(starts_with_second_cell(r) ? 1 : 0);
    if (starts_with_second_cell(r + 1)) {
      row += second_cell;
    }
    std::string text;
    for (std::size_t i = 0; i < row.size(); ++i) {
      const auto byte = static_cast<unsigned char>(row[i]);
      if (i + 1 < row.size() && row[i + 1] == second_cell) {
        text += byte == 0x2D ? "\u4E2D" : byte == 0x00 ? "\U0001F600" : "\uFFFD";
        ++i;
      } else if (byte >= 0x80) {
        text += byte == 0xBC ? "\u03BC" : "\uFFFD";
      } else {
        text += static_cast<char>(byte);
      }
    }
    texts.push_back(without_trailing_blanks(text));
  }
  return texts;
}

// GNU screen 5's hardcopy writes each character in UTF-8, once for the two cells of a wide
// one, at its first cell, so that a wide character rewrapped at a row's end is whole on that
// row, as GNU screen 4's are read. But it writes a character beyond the Basic Multilingual
// Plane as U+FF1F, the replacement it has for a wide one, though the window shows the
// character itself: of those a session shows, that is 😀 alone.
std::vector<std::string> decoded_from_utf8(const std::vector<std::string>& rows) {
  constexpr std::string_view wide_replacement = "\uFF1F";
  constexpr std::string_view grinning_face = "\U0001F600";
  std::vector<std::string> texts;
  for (std::string row : rows) {
    for (std::size_t at = row.find(wide_replacement); at != std::string::npos;
         at = row.find(wide_replacement, at + grinning_face.size())) {
      row.replace(at, wide_replacement.size(), grinning_face);
    }
    texts.push_back(without_trailing_blanks(row));
  }
  return texts;
}

// The major version of the GNU screen here, 0 where it cannot be run. screen -v exits with
// status 1.
int gnu_screen_version() {
  static const int version = [] {
    constexpr std::string_view name = "Screen version ";
    try {
      const std::string said = run_program({"screen", "-v"}, {"PATH=/usr/bin:/bin"}).first;
      int major = 0;
      if (said.starts_with(name)) {
        std::from_chars(said.data() + name.size(), said.data() + said.size(), major);
      }
      return major;
    } catch (const std::runtime_error&) {
      return 0;
    }
  }();
  return version;
}

// Bytes as GNU screen's reading of a command turns them back into the bytes: an octal
// escape for each that could be taken for a variable ($), a control character (^), a quote
// or an escape, or is no ASCII.
std::string escaped_for_stuff(std::string_view keys) {
  std::string text;
  for (const char key : keys) {
    const auto byte = static_cast<unsigned char>(key);
    if (std::isalnum(byte) != 0 || key == '.' || key == '[' || key == '~' || key == ' ') {
      text += key;
    } else {
      std::array<char, 8> code{};
      std::snprintf(code.data(), code.size(), "\\%03o", byte);
      text += code.data();
    }
  }
  return text;
}

}  // namespace

bool gnu_screen_available() {
  // The versions whose hardcopy the session reads.
  const int version = gnu_screen_version();
  return version == 4 || version == 5;
}

GnuScreenSession::GnuScreenSession(const std::vector<std::string>& environment, int rows,
                                   int columns)
    : PaneSession(rows, columns, "tvchan-screen"), hardcopy_(folder_ + "/hardcopy") {
  // A server, a display or a folder made before a step fails must not outlive the session.
  try {
    const std::string sockets = folder_ + "/sockets";
    check_system_call(::mkdir(sockets.c_str(), 0700) == 0, "mkdir");
    environment_ = shell_environment(environment, folder_);
    environment_.push_back("SCREENDIR=" + sockets);
    start_server();
    attach_display();
    resize(rows, columns);
  } catch (...) {
    end();
    throw;
  }
}

GnuScreenSession::~GnuScreenSession() {
  end();
}

void GnuScreenSession::start_server() {
  // No status line or messages to wait on, and a scrollback long enough for any line.
  const std::string configuration = folder_ + "/screenrc";
  std::ofstream(configuration) << "startup_message off\n"
                                  "defscrollback 100000\n"
                                  "msgwait 0\n"
                                  "msgminwait 0\n"
                                  "vbell off\n"
                                  "defutf8 on\n"
                                  "defflow off\n"
                                  "term screen\n"
                                  "chdir "
                               << folder_ << "\n";
  environment_.push_back("SCREENRC=" + configuration);
  std::vector<std::string> arguments = {"screen",      "-c",     configuration, "-D",
                                        "-m",          "-S",     session_name,  "/bin/bash",
                                        "--noprofile", "--norc", "-i"};
  std::vector<char*> argv = pointers_to(arguments);
  std::vector<std::string> server_environment = environment_;
  std::vector<char*> envp = pointers_to(server_environment);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_RDWR, 0);
  }
  // With -D -m the server is the process started, not one it forks.
  const int spawned =
      ::posix_spawnp(&server_, "screen", &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  check_system_call(spawned == 0, "posix_spawnp");
  const auto give_up = std::chrono::steady_clock::now() + step_deadline;
  const std::string children =
      "/proc/" + std::to_string(server_) + "/task/" + std::to_string(server_) + "/children";
  while (shell_ <= 0) {
    if (std::chrono::steady_clock::now() > give_up) {
      throw std::runtime_error("GNU screen started no shell");
    }
    std::ifstream(children) >> shell_;
    ::poll(nullptr, 0, shell_ > 0 ? 0 : 5);
  }
  std::error_code error;
  while (window_terminal_.empty() || !window_terminal_.starts_with("/dev/pts/")) {
    if (std::chrono::steady_clock::now() > give_up) {
      throw std::runtime_error("GNU screen's shell has no terminal");
    }
    window_terminal_ =
        std::filesystem::read_symlink("/proc/" + std::to_string(shell_) + "/fd/0", error);
    ::poll(nullptr, 0, window_terminal_.starts_with("/dev/pts/") ? 0 : 5);
  }
}

void GnuScreenSession::attach_display() {
  // Non-blocking: the reader reads only when poll says there is something, and is never
  // held even so.
  display_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  check_system_call(display_ >= 0, "posix_openpt");
  check_system_call(::grantpt(display_) == 0 && ::unlockpt(display_) == 0, "unlockpt");
  const winsize size{display_rows, display_columns, 0, 0};
  check_system_call(::ioctl(display_, TIOCSWINSZ, &size) == 0, "TIOCSWINSZ");
  const std::string far_side = ::ptsname(display_);
  std::vector<std::string> arguments = {"/usr/bin/screen", "-x", session_name};
  std::vector<char*> argv = pointers_to(arguments);
  std::vector<std::string> client_environment = environment_;
  client_environment.push_back("TERM=xterm");
  std::vector<char*> envp = pointers_to(client_environment);
  display_client_ = ::fork();
  check_system_call(display_client_ >= 0, "fork");
  if (display_client_ == 0) {
    ::setsid();
    const int fd = ::open(far_side.c_str(), O_RDWR);
    if (fd < 0 || ::ioctl(fd, TIOCSCTTY, 0) != 0) {
      ::_exit(127);
    }
    ::dup2(fd, STDIN_FILENO);
    ::dup2(fd, STDOUT_FILENO);
    ::dup2(fd, STDERR_FILENO);
    ::close(fd);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  display_reader_ = std::thread([this] {
    std::array<char, 65536> drawn{};
    while (!display_closing_) {
      pollfd ready{display_, POLLIN, 0};
      if (::poll(&ready, 1, 100) <= 0) {
        continue;
      }
      const ssize_t count = ::read(display_, drawn.data(), drawn.size());
      if (count == 0 || (count < 0 && errno != EAGAIN && errno != EINTR)) {
        return;
      }
    }
  });
  const auto give_up = std::chrono::steady_clock::now() + step_deadline;
  while (command({"-ls"}).find("(Attached)") == std::string::npos) {
    if (std::chrono::steady_clock::now() > give_up) {
      throw std::runtime_error("GNU screen's display did not attach");
    }
    ::poll(nullptr, 0, 5);
  }
}

void GnuScreenSession::end() {
  if (server_ > 0) {
    try {
      command({"-X", "quit"});
    } catch (const std::runtime_error&) {
    }
  }
  // The server hangs up the window's terminal as it goes, which ends bash and its jobs, and
  // its display then ends too.
  for (const pid_t child : {server_, display_client_}) {
    if (child > 0) {
      wait_for_exit_by(child, std::chrono::steady_clock::now() + step_deadline);
    }
  }
  display_closing_ = true;
  if (display_reader_.joinable()) {
    display_reader_.join();
  }
  if (display_ >= 0) {
    ::close(display_);
  }
  end_what_is_left_and_remove_folder();
}

std::string GnuScreenSession::command(const std::vector<std::string>& arguments) const {
  std::vector<std::string> line = {"screen", "-S", session_name};
  line.insert(line.end(), arguments.begin(), arguments.end());
  return run_program(line, environment_).first;
}

std::string GnuScreenSession::query(const std::string& name) const {
  // GNU screen 5 now and then leaves a query unanswered, its client waiting: one that has
  // no answer within a few seconds is asked again, until the step's bound.
  const auto give_up = std::chrono::steady_clock::now() + step_deadline;
  for (;;) {
    const auto attempt_ends = std::min(give_up, std::chrono::steady_clock::now() + query_bound);
    try {
      return run_program({"screen", "-S", session_name, "-Q", name}, environment_, attempt_ends)
          .first;
    } catch (const std::runtime_error&) {
      if (attempt_ends == give_up) {
        throw;
      }
    }
  }
}

void GnuScreenSession::send(std::string_view keys) {
  if (keys.empty()) {
    return;
  }
  // A command longer than GNU screen's message takes is dropped whole: long keys go in
  // parts, one after another, as a terminal may pass them on.
  constexpr std::size_t part = 128;
  for (std::size_t start = 0; start < keys.size(); start += part) {
    command({"-X", "stuff", escaped_for_stuff(keys.substr(start, part))});
  }
  bytes_sent_ += keys.size();
}

void GnuScreenSession::resize(int rows, int columns) {
  rows_ = rows;
  columns_ = columns;
  // -w: the window only; the display keeps its size.
  command({"-X", "width", "-w", std::to_string(columns_), std::to_string(rows_)});
  wait_for_window_size();
}

void GnuScreenSession::take_picture() {
  const auto give_up = std::chrono::steady_clock::now() + step_deadline;
  // A hardcopy read with fewer rows than the window is taken again: GNU screen 5 (Debian
  // unstable), under load, once had written less than the window by the time it answered.
  while (!take_hardcopy(give_up)) {
    if (std::chrono::steady_clock::now() > give_up) {
      throw std::runtime_error("GNU screen's hardcopy has fewer rows than its window");
    }
  }
}

bool GnuScreenSession::take_hardcopy(std::chrono::steady_clock::time_point give_up) {
  std::filesystem::remove(hardcopy_);
  command({"-X", "hardcopy", "-h", hardcopy_});
  // The server takes commands one after another: once it answers this query, the hardcopy
  // before it is written. "(column,row)/(columns,rows)...", counted from 1.
  std::istringstream info(query("info"));
  char mark = 0;
  int column = 0;
  int row = 0;
  int window_columns = 0;
  int window_rows = 0;
  info >> mark >> column >> mark >> row >> mark >> mark >> mark >> window_columns >> mark >>
      window_rows;
  cursor_column_ = column - 1;
  cursor_row_ = row - 1;
  while (!std::filesystem::exists(hardcopy_)) {
    if (std::chrono::steady_clock::now() > give_up) {
      throw std::runtime_error("GNU screen wrote no hardcopy");
    }
    ::poll(nullptr, 0, 5);
  }
  std::ifstream file(hardcopy_, std::ios::binary);
  std::vector<std::string> rows;
  for (std::string line; std::getline(file, line);) {
    rows.push_back(line);
  }
  rows_with_history_ =
      gnu_screen_version() >= 5 ? decoded_from_utf8(rows) : decoded_from_low_bytes(rows);
  // The window's rows as they were at the hardcopy: a resize asked for may not be made yet.
  if (window_rows <= 0 || static_cast<int>(rows_with_history_.size()) < window_rows) {
    return false;
  }
  screen_rows_.assign(rows_with_history_.end() - window_rows, rows_with_history_.end());
  return true;
}

}  // namespace screen

// What the sessions in a terminal multiplexer share, tmux's pane and GNU screen's window:
// a server of the test's own (its socket in a folder of its own, so that no other server is
// touched) with bash in a window, driven and pictured through the multiplexer's commands,
// and the window's terminal, whose modes and foreground group say who reads the keys.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace screen {

// The milliseconds left until give_up, for poll: none once it has passed.
int milliseconds_left(std::chrono::steady_clock::time_point give_up);

// The exit status of pid, a child of the test, which is killed if it has not ended by
// give_up: a multiplexer's program that its server keeps waiting must not hold the test.
int wait_for_exit_by(pid_t pid, std::chrono::steady_clock::time_point give_up);

// Runs a program with arguments and environment; returns what it writes to standard output
// and its exit status. Throws if it has not written all by give_up (the step's bound), and
// kills it.
std::pair<std::string, int> run_program(const std::vector<std::string>& arguments,
                                        std::vector<std::string> environment,
                                        std::chrono::steady_clock::time_point give_up);
std::pair<std::string, int> run_program(const std::vector<std::string>& arguments,
                                        std::vector<std::string> environment);

// Whether the program that arguments start can be run here, and succeeds.
bool program_runs(const std::vector<std::string>& arguments);

// A new folder of the test's own, its name starting with prefix.
std::string make_folder(const std::string& prefix);

std::string without_trailing_blanks(const std::string& row);

// Waits, with a bound, for the server to end after it was asked to, and kills it if not.
void wait_for_server_end(pid_t server);

class PaneSession {
 public:
  // The session's folder is a new one, its name starting with folder_prefix.
  PaneSession(int rows, int columns, const std::string& folder_prefix);
  PaneSession(const PaneSession&) = delete;
  PaneSession& operator=(const PaneSession&) = delete;
  virtual ~PaneSession() = default;

  // Takes a new picture of the window.
  virtual void take_picture() = 0;

  // Takes a new picture of the window until condition holds on it. False if it does not hold
  // within the deadline.
  bool wait_until(const std::function<bool()>& condition);

  // The rows on the screen in the picture taken last, each without its trailing blanks, and
  // the cursor.
  const std::vector<std::string>& screen_rows() const { return screen_rows_; }
  int cursor_row() const { return cursor_row_; }
  int cursor_column() const { return cursor_column_; }

  int rows() const { return rows_; }
  int columns() const { return columns_; }

  // The shell in the window, and the process group in the foreground of its terminal.
  pid_t shell() const { return shell_; }
  pid_t foreground_group() const;

  // The window's terminal reads whole lines (bash and the program read keys one by one).
  bool canonical() const;

  // The program (not bash) has the terminal and reads keys one by one.
  bool program_is_editing() const { return foreground_group() != shell_ && !canonical(); }

  // bash has the terminal back and reads a command line.
  bool shell_is_reading() const { return foreground_group() == shell_ && !canonical(); }

  // The bytes typed so far, and those the process reading the window has not read yet.
  std::size_t bytes_sent() const { return bytes_sent_; }
  std::size_t unread_keys() const;

  // The screen's rows, one a line.
  std::string text() const;

  // What each process of the session is doing (describe_processes), the server's own
  // included.
  std::string processes() const;

 protected:
  // Once the server is asked to end: gives what the session started the bound of a hang-up
  // to end, reports a process still there as a failure and kills it (end_what_is_left), and
  // removes the folder.
  void end_what_is_left_and_remove_folder();

  // The multiplexer resizes the window's terminal a moment after its command, in a later
  // turn of its loop; the program sees the new size, and its signal, only then.
  void wait_for_window_size();

  int rows_;
  int columns_;
  // The server's socket, its configuration and the shell's home, each session's own; in the
  // environment of every process the session starts, as its mark (session_mark).
  std::string folder_;
  pid_t shell_ = -1;
  std::string window_terminal_;
  std::size_t bytes_sent_ = 0;
  std::vector<std::string> screen_rows_;
  int cursor_row_ = 0;
  int cursor_column_ = 0;
};

}  // namespace screen

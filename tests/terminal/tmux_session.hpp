// A second terminal emulator for the screen tests: bash in a tmux pane, on a tmux server of
// the test's own (its socket in a folder of its own, so no other tmux server is touched).
// tmux rewraps what it shows when the window's width changes, where libvterm cuts rows;
// terminals differ most there, and at the last column.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace screen {

// Whether a tmux program can be run here.
bool tmux_available();

class TmuxSession {
 public:
  TmuxSession(const std::vector<std::string>& environment, int rows, int columns);
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;
  ~TmuxSession();

  // Types keys into the pane, all in one write.
  void send(std::string_view keys);

  // Takes a new picture of the pane until condition holds on it. False if it does not hold
  // within the deadline.
  bool wait_until(const std::function<bool()>& condition);

  // Changes the window's size: tmux rewraps its lines and tells the pane's processes.
  void resize(int rows, int columns);

  // Forgets the lines scrolled off the top.
  void clear_history();

  // How many rows have scrolled off the top, and are kept (tmux's history).
  int history_size();

  // Takes a new picture of the pane.
  void take_picture();

  // The picture taken last: every line, those scrolled off the top first, with the rows a
  // line wraps over put together; and the rows on the screen, each without its trailing
  // blanks.
  const std::vector<std::string>& lines() const { return lines_; }
  const std::vector<std::string>& screen_rows() const { return screen_rows_; }
  int cursor_row() const { return cursor_row_; }
  int cursor_column() const { return cursor_column_; }

  int rows() const { return rows_; }
  int columns() const { return columns_; }

  // The shell in the pane, and the process group in the foreground of the pane's terminal.
  pid_t shell() const { return shell_; }
  pid_t foreground_group() const;

  // The pane's terminal reads whole lines (bash and the program read keys one by one).
  bool canonical() const;

  // The program (not bash) has the terminal and reads keys one by one.
  bool program_is_editing() const { return foreground_group() != shell_ && !canonical(); }

  // bash has the terminal back and reads a command line.
  bool shell_is_reading() const { return foreground_group() == shell_ && !canonical(); }

  // The bytes typed so far, and those the process reading the pane has not read yet.
  std::size_t bytes_sent() const { return bytes_sent_; }
  std::size_t unread_keys() const;

  // The screen's rows, one a line.
  std::string text() const;

  // What each process of the session is doing, the tmux server's own included.
  std::string processes() const;

 private:
  std::string tmux(const std::vector<std::string>& arguments) const;
  // Ends the control client and the server, and removes the folder.
  void end();
  // Runs a command through the control client: its output, a line a row.
  std::vector<std::string> control(const std::string& command);
  std::string next_control_line();

  int rows_;
  int columns_;
  std::string folder_;
  std::string socket_;
  std::vector<std::string> environment_;
  pid_t server_ = -1;
  pid_t shell_ = -1;
  // A client in control mode, which takes commands on a pipe: a picture without a process
  // started for it.
  pid_t control_client_ = -1;
  int control_input_ = -1;
  int control_output_ = -1;
  std::string control_read_;
  std::string pane_terminal_;
  std::size_t bytes_sent_ = 0;
  std::vector<std::string> lines_;
  std::vector<std::string> screen_rows_;
  int cursor_row_ = 0;
  int cursor_column_ = 0;
};

}  // namespace screen

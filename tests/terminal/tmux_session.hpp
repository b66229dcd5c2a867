// A second terminal emulator for the screen tests: bash in a tmux pane, on a tmux server of
// the test's own (its socket in a folder of its own, so no other tmux server is touched).
// tmux rewraps what it shows when the window's width changes, where libvterm cuts rows;
// terminals differ most there, and at the last column.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "pane_session.hpp"

namespace screen {

// Whether a tmux program can be run here.
bool tmux_available();

class TmuxSession final : public PaneSession {
 public:
  TmuxSession(const std::vector<std::string>& environment, int rows, int columns);
  ~TmuxSession() override;

  // Types keys into the pane, all in one write.
  void send(std::string_view keys);

  // Changes the window's size: tmux rewraps its lines and tells the pane's processes.
  void resize(int rows, int columns);

  // Forgets the lines scrolled off the top.
  void clear_history();

  // How many rows have scrolled off the top, and are kept (tmux's history).
  int history_size();

  void take_picture() override;

  // The picture taken last: every line, those scrolled off the top first, with the rows a
  // line wraps over put together.
  const std::vector<std::string>& lines() const { return lines_; }

  // The rows scrolled off the top, then those on the screen, each without its trailing
  // blanks, as tmux shows them now.
  std::vector<std::string> rows_with_history();

  // What the pane's processes wrote that tmux had read by the last command, counted as they
  // wrote it (bytes_as_written): tmux tells the control client of each read it draws, before
  // it answers a command that comes after.
  std::size_t output_drawn() const { return output_drawn_; }

 private:
  std::string tmux(const std::vector<std::string>& arguments) const;
  // Ends the control client and the server, each killed if it has not ended within the
  // step's bound, then whatever else the session left (PaneSession).
  void end();
  // Runs a command through the control client: its output, a line a row.
  std::vector<std::string> control(const std::string& command);
  std::string next_control_line();
  // Reads the notifications that come before a command's reply, and its %begin.
  void read_to_reply();

  std::string socket_;
  std::vector<std::string> environment_;
  pid_t server_ = -1;
  // A client in control mode, which takes commands on a pipe: a picture without a process
  // started for it.
  pid_t control_client_ = -1;
  int control_input_ = -1;
  int control_output_ = -1;
  std::string control_read_;
  std::vector<std::string> lines_;
  std::size_t output_drawn_ = 0;
};

}  // namespace screen

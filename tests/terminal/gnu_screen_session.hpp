// A third terminal emulator for the screen tests: bash in a window of GNU screen, on a
// server of the test's own. GNU screen rewraps its rows when the window's width changes, as
// tmux does, but keeps them as rows, and when the window gets lower it pushes the top rows
// into its scrollback: a way with a resize unlike libvterm's (which cuts) and tmux's.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "pane_session.hpp"

namespace screen {

// Whether GNU screen can be run here.
bool gnu_screen_available();

class GnuScreenSession final : public PaneSession {
 public:
  GnuScreenSession(const std::vector<std::string>& environment, int rows, int columns);
  ~GnuScreenSession() override;

  // Types keys into the window, all in one write.
  void send(std::string_view keys);

  // Changes the window's size: GNU screen rewraps its rows and tells the window's processes.
  void resize(int rows, int columns);

  void take_picture() override;

  // The picture taken last: the rows scrolled off the top (GNU screen's scrollback), then
  // those on the screen, each without its trailing blanks.
  const std::vector<std::string>& rows_with_history() const { return rows_with_history_; }
  int history_size() const {
    return static_cast<int>(rows_with_history_.size() - screen_rows_.size());
  }

 private:
  // Runs screen with arguments, on this session's server.
  std::string command(const std::vector<std::string>& arguments) const;
  // What screen -Q name answers.
  std::string query(const std::string& name) const;
  // Takes a hardcopy and reads it, with the cursor; false where it has fewer rows than the
  // window.
  bool take_hardcopy(std::chrono::steady_clock::time_point give_up);
  void start_server();
  void attach_display();
  // Ends the server, with the window's processes, and the display, each killed if it has not
  // ended within the step's bound, then whatever else the session left (PaneSession).
  void end();

  std::string hardcopy_;
  std::vector<std::string> environment_;
  pid_t server_ = -1;
  // GNU screen resizes a window only from an attached display: a client on a
  // pseudo-terminal of the test's own, wider and higher than any window, whose output is
  // read and dropped so that the server never waits on it.
  int display_ = -1;
  pid_t display_client_ = -1;
  std::thread display_reader_;
  std::atomic<bool> display_closing_ = false;
  std::vector<std::string> rows_with_history_;
};

}  // namespace screen

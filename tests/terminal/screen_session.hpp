// What the screen tests share: the program at a terminal as a person meets it, started by
// an interactive bash with job control on a pseudo-terminal, so that Ctrl-Z really stops it
// and fg really continues it, and the screen rendered by a terminal emulator (libvterm).
// Each case types keys, then checks the one thing a person relies on: the line on the
// screen when Enter is pressed is the line the program reads, so the report names the
// channel the screen shows.
//
// Nothing here sleeps: every step waits, with a bound, for the screen or the terminal's
// modes to show that the step before it has been taken.
#pragma once

#include <sys/types.h>
#include <vterm.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <initializer_list>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace screen {

inline constexpr const char* executable = TVCHAN_EXECUTABLE;

// Long enough for a loaded machine, short enough that a case that fails fails soon.
inline constexpr auto step_deadline = std::chrono::seconds(20);

inline constexpr std::string_view left = "\x1b[D";
inline constexpr std::string_view right = "\x1b[C";
inline constexpr std::string_view backspace = "\x7f";
inline constexpr std::string_view ctrl_a = "\x01";
inline constexpr std::string_view ctrl_d = "\x04";
inline constexpr std::string_view ctrl_k = "\x0b";
inline constexpr std::string_view ctrl_u = "\x15";
inline constexpr std::string_view ctrl_w = "\x17";
inline constexpr std::string_view ctrl_z = "\x1a";
inline constexpr std::string_view prompt = "Input channel (2 through 36) or 0 to exit";

inline const std::string ideographic_space = "\u3000";
inline const std::string e_acute = "\u00E9";
// Four bytes of UTF-8, two columns wide.
inline const std::string grinning_face = "\U0001F600";

inline const std::string invalid_report =
    "tvchan: thread 'main' failed: Please type a number: Invalid";

inline const std::vector<std::string> utf8_locale = {"LANG=C.UTF-8", "TERM=xterm"};
inline const std::vector<std::string> c_locale = {"LANG=C", "TERM=xterm"};

std::string join(std::initializer_list<std::string_view> parts);

// Long enough for a process that the end of its session hangs up to take the hang-up and
// end, on a loaded machine; a process still there after it is one the session left behind.
inline constexpr auto hang_up_deadline = std::chrono::seconds(10);

// environment with what the shell of a session needs: the built program first on PATH,
// home as HOME, the prompt "$ ", no history file and no inputrc, the sanitizers' options of
// the test run, and the session's mark (session_mark).
std::vector<std::string> shell_environment(const std::vector<std::string>& environment,
                                           const std::string& home);

// What the file name of /proc/pid holds, as far as it can be read: a process can end, and
// its files go, at any moment, and then it is empty or cut short.
std::string process_file(pid_t pid, const char* name);

// The bytes a process has read so far, and written, to its terminal and anything else.
std::size_t bytes_read_by(pid_t process);
std::size_t bytes_written_by(pid_t process);

// Whether the process sleeps waiting for input.
bool waits_for_input(pid_t process);

// The bytes of what a terminal put out, as written to it: the terminal's output processing
// puts a carriage return before each line feed.
std::size_t bytes_as_written(std::string_view output);

// The entry of the environment that marks every process a session's shell starts, through
// any number of children: it goes with one that leaves the shell's session (setsid) too.
// home, the session's own folder, makes it unique.
std::string session_mark(const std::string& home);

// The processes of a session still there, zombies aside: those of the session that shell
// leads, and those that carry the mark of home.
std::vector<pid_t> processes_of(const std::string& home, pid_t shell);

// A line for each process: its id, name and state (R running, S sleeping, T stopped), and
// what it waits in: the number of its system call and the kernel's function.
std::string describe_processes(const std::vector<pid_t>& processes);

// At the end of a session whose terminal is hung up: gives its processes until the bound of
// a hang-up to end, then reports those still there as a failure of the test and kills them.
void end_what_is_left(const std::string& home, pid_t shell);

// A bash session on a pseudo-terminal of its own, with the screen as libvterm draws it.
class ScreenSession {
 public:
  ScreenSession(const std::vector<std::string>& environment, int rows, int columns);
  ScreenSession(const ScreenSession&) = delete;
  ScreenSession& operator=(const ScreenSession&) = delete;
  ~ScreenSession();

  const std::string& folder() const { return folder_; }

  void send(std::string_view keys);

  // Waits until condition holds, drawing what the terminal shows meanwhile. False if it
  // does not hold within the deadline.
  bool wait_until(const std::function<bool()>& condition);

  pid_t shell() const { return shell_; }

  // The process group that has the terminal.
  pid_t foreground_group() const;

  // Sends signal to the process group that has the terminal, as `kill` from elsewhere does.
  void signal_foreground(int signal) const;

  // The program (not bash) has the terminal and reads keys one by one, as its editor does.
  bool program_is_editing() const { return foreground_group() != shell_ && !canonical(); }

  // bash has the terminal back and reads a command line.
  bool shell_is_reading() const { return foreground_group() == shell_ && !canonical(); }

  // Another process group than that of bash has the terminal, and reads a line through its
  // own editor (a shell run by bash) or keys one by one (the program).
  bool other_group_reads_keys(pid_t other) const {
    return foreground_group() == other && !canonical();
  }

  // Whoever has the terminal reads keys one by one, as the program's editor and bash do:
  // for a session whose bash has given its place to another program (exec).
  bool reads_keys() const { return !canonical(); }

  // What the terminal sends for a paste of text: wrapped in ESC [ 200 ~ and ESC [ 201 ~
  // where the program reading has switched bracketed paste on.
  void paste(std::string_view text);

  // Runs a command at the bash prompt.
  void run(std::string_view command);

  // Types keys once the program's editor waits for them.
  void type(std::string_view keys);

  // The window made rows by columns: the emulator first, then the kernel, which tells the
  // foreground process group with SIGWINCH. With passing, the emulator alone: one of several
  // sizes in a row whose signals came as one, the program seeing only the last.
  enum class Size { told, passing };
  void resize(int rows, int columns, Size size = Size::told);

  std::string row(int index) const;

  int cursor_row_index() const;

  int cursor_column() const;

  std::string cursor_row() const { return row(cursor_row_index()); }

  int rows() const { return rows_; }
  int columns() const { return columns_; }

  // The rows that scrolled off the top so far, oldest first, as row() gives them.
  int scrolled_rows() const { return static_cast<int>(scrolled_.size()); }
  const std::string& scrolled_row(int index) const {
    return scrolled_[static_cast<std::size_t>(index)];
  }

  // The bytes written to the terminal so far: the keys typed and the emulator's answers.
  std::size_t bytes_sent() const { return bytes_sent_; }

  // What the processes on the terminal wrote to it and the emulator has drawn so far.
  const std::string& output() const { return output_; }

  // From hold_output on, what the processes write is read from the terminal but kept from the
  // emulator, as by a terminal that has not yet drawn it, until release_output draws it.
  void hold_output() { holding_ = true; }
  void release_output();
  // Bytes the emulator acts on as its own doing, not the program's: a terminal's own move of
  // the cursor at a change of size, as kitty makes one, or rows it made of a drawing.
  void move_as_the_emulator(std::string_view bytes) {
    vterm_input_write(vterm_, bytes.data(), bytes.size());
  }
  const std::string& held_output() const { return held_; }

  // The keys typed that the process reading the terminal has not read yet.
  std::size_t unread_keys() const;

  // The rows that show something, one a line.
  std::string text() const;

  // What each process of the session is doing (describe_processes); with the screen, for the
  // message of a wait that failed.
  std::string processes() const { return describe_processes(processes_of(folder_, shell_)); }
  std::string screen_and_processes() const { return text() + processes(); }

  bool shows(std::string_view what) const { return text().find(what) != std::string::npos; }

  // How many rows begin with what.
  int rows_starting(std::string_view what) const;

 private:
  static std::string make_folder();
  void set_window_size();
  bool canonical() const;
  // Draws what the terminal has to read now, all of it; draw_output one read of it.
  void draw_pending_output();
  bool draw_output();
  static int push_scrolled_row(int columns, const VTermScreenCell* cells, void* session);

  int rows_;
  int columns_;
  std::string folder_;
  std::string far_side_;
  std::vector<std::string> scrolled_;
  std::size_t bytes_sent_ = 0;
  std::string output_;
  bool holding_ = false;
  std::string held_;
  int terminal_ = -1;
  pid_t shell_ = -1;
  VTerm* vterm_ = nullptr;
  VTermScreen* screen_ = nullptr;
};

// One thing a person does while a line is typed. A person sees the line before a suspend
// or a resize, and sees it again after: the keys typed before are not still on their way.
// So the line shown before a suspend is one the keys before it show only once all of them
// are taken; otherwise Ctrl-Z, which flushes the keys not yet read, could come too soon.
struct Step {
  enum Kind { keys, suspend_and_resume, stop_and_resume, resize } kind;
  std::string keys_typed;
  // The line on the screen before and after a suspend or a resize.
  std::string shown;
  int columns = 0;
};

Step keys(std::string_view typed);
Step suspend(std::string_view shown);
// A stop from outside (SIGSTOP, as `kill -STOP` sends it), then fg.
Step stop(std::string_view shown);
Step resize_to(int columns, std::string_view shown);

void expect_line_shown(ScreenSession& session, const std::string& shown);

// Ctrl-Z, then fg at the shell's prompt. The program must take the terminal back and show
// the line again as it stood.
void suspend_and_resume(ScreenSession& session, const std::string& shown);

// SIGSTOP, then fg at the shell's prompt. The program is stopped with the terminal in its
// editor's modes, and bash puts back its own; continued, the program must take the
// terminal again, so that keys edit.
void stop_and_resume(ScreenSession& session, const std::string& shown);

void take(ScreenSession& session, const Step& step);

struct LineCase {
  const char* why;
  std::vector<Step> steps;
  // What the screen shows on the line at Enter, and the channel the report must name.
  std::string shown;
  std::string channel;
};

void PrintTo(const LineCase& c, std::ostream* os);

// Asks bash for the exit status of the job that ended last.
int status_of_last_job(ScreenSession& session, std::string_view what = "$?");

// Types the steps, checks that the screen shows the expected line when Enter is pressed,
// then that the report names its channel; then ends the program with 0 and checks its
// status.
void expect_what_is_shown_is_read(const std::vector<std::string>& environment, const LineCase& c);

// Each case in a UTF-8 locale and in the C locale.
class WhatIsShownIsRead : public testing::TestWithParam<LineCase> {};

struct EndingCase {
  const char* why;
  std::vector<std::string> environment;
  std::string keys;
  // What the line shows before Enter is pressed; without it, the keys end the line.
  std::string shown;
  // The first line of the fatal report, from the start of a row of the screen.
  std::string report;
};

void PrintTo(const EndingCase& c, std::ostream* os);

// A line that ends the process: the fatal report starts a row of its own.
class FatalEnding : public testing::TestWithParam<EndingCase> {};

// On the line 14.000000000000 wrapped at 10 columns from first_row: Home, Delete and 2 act
// where the line is shown, across the wrap, and Enter reads what the screen shows. Ends the
// program with 0.
void edit_across_the_wrap(ScreenSession& session, int first_row);

}  // namespace screen

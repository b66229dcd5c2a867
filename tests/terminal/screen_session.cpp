// The bash session with its screen drawn by libvterm, and the steps the screen tests take
// in it.

#include "screen_session.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <stdexcept>

#include "child_process.hpp"

namespace screen {
namespace {

// Encodes one code point in one to four bytes: the lead byte holds the highest bits, and each
// later byte holds six more under the mark 0x80. U+20AC takes the third branch: 0xE0 | 2, 0x80 |
// 0x02 and 0x80 | 0x2C give E2 82 AC.
std::string utf8_of(std::uint32_t code) {
  std::string bytes;
  if (code < 0x80) {
    bytes += static_cast<char>(code);
  } else if (code < 0x800) {
    bytes += static_cast<char>(0xC0 | (code >> 6));
    bytes += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    bytes += static_cast<char>(0xE0 | (code >> 12));
    bytes += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    bytes += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    bytes += static_cast<char>(0xF0 | (code >> 18));
    bytes += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    bytes += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    bytes += static_cast<char>(0x80 | (code & 0x3F));
  }
  return bytes;
}

// What /proc says of a process: nothing where it has gone.
struct ProcessStatus {
  std::string name;
  std::string state;
  pid_t session = 0;
};

// Parses /proc's stat line. The name stands in parentheses and may hold spaces and parentheses
// itself, so it runs from the first "(" to the last ") ": "42 (a) b) S 1 42 42" gives the name "a)
// b" and the state S.
ProcessStatus status_of(pid_t pid) {
  const std::string stat = process_file(pid, "stat");
  const std::size_t name_start = stat.find('(');
  const std::size_t name_end = stat.rfind(") ");
  ProcessStatus status;
  // The state stays empty here, which is how processes_of tells that a process went away between
  // the listing and this read.
  if (name_start == std::string::npos || name_end == std::string::npos) {
    return status;
  }
  status.name = stat.substr(name_start + 1, name_end - name_start - 1);
  // After the name: state, parent, group, session.
  std::istringstream fields(stat.substr(name_end + 2));
  pid_t parent = 0;
  pid_t group = 0;
  fields >> status.state >> parent >> group >> status.session;
  return status;
}

std::string state_name(const std::string& state) {
  if (state == "R") {
    return "running";
  }
  if (state == "S" || state == "D" || state == "I") {
    return "sleeping";
  }
  if (state == "T" || state == "t") {
    return "stopped";
  }
  return "?";
}

}  // namespace

// The shell gets the caller's entries and these, and nothing else of the test's own environment,
// so a setting of the person running the tests reaches it only if it is named here.
std::vector<std::string> shell_environment(const std::vector<std::string>& environment,
                                           const std::string& home) {
  std::vector<std::string> shell = environment;
  const std::string program_folder = std::filesystem::path(executable).parent_path();
  shell.push_back("PATH=" + program_folder + ":/usr/bin:/bin");
  shell.push_back("HOME=" + home);
  // status_of_last_job looks for a row that begins with "$" to know that bash has prompted again,
  // so the two must change together.
  shell.push_back("PS1=$ ");
  shell.push_back("HISTFILE=/dev/null");
  // Keeps a personal Readline configuration out of the tests. A test that needs one sets INPUTRC
  // in front of its command, as the vi mode test does.
  shell.push_back("INPUTRC=/dev/null");
  // Children inherit this entry, so processes_of can find them even after they have left the
  // shell's session.
  shell.push_back(session_mark(home));
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
    if (const char* value = std::getenv(name)) {
      shell.push_back(std::string(name) + "=" + value);
    }
  }
  return shell;
}

// Returns the whole of a /proc file, or an empty string where it cannot be opened, as when the
// process has gone. Callers take empty as "nothing known" and do not fail. It reads until read
// gives no more, because /proc files do not report their length beforehand.
std::string process_file(pid_t pid, const char* name) {
  const std::string path = "/proc/" + std::to_string(pid) + "/" + name;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  std::string contents;
  if (fd < 0) {
    return contents;
  }
  char buffer[4096];
  for (ssize_t count; (count = ::read(fd, buffer, sizeof buffer)) > 0;) {
    contents.append(buffer, static_cast<std::size_t>(count));
  }
  ::close(fd);
  return contents;
}

namespace {

// Walks the "name: count" pairs of /proc's io file. The name is compared with its colon, as in
// "rchar:", and a file that cannot be read, or lacks the field, gives 0.
std::size_t io_count(pid_t process, std::string_view name) {
  std::istringstream io(process_file(process, "io"));
  for (std::string field; io >> field;) {
    std::size_t count = 0;
    io >> count;
    if (field == name) {
      return count;
    }
  }
  return 0;
}

}  // namespace

// rchar counts what read calls returned from any source, files as well as the terminal, so a
// difference between two moments tells more than the total.
std::size_t bytes_read_by(pid_t process) {
  return io_count(process, "rchar:");
}

std::size_t bytes_written_by(pid_t process) {
  return io_count(process, "wchar:");
}

// wchan names the kernel function a process sleeps in. A process that has gone gives an empty
// name, and so false.
bool waits_for_input(pid_t process) {
  const std::string where = process_file(process, "wchan");
  return where.find("poll") != std::string::npos || where.find("select") != std::string::npos;
}

// The terminal turns each newline written into a carriage return and a newline. Taking one byte
// off per newline gives the count the writer passed: "14\r\n" is 4 bytes here and 3 as written.
std::size_t bytes_as_written(std::string_view output) {
  return output.size() - static_cast<std::size_t>(std::count(output.begin(), output.end(), '\n'));
}

std::string session_mark(const std::string& home) {
  return "TVCHAN_SCREEN_SESSION=" + home;
}

std::vector<pid_t> processes_of(const std::string& home, pid_t shell) {
  // The NUL on each side makes the search match a whole entry: without the last one, a folder
  // would also match any longer path that begins with it. The first is built by count, since a
  // literal "\0" would convert to an empty string.
  const std::string entry = std::string(1, '\0') + session_mark(home) + '\0';
  std::vector<pid_t> found;
  for (const auto& folder : std::filesystem::directory_iterator("/proc")) {
    const std::string name = folder.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) {
      continue;
    }
    const pid_t pid = std::atoi(name.c_str());
    const ProcessStatus status = status_of(pid);
    // A zombie has already ended and only waits for its parent to collect it. Counting it would
    // make end_what_is_left wait for, and try to kill, something that no signal can change.
    if (status.state.empty() || status.state == "Z" || status.state == "X") {
      continue;
    }
    // Either test is enough: the session finds processes whose environment lacks the mark, and the
    // mark finds those that began a session of their own. The NUL put before environ lets its
    // first entry match too.
    if (status.session == shell ||
        ('\0' + process_file(pid, "environ")).find(entry) != std::string::npos) {
      found.push_back(pid);
    }
  }
  return found;
}

std::string describe_processes(const std::vector<pid_t>& processes) {
  std::string lines;
  for (const pid_t pid : processes) {
    const ProcessStatus status = status_of(pid);
    lines += "  " + std::to_string(pid) + " " + status.name + " " + status.state + " (" +
             state_name(status.state) + ")";
    // "running" while on the processor; else the call's number and its arguments.
    const std::string call = process_file(pid, "syscall");
    // The first word of the file is the call's number, so the text is cut at the first space or
    // newline.
    if (!call.starts_with("running")) {
      lines += ", system call " + call.substr(0, call.find_first_of(" \n")) + " in " +
               process_file(pid, "wchan");
    }
    lines += "\n";
  }
  return lines.empty() ? "processes: none\n" : "processes:\n" + lines;
}

// Waits for the processes to end by themselves, and only past hang_up_deadline reports them as a
// test failure and kills them. The report comes before the kill, so that it shows what they were
// doing.
void end_what_is_left(const std::string& home, pid_t shell) {
  const auto give_up = std::chrono::steady_clock::now() + hang_up_deadline;
  std::vector<pid_t> remaining = processes_of(home, shell);
  while (!remaining.empty() && std::chrono::steady_clock::now() < give_up) {
    ::poll(nullptr, 0, 10);
    remaining = processes_of(home, shell);
  }
  if (remaining.empty()) {
    return;
  }
  ADD_FAILURE() << "still running " << hang_up_deadline.count()
                << " s after the session ended, and killed:\n"
                << describe_processes(remaining);
  // The second wait is bounded as well, so a process that does not die cannot hang the test run.
  // The list is read afresh each round, which also catches children started since the last one.
  const auto kill_bound = std::chrono::steady_clock::now() + step_deadline;
  while (!remaining.empty() && std::chrono::steady_clock::now() < kill_bound) {
    for (const pid_t pid : remaining) {
      ::kill(pid, SIGKILL);
    }
    ::poll(nullptr, 0, 10);
    remaining = processes_of(home, shell);
  }
}

std::string join(std::initializer_list<std::string_view> parts) {
  std::string joined;
  for (const std::string_view part : parts) {
    joined += part;
  }
  return joined;
}

// Opens the terminal, sets its size and prepares the emulator before the fork, so that bash finds
// the right size from its start. The environment and arguments are also built before it, leaving
// the child little but system calls. O_CLOEXEC matters on terminal_: were bash to inherit it, the
// destructor's close would not hang the terminal up.
ScreenSession::ScreenSession(const std::vector<std::string>& environment, int rows, int columns)
    : rows_(rows), columns_(columns), folder_(make_folder()) {
  // Non-blocking, so that a program that reads no more keys fails the step that types them
  // at the step's bound (send), where a write would wait for ever.
  terminal_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  check_system_call(terminal_ >= 0, "posix_openpt");
  check_system_call(::grantpt(terminal_) == 0 && ::unlockpt(terminal_) == 0, "unlockpt");
  far_side_ = ::ptsname(terminal_);
  set_window_size();
  vterm_ = vterm_new(rows_, columns_);
  vterm_set_utf8(vterm_, 1);
  screen_ = vterm_obtain_screen(vterm_);
  // Static because libvterm keeps the pointer, not a copy. It keeps this as well, to hand to
  // push_scrolled_row, so the session must stay at one address.
  static constexpr VTermScreenCallbacks callbacks{.sb_pushline = push_scrolled_row};
  vterm_screen_set_callbacks(screen_, &callbacks, this);
  vterm_screen_reset(screen_, 1);

  std::vector<std::string> bash_environment = shell_environment(environment, folder_);
  // These pointers are used by execve below, so bash_environment must stay alive and unchanged
  // until then.
  std::vector<char*> envp = pointers_to(bash_environment);
  char bash[] = "/bin/bash";
  char no_profile[] = "--noprofile";
  char no_rc[] = "--norc";
  char interactive[] = "-i";
  char* const argv[] = {bash, no_profile, no_rc, interactive, nullptr};

  shell_ = ::fork();
  check_system_call(shell_ >= 0, "fork");
  if (shell_ == 0) {
    // A session of its own with the terminal as its controlling terminal: bash then
    // runs each job in a process group of its own, in the foreground.
    ::setsid();
    const int fd = ::open(far_side_.c_str(), O_RDWR);
    // The child leaves through _exit, here and after a failed execve, so that it runs none of the
    // test process's exit handlers and flushes none of its buffered output.
    if (fd < 0 || ::ioctl(fd, TIOCSCTTY, 0) != 0 || ::chdir(folder_.c_str()) != 0) {
      ::_exit(127);
    }
    ::dup2(fd, STDIN_FILENO);
    ::dup2(fd, STDOUT_FILENO);
    ::dup2(fd, STDERR_FILENO);
    ::close(fd);
    ::execve(bash, argv, envp.data());
    ::_exit(127);
  }
}

// The order matters: the shell is collected first, then what is left of its jobs is ended, and the
// folder goes last because they work in it and are recognised by its path.
ScreenSession::~ScreenSession() {
  // The terminal's hang-up ends bash, which hangs up its jobs, stopped ones too.
  ::close(terminal_);
  const auto give_up = std::chrono::steady_clock::now() + step_deadline;
  int status = 0;
  // Zero means that bash still runs. Its process id, or an error, ends the loop.
  while (::waitpid(shell_, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > give_up) {
      ::kill(shell_, SIGKILL);
      ::waitpid(shell_, &status, 0);
      break;
    }
    ::poll(nullptr, 0, 10);
  }
  end_what_is_left(folder_, shell_);
  vterm_free(vterm_);
  std::filesystem::remove_all(folder_);
}

// Writes all the keys, in as many parts as the terminal takes. Emulator answers come through here
// too, so bytes_sent_ counts them along with typed keys.
void ScreenSession::send(std::string_view keys) {
  const auto give_up = std::chrono::steady_clock::now() + step_deadline;
  while (!keys.empty()) {
    const ssize_t count = ::write(terminal_, keys.data(), keys.size());
    if (count > 0) {
      keys.remove_prefix(static_cast<std::size_t>(count));
      bytes_sent_ += static_cast<std::size_t>(count);
      continue;
    }
    // A full queue and an interrupted call are tried again; any other result is an error. The
    // bound runs from the start of the call, not from the last bytes taken.
    check_system_call(count < 0 && (errno == EAGAIN || errno == EINTR), "write");
    if (std::chrono::steady_clock::now() > give_up) {
      throw std::runtime_error("the terminal took no more keys within the step's bound, " +
                               std::to_string(keys.size()) + " bytes left\n" + text());
    }
    // The reader may be waiting for the terminal to take what it writes before it reads on.
    draw_pending_output();
    pollfd ready{terminal_, POLLOUT, 0};
    static_cast<void>(::poll(&ready, 1, 10));
  }
}

void ScreenSession::paste(std::string_view text) {
  // Moves what libvterm has queued for the program, here the paste's start or end mark, to the
  // terminal. Where bracketed paste is off there is nothing queued, and nothing is sent.
  const auto send_answer = [this] {
    char answer[256];
    while (const std::size_t size = vterm_output_read(vterm_, answer, sizeof answer)) {
      send({answer, size});
    }
  };
  // libvterm wraps the paste where bracketed paste is on as of what it has drawn: what the
  // processes wrote before, switching it off, is drawn first.
  draw_pending_output();
  // Each mark is sent before the next step, since the text goes straight to the terminal and not
  // through libvterm: otherwise the start mark would arrive after the text it opens.
  vterm_keyboard_start_paste(vterm_);
  send_answer();
  send(text);
  vterm_keyboard_end_paste(vterm_);
  send_answer();
}

// Counts the input on the program's side of the terminal; the same request on terminal_ would
// count output waiting to be drawn. O_NOCTTY keeps this terminal from becoming the test's own
// controlling one.
std::size_t ScreenSession::unread_keys() const {
  const int fd = ::open(far_side_.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  check_system_call(fd >= 0, "open");
  int count = 0;
  const int result = ::ioctl(fd, FIONREAD, &count);
  ::close(fd);
  check_system_call(result == 0, "FIONREAD");
  return static_cast<std::size_t>(count);
}

// Returns false at the bound and does not fail the test itself: the callers assert on it and add
// their own message.
bool ScreenSession::wait_until(const std::function<bool()>& condition) {
  const auto give_up = std::chrono::steady_clock::now() + step_deadline;
  for (;;) {
    // What the processes wrote before the condition came to hold is drawn before it is
    // judged: a screen a step behind would pass a step that has not been drawn, or make
    // the next step act on a state the terminal has left.
    draw_pending_output();
    if (condition()) {
      return true;
    }
    // Checked after the condition, so the condition is judged at least once, and once more on the
    // last round, however long the drawing took.
    if (std::chrono::steady_clock::now() > give_up) {
      return false;
    }
    // The terminal's modes and its foreground group change without output; look again
    // after any output, or a short while.
    pollfd ready{terminal_, POLLIN, 0};
    static_cast<void>(::poll(&ready, 1, 10));
  }
}

pid_t ScreenSession::foreground_group() const {
  return ::tcgetpgrp(terminal_);
}

// The negative id signals the whole group. When bash is at its prompt that group is its own, so a
// caller must first see the program in front, as stop_and_resume does.
void ScreenSession::signal_foreground(int signal) const {
  check_system_call(::kill(-foreground_group(), signal) == 0, "kill");
}

// For commands to bash, where type is for keys to the program: each waits until its reader is
// ready. A failed assertion here returns from this function only, so a caller that must not go on
// has to check for it.
void ScreenSession::run(std::string_view command) {
  ASSERT_TRUE(wait_until([this] { return shell_is_reading(); })) << "bash never read\n"
                                                                 << screen_and_processes();
  send(std::string(command) + "\r");
}

// With no keys this is a plain wait for the program to be editing, which the paste test uses
// before it measures the output.
void ScreenSession::type(std::string_view keys) {
  ASSERT_TRUE(wait_until([this] { return program_is_editing(); }))
      << "the program never took the terminal\n"
      << screen_and_processes();
  send(keys);
}

void ScreenSession::resize(int rows, int columns, Size size) {
  rows_ = rows;
  columns_ = columns;
  vterm_set_size(vterm_, rows_, columns_);
  // Setting the size on the terminal is what makes the kernel send SIGWINCH to the foreground
  // group. With any other Size the emulator alone changes, and the program goes on with the old
  // width.
  if (size == Size::told) {
    set_window_size();
  }
}

// Leaves out the spaces at the row's end, so a blank row is empty: find_last_not_of gives npos,
// and npos + 1 is 0. The buffer allows four bytes a column, the longest UTF-8 form of a code
// point.
std::string ScreenSession::row(int index) const {
  std::string line(static_cast<std::size_t>(columns_) * 4 + 1, '\0');
  const VTermRect rect{index, index + 1, 0, columns_};
  line.resize(vterm_screen_get_text(screen_, line.data(), line.size(), rect));
  return line.substr(0, line.find_last_not_of(' ') + 1);
}

int ScreenSession::cursor_row_index() const {
  VTermPos cursor{};
  vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &cursor);
  return cursor.row;
}

int ScreenSession::cursor_column() const {
  VTermPos cursor{};
  vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &cursor);
  return cursor.col;
}

// Drops the blank rows below the last one with text and ends in exactly one newline, so that a
// whole screen can be compared with a short string. Blank rows above or between stay.
std::string ScreenSession::text() const {
  std::string shown;
  for (int i = 0; i < rows_; ++i) {
    shown += row(i) + "\n";
  }
  return shown.substr(0, shown.find_last_not_of('\n') + 1) + "\n";
}

// Sees only the rows now on the screen: one that has scrolled off the top no longer counts.
int ScreenSession::rows_starting(std::string_view what) const {
  int count = 0;
  for (int i = 0; i < rows_; ++i) {
    count += row(i).starts_with(what) ? 1 : 0;
  }
  return count;
}

std::string ScreenSession::make_folder() {
  const char* const base = std::getenv("TMPDIR");
  // mkdtemp replaces the six X's in place, so the path is built in a string it can write to.
  std::string path = std::string(base != nullptr ? base : "/tmp") + "/tvchan-screen-XXXXXX";
  check_system_call(::mkdtemp(path.data()) != nullptr, "mkdtemp");
  return path;
}

void ScreenSession::set_window_size() {
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows_);
  size.ws_col = static_cast<unsigned short>(columns_);
  check_system_call(::ioctl(terminal_, TIOCSWINSZ, &size) == 0, "TIOCSWINSZ");
}

// Settings that cannot be read count as canonical, so a failure is not taken for a program editing
// a line key by key.
bool ScreenSession::canonical() const {
  termios settings{};
  return ::tcgetattr(terminal_, &settings) != 0 || (settings.c_lflag & ICANON) != 0;
}

// Reads until nothing is waiting, without blocking. A failed read ends it too; otherwise a
// terminal that stays ready but gives nothing would keep it looping.
void ScreenSession::draw_pending_output() {
  for (pollfd ready{terminal_, POLLIN, 0};
       ::poll(&ready, 1, 0) > 0 && (ready.revents & POLLIN) != 0;) {
    if (!draw_output()) {
      return;
    }
  }
}

bool ScreenSession::draw_output() {
  char buffer[4096];
  const ssize_t count = ::read(terminal_, buffer, sizeof buffer);
  // While output is held, it reaches neither output_ nor the screen, but it is still read, so the
  // program does not block on a full terminal. release_output then passes it on in the order it
  // came.
  if (count > 0 && holding_) {
    held_.append(buffer, static_cast<std::size_t>(count));
  } else if (count > 0) {
    output_.append(buffer, static_cast<std::size_t>(count));
    vterm_input_write(vterm_, buffer, static_cast<std::size_t>(count));
    // What the emulator answers, such as a cursor position report, goes back.
    char answer[256];
    // The buffer has gone to the emulator whole before any answer is sent. That order is needed,
    // because send may draw further output from within this call, and those bytes must follow
    // these.
    while (const std::size_t size = vterm_output_read(vterm_, answer, sizeof answer)) {
      send({answer, size});
    }
  }
  return count > 0;
}

void ScreenSession::release_output() {
  holding_ = false;
  output_ += held_;
  vterm_input_write(vterm_, held_.data(), held_.size());
  held_.clear();
}

// libvterm calls this with each row that leaves the top of the screen. A wide character takes two
// columns, and the step by its width skips the second; the minimum of 1 keeps the loop moving.
int ScreenSession::push_scrolled_row(int columns, const VTermScreenCell* cells, void* session) {
  std::string text;
  for (int column = 0; column < columns;
       column += std::max(1, static_cast<int>(cells[column].width))) {
    const VTermScreenCell& cell = cells[column];
    if (cell.chars[0] == 0) {
      text += ' ';
    }
    // A cell holds a character and any combining marks on it, ending at a zero or at the cell's
    // limit.
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) {
      text += utf8_of(cell.chars[i]);
    }
  }
  static_cast<ScreenSession*>(session)->scrolled_.push_back(
      text.substr(0, text.find_last_not_of(' ') + 1));
  return 1;
}

Step keys(std::string_view typed) {
  return Step{Step::keys, std::string(typed), "", 0};
}

Step suspend(std::string_view shown) {
  return Step{Step::suspend_and_resume, "", std::string(shown), 0};
}

Step stop(std::string_view shown) {
  return Step{Step::stop_and_resume, "", std::string(shown), 0};
}

// The line given is the one expected before the resize. What the new width shows is left to the
// steps after it.
Step resize_to(int columns, std::string_view shown) {
  return Step{Step::resize, "", std::string(shown), columns};
}

void expect_line_shown(ScreenSession& session, const std::string& shown) {
  ASSERT_TRUE(session.wait_until([&] { return session.cursor_row() == shown; }))
      << "the line does not show as \"" << shown << "\"\n"
      << session.screen_and_processes();
}

// Ctrl-Z goes through the terminal, so the program can react to the stop. The line must show the
// same before the stop and after fg.
void suspend_and_resume(ScreenSession& session, const std::string& shown) {
  expect_line_shown(session, shown);
  session.type(ctrl_z);
  ASSERT_TRUE(session.wait_until([&] {
    // bash's report of the stop is not waited for: the terminal's flush on Ctrl-Z can
    // discard it, when bash writes it before the flush is done.
    return session.shell_is_reading();
  })) << "the program was not stopped\n"
      << session.screen_and_processes();
  session.run("fg");
  ASSERT_TRUE(session.wait_until([&] { return session.program_is_editing(); }))
      << "the program never took the terminal back\n"
      << session.screen_and_processes();
  expect_line_shown(session, shown);
}

// SIGSTOP cannot be caught, so unlike with Ctrl-Z the program has no chance to put the terminal in
// order before it stops.
void stop_and_resume(ScreenSession& session, const std::string& shown) {
  expect_line_shown(session, shown);
  ASSERT_TRUE(session.wait_until([&] { return session.program_is_editing(); }))
      << session.screen_and_processes();
  session.signal_foreground(SIGSTOP);
  ASSERT_TRUE(session.wait_until([&] { return session.shell_is_reading(); }))
      << "the program was not stopped\n"
      << session.screen_and_processes();
  session.run("fg");
  ASSERT_TRUE(session.wait_until([&] { return session.program_is_editing(); }))
      << "the program never took the terminal back\n"
      << session.screen_and_processes();
  expect_line_shown(session, shown);
}

void take(ScreenSession& session, const Step& step) {
  switch (step.kind) {
    case Step::keys:
      session.type(step.keys_typed);
      break;
    case Step::suspend_and_resume:
      suspend_and_resume(session, step.shown);
      break;
    case Step::stop_and_resume:
      stop_and_resume(session, step.shown);
      break;
    case Step::resize:
      // Waits for the line to be drawn at the old width first, so that the resize meets a finished
      // drawing. The 40 rows are those expect_what_is_shown_is_read opens with.
      expect_line_shown(session, step.shown);
      session.resize(40, step.columns);
      break;
  }
}

void PrintTo(const LineCase& c, std::ostream* os) {
  *os << c.why;
}

// Has bash print a status and reads it from the screen. Returns -1 if no answer comes in time, so
// a comparison with 0 fails.
int status_of_last_job(ScreenSession& session, std::string_view what) {
  // Counted before the command, so that an earlier answer still on the screen is not taken for the
  // new one. The command's own row begins with the prompt and does not count.
  const int answers = session.rows_starting("status=");
  session.run("echo status=" + std::string(what));
  int status = -1;
  session.wait_until([&] {
    // The answer is whole once bash prompts again after it.
    const std::string shown = session.text();
    const std::size_t answer = shown.rfind("\nstatus=");
    if (session.rows_starting("status=") == answers ||
        shown.find("\n$", answer + 1) == std::string::npos) {
      return false;
    }
    // The 8 skips the newline and "status=": in "\nstatus=0\n$" it lands on the 0, and atoi stops
    // at the newline after it.
    status = std::atoi(shown.c_str() + answer + 8);
    return true;
  });
  return status;
}

void expect_what_is_shown_is_read(const std::vector<std::string>& environment, const LineCase& c) {
  ScreenSession session(environment, 40, 100);
  session.run("tvchan");
  ASSERT_TRUE(session.wait_until([&] { return session.shows(prompt); }))
      << session.screen_and_processes();
  for (const Step& step : c.steps) {
    take(session, step);
    // A fatal assertion inside take leaves only that helper, so the remaining steps are stopped
    // here.
    if (testing::Test::HasFatalFailure()) {
      return;
    }
  }
  ASSERT_TRUE(session.wait_until([&] { return session.cursor_row() == c.shown; }))
      << "the line never showed as \"" << c.shown << "\"\n"
      << session.screen_and_processes();
  session.type("\r");
  // Channel 0 ends the program with its own report. After any other channel the program reads on,
  // and a 0 is typed below to end it before its status is asked.
  const bool exits = c.channel == "0";
  const std::string report =
      "Channel " + c.channel + (exits ? " is out of range, exiting" : " is ");
  ASSERT_TRUE(session.wait_until([&] { return session.rows_starting(report) == 1; }))
      << "no report of channel " << c.channel << " after \"" << c.shown << "\"\n"
      << session.screen_and_processes();
  if (!exits) {
    session.type("0\r");
  }
  EXPECT_EQ(status_of_last_job(session), 0) << session.text();
}

void PrintTo(const EndingCase& c, std::ostream* os) {
  *os << c.why;
}

void edit_across_the_wrap(ScreenSession& session, int first_row) {
  // Home, Delete and 2 replace the line's first character, sent together as one write. The edit is
  // on the first row, and the rows checked next show that the wrapped part still follows: ten
  // characters, then five.
  session.type(join({"\x1b[H", "\x1b[3~", "2"}));
  ASSERT_TRUE(session.wait_until([&] {
    return session.row(first_row) == "24.0000000" && session.row(first_row + 1) == "00000";
  })) << session.screen_and_processes();
  session.type("\r");
  ASSERT_TRUE(session.wait_until([&] {
    std::string unwrapped = session.text();
    // On so narrow a screen the report itself wraps, so the rows are joined before it is searched
    // for: "Channel 24" and " is UHF" become one text again.
    std::erase(unwrapped, '\n');
    return unwrapped.find("Channel 24 is UHF") != std::string::npos;
  })) << session.screen_and_processes();
  session.type("0\r");
  EXPECT_EQ(status_of_last_job(session), 0);
}

}  // namespace screen

#include "terminal_owner.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <string>
#include <string_view>

#include "signal_policy.hpp"

namespace {

constexpr std::string_view bracketed_paste_off = "\x1b[?2004l";

// The terminal's descriptor for writing.
int descriptor = -1;
// The modes the editor set, to tell whether another has changed them since.
struct termios editor_modes {};

// Read by the signal handlers, written with the leaving signals held back.
struct termios shell_modes {};
// Whether the terminal is in the editor's modes, with shell_modes to put back.
volatile std::sig_atomic_t held = 0;
volatile std::sig_atomic_t paste_switched_on = 0;
volatile std::sig_atomic_t stoppable = 1;

bool same_modes(const struct termios& one, const struct termios& other) {
  return one.c_iflag == other.c_iflag && one.c_oflag == other.c_oflag &&
         one.c_cflag == other.c_cflag && one.c_lflag == other.c_lflag &&
         std::ranges::equal(one.c_cc, other.c_cc);
}

void give_back_at_exit() {
  if (held != 0 && in_foreground()) {
    give_terminal_back();
  }
}

// Whether parent keeps the group from being orphaned: it is in another group of the
// same session.
bool keeps_group(pid_t parent, pid_t group, pid_t session) {
  return parent > 0 && ::getpgid(parent) != group && ::getsid(parent) == session;
}

// The parent and process group of a process, from PID/stat in /proc (open as processes):
// "pid (name) state ppid pgrp ...", the name in parentheses possibly holding any character.
bool parent_and_group(DIR* processes, std::string_view pid, pid_t& parent, pid_t& group) {
  const std::string path = std::string(pid) + "/stat";
  const int file = ::openat(::dirfd(processes), path.c_str(), O_RDONLY | O_CLOEXEC);
  if (file < 0) {
    return false;
  }
  std::array<char, 512> bytes{};
  const ssize_t count = ::read(file, bytes.data(), bytes.size());
  ::close(file);
  if (count <= 0) {
    return false;
  }
  const std::string_view stat(bytes.data(), static_cast<std::size_t>(count));
  const std::size_t name_end = stat.rfind(')');
  // ") S ppid pgrp"
  if (name_end == std::string_view::npos || name_end + 4 >= stat.size()) {
    return false;
  }
  const char* const end = stat.data() + stat.size();
  const char* field = stat.data() + name_end + 4;
  const auto [after_parent, parent_error] = std::from_chars(field, end, parent);
  if (parent_error != std::errc{} || after_parent == end) {
    return false;
  }
  return std::from_chars(after_parent + 1, end, group).ec == std::errc{};
}

}  // namespace

// POSIX: a process group is orphaned when no member has a parent in another group of the
// same session. The parent settles it for a job of an interactive shell. Otherwise (a
// session's leader, as `tmux new 'bash -c tvchan'` starts the program; the child of a shell
// without job control; a group whose parent has gone) the other members decide, and Linux
// has no call that names them: /proc is looked through for them, at most once a line.
bool can_be_stopped() {
  const pid_t group = ::getpgrp();
  const pid_t session = ::getsid(0);
  if (keeps_group(::getppid(), group, session)) {
    return true;
  }
  DIR* const processes = ::opendir("/proc");
  if (processes == nullptr) {
    return true;
  }
  const pid_t self = ::getpid();
  bool kept = false;
  while (const dirent* entry = ::readdir(processes)) {
    const std::string_view name(entry->d_name);
    pid_t pid = 0;
    if (std::from_chars(name.data(), name.data() + name.size(), pid).ec != std::errc{} ||
        pid == self) {
      continue;
    }
    pid_t parent = 0;
    pid_t member_group = 0;
    if (parent_and_group(processes, name, parent, member_group) && member_group == group &&
        keeps_group(parent, group, session)) {
      kept = true;
      break;
    }
  }
  ::closedir(processes);
  return kept;
}

void own_terminal(int terminal) {
  descriptor = terminal;
  static_cast<void>(std::atexit(give_back_at_exit));
}

int owned_terminal() {
  return descriptor;
}

void take_terminal_for_line(int meta_flag) {
  if (terminal_as_editor_left_it()) {
    return;
  }
  // The editor takes the terminal only where it believes it has given it back, so it is told
  // so whenever a handler or another process took it: where it has, that changes nothing.
  give_terminal_back();
  const sigset_t leaving = signals_that_can_wait();
  sigset_t before;
  ::sigprocmask(SIG_BLOCK, &leaving, &before);
  stoppable = can_be_stopped() ? 1 : 0;
  if (::tcgetattr(STDIN_FILENO, &shell_modes) == 0) {
    // Noted before the editor changes anything, for a fault on its way (which no mask holds
    // back) to give back all it may have changed: the rest changes nothing.
    held = 1;
    paste_switched_on = 1;
    paste_switched_on = switch_to_editor_modes(meta_flag) ? 1 : 0;
    held = ::tcgetattr(STDIN_FILENO, &editor_modes) == 0 ? 1 : 0;
  }
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
}

void give_terminal_back() {
  const sigset_t leaving = signals_that_can_wait();
  sigset_t before;
  ::sigprocmask(SIG_BLOCK, &leaving, &before);
  // Asked as late as can be: a job that Ctrl-Z stops under `sh -c` is still on its way to
  // stopping when its shell has stopped, and bash may have put its own modes on since, which
  // SIGTTOU, held back, would not keep these from overwriting.
  if (in_foreground()) {
    switch_to_shell_modes();
  }
  held = 0;
  paste_switched_on = 0;
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
}

void give_terminal_back_at_once() {
  if (held == 0 || !in_foreground()) {
    return;
  }
  if (::tcsetattr(STDIN_FILENO, TCSANOW, &shell_modes) == 0) {
    held = 0;
  }
  if (paste_switched_on != 0) {
    // Nothing is to be done about a failed write here.
    const ssize_t written =
        ::write(descriptor, bracketed_paste_off.data(), bracketed_paste_off.size());
    static_cast<void>(written);
    paste_switched_on = 0;
  }
}

bool stop_is_discarded() {
  return stoppable == 0;
}

bool terminal_as_editor_left_it() {
  struct termios now {};
  return held != 0 && ::tcgetattr(STDIN_FILENO, &now) == 0 && same_modes(now, editor_modes);
}

bool in_foreground() {
  for (;;) {
    const pid_t foreground = ::tcgetpgrp(STDIN_FILENO);
    if (foreground != -1) {
      return foreground == ::getpgrp();
    }
    if (errno != EINTR) {
      return true;
    }
  }
}

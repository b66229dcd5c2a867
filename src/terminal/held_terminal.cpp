#include "held_terminal.hpp"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>

namespace {

// The signals whose default action ends or stops the process. Between two lines they take
// it with the modes put back first; within a line, the editor's own handling of the
// interrupt, the quit, the termination, the hang-up and the suspend stands in front of
// these handlers and gives the terminal back itself. A fault (SIGSEGV and the like) is
// raised again once the modes are back, and ends the process as it would have.
constexpr std::array<int, 19> leaving_signals = {
    SIGINT,  SIGQUIT, SIGTERM, SIGHUP, SIGTSTP, SIGABRT, SIGALRM, SIGUSR1, SIGUSR2,  SIGXCPU,
    SIGXFSZ, SIGPROF, SIGBUS,  SIGFPE, SIGILL,  SIGSEGV, SIGSYS,  SIGTRAP, SIGVTALRM};

// Written with the leaving signals held back, read by their handlers.
struct termios noted_modes {};
// Whether the terminal is in the editor's modes, with noted_modes to put back.
volatile std::sig_atomic_t held = 0;
void (*editor_give_back)() = nullptr;

// Not from the background, where the shell has the terminal in its own modes and a change
// would stop the process.
bool in_foreground() {
  return ::tcgetpgrp(STDIN_FILENO) == ::getpgrp();
}

sigset_t leaving_signal_set() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : leaving_signals) {
    sigaddset(&set, signal);
  }
  return set;
}

void leave_between_lines(int signal);

void catch_between_lines(int signal) {
  struct sigaction action {};
  action.sa_handler = leave_between_lines;
  action.sa_mask = leaving_signal_set();
  ::sigaction(signal, &action, nullptr);
}

// The signal's default action, the noted modes put back first. After a stop, the editor
// takes the terminal again at the next line.
void leave_between_lines(int signal) {
  const int saved_errno = errno;
  if (held != 0 && in_foreground() && ::tcsetattr(STDIN_FILENO, TCSANOW, &noted_modes) == 0) {
    held = 0;
  }
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  ::sigaction(signal, &default_action, nullptr);
  static_cast<void>(::raise(signal));
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  // Taken here: the process ends, or stops until it is continued.
  ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
  catch_between_lines(signal);
  errno = saved_errno;
}

void give_back_at_exit() {
  if (held != 0 && in_foreground()) {
    editor_give_back();
  }
}

}  // namespace

// A signal that was ignored, or handled, when the editor opened stays so.
void see_to_endings(void (*give_back)()) {
  editor_give_back = give_back;
  static_cast<void>(std::atexit(give_back_at_exit));
  for (const int signal : leaving_signals) {
    struct sigaction before {};
    if (::sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_DFL) {
      catch_between_lines(signal);
    }
  }
}

void note_terminal_modes() {
  if (held != 0) {
    return;
  }
  const sigset_t leaving = leaving_signal_set();
  sigset_t before;
  ::sigprocmask(SIG_BLOCK, &leaving, &before);
  if (::tcgetattr(STDIN_FILENO, &noted_modes) == 0) {
    held = 1;
  }
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
}

void forget_terminal_modes() {
  held = 0;
}

bool terminal_in_line_mode() {
  struct termios modes {};
  return ::tcgetattr(STDIN_FILENO, &modes) == 0 && (modes.c_lflag & ICANON) != 0;
}

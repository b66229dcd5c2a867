#include "typing_signals.hpp"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstddef>

#include "signal_policy.hpp"
#include "terminal_owner.hpp"

namespace {

// While a line is typed the terminal is in the editor's modes, so no signal of the policy
// may take its default action then: an end or a stop would leave the terminal raw behind
// the program. Nor may a resume find the terminal in the shell's modes unseen, or a new
// window size go unnoticed. So they are caught, held back but while the editor waits for a
// key, and acted on there, between two keys, where the editor's line is whole: the
// terminal is given back before the process ends or stops, and taken again, with the line
// shown anew, when it goes on. A signal the program raises by its own instruction cannot
// wait: the handler between lines (terminal_owner) gives the terminal back at once.
constexpr int signal_limit = NSIG;
// Written by the handler, read and cleared only while the signals are held back, and the
// handler holds them all back too, so no write is lost.
std::array<volatile std::sig_atomic_t, signal_limit> caught{};
std::array<struct sigaction, signal_limit> actions_before{};
std::array<bool, signal_limit> taken{};
sigset_t typing_signal_set;
// The signal mask outside the reading of a line, in force while the editor waits for a key.
sigset_t waiting_mask;
// The editor's side of the signals, for the line being read.
TypingTerminal editor_terminal{};

std::size_t index_of(int signal) {
  return static_cast<std::size_t>(signal);
}

void note_signal(int signal) {
  caught[index_of(signal)] = 1;
}

bool take_caught(int signal) {
  if (caught[index_of(signal)] == 0) {
    return false;
  }
  caught[index_of(signal)] = 0;
  return true;
}

bool any_caught() {
  for (const int signal : {SIGCONT, SIGWINCH}) {
    if (caught[index_of(signal)] != 0) {
      return true;
    }
  }
  for (std::size_t i = 0; i < leaving_signal_count(); ++i) {
    if (caught[index_of(leaving_signal(i))] != 0) {
      return true;
    }
  }
  return false;
}

struct sigaction action_of(void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  // Only the wait for a key lets the signals in, and ppoll is never restarted: it ends, and
  // the signal is acted on.
  action.sa_mask = typing_signal_set;
  return action;
}

// Lets signal take its default action on the process. Returns only if the action was to go
// on: after a stop, once the process is continued, or where no stop happened.
void take_default_action(int signal) {
  const struct sigaction default_action = action_of(SIG_DFL);
  ::sigaction(signal, &default_action, nullptr);
  static_cast<void>(::raise(signal));
  // Held back until here, where the process ends or stops, and where a resume, and a
  // signal sent while it was stopped, are noted.
  ::sigprocmask(SIG_SETMASK, &waiting_mask, nullptr);
  ::sigprocmask(SIG_BLOCK, &typing_signal_set, nullptr);
  const struct sigaction catching = action_of(note_signal);
  ::sigaction(signal, &catching, nullptr);
}

void end_with(int signal) {
  if (in_foreground()) {
    editor_terminal.leave();
  }
  take_default_action(signal);
}

// Returns whether the terminal was left for the stop.
bool stop_with(int signal) {
  // Where the group is orphaned, the kernel discards the stop: nothing changes, and the
  // line goes on being edited.
  if (!can_be_stopped()) {
    return false;
  }
  const bool foreground = in_foreground();
  if (foreground) {
    editor_terminal.leave();
  }
  take_default_action(signal);
  return foreground;
}

bool ending_caught() {
  for (std::size_t i = 0; i < leaving_signal_count(); ++i) {
    const int signal = leaving_signal(i);
    if (default_action_of(signal) != DefaultAction::stop && caught[index_of(signal)] != 0) {
      return true;
    }
  }
  return false;
}

int act_on_caught_signals() {
  while (any_caught()) {
    for (std::size_t i = 0; i < leaving_signal_count(); ++i) {
      const int signal = leaving_signal(i);
      if (default_action_of(signal) != DefaultAction::stop && take_caught(signal)) {
        end_with(signal);
      }
    }
    bool left = false;
    for (std::size_t i = 0; i < leaving_signal_count(); ++i) {
      const int signal = leaving_signal(i);
      if (default_action_of(signal) == DefaultAction::stop && take_caught(signal)) {
        caught[index_of(SIGCONT)] = 0;
        left = stop_with(signal) || left;
      }
    }
    // A signal that ends the process, sent while it was stopped, came in with the resume
    // (`kill %1` sends SIGTERM, then SIGCONT; a shell that exits leaves its stopped jobs
    // SIGHUP and SIGCONT). It is acted on first, in the next round, and nothing is drawn.
    if (left && ending_caught()) {
      continue;
    }
    const bool resumed = take_caught(SIGCONT);
    const bool resized = take_caught(SIGWINCH);
    // After a stop from outside (SIGSTOP) the resume is all there is to see. A job continued
    // in the background (`bg`) leaves the terminal to the shell: it stops again, as a read
    // of the terminal would stop it, and the shell continues it when it brings it to the
    // foreground, a resume acted on in the next round. The shell would not continue a job
    // that is running when it brings it to the foreground, so the program would not know.
    if (!in_foreground()) {
      if (const int error = wait_until_in_foreground(); error != 0) {
        return error;
      }
      // Brought to the foreground: whether the shell changed the terminal meanwhile is
      // looked at in the next round.
      caught[index_of(SIGCONT)] = 1;
      caught[index_of(SIGWINCH)] = resized ? 1 : 0;
      continue;
    }
    // A resume that followed no stop, the terminal as the editor left it, changes nothing.
    if (left || (resumed && !terminal_as_editor_left_it())) {
      editor_terminal.come_back();
    } else if (resized) {
      editor_terminal.fit_new_size();
    }
  }
  return 0;
}

// A signal that came while a key was waiting is let in: a wait that finds a key ready lets
// none in, so a paste would otherwise hold back a resize or a stop to its end.
void let_pending_signals_in() {
  sigset_t pending;
  if (::sigpending(&pending) != 0) {
    return;
  }
  for (int signal = 1; signal < signal_limit; ++signal) {
    if (sigismember(&typing_signal_set, signal) == 1 && sigismember(&pending, signal) == 1) {
      ::sigprocmask(SIG_SETMASK, &waiting_mask, nullptr);
      ::sigprocmask(SIG_BLOCK, &typing_signal_set, nullptr);
      return;
    }
  }
}

// Each signal taken for a line: those of the policy that take their default action, save
// those the program raises itself, and the resume and the window's new size unless ignored.
bool taken_for_line(int signal) {
  if (signal == SIGCONT || signal == SIGWINCH) {
    return actions_before[index_of(signal)].sa_handler != SIG_IGN;
  }
  return !left_as_found(signal) && !raised_by_the_program(signal);
}

}  // namespace

int wait_until_in_foreground() {
  while (!in_foreground()) {
    // As a read of the terminal from the background fails there: with SIGTTIN ignored, or
    // in an orphaned group, whose stops the kernel discards.
    if (left_as_found(SIGTTIN) || !can_be_stopped()) {
      return EIO;
    }
    // As a read of the terminal from the background would: the whole job stops, until the
    // shell brings it to the foreground. The program's handler of SIGTTIN stands aside
    // meanwhile, and the stop is let in.
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    struct sigaction before {};
    ::sigaction(SIGTTIN, &default_action, &before);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, SIGTTIN);
    sigset_t mask;
    ::sigprocmask(SIG_UNBLOCK, &only, &mask);
    const int sent = ::kill(0, SIGTTIN);
    const int error = errno;
    ::sigprocmask(SIG_SETMASK, &mask, nullptr);
    ::sigaction(SIGTTIN, &before, nullptr);
    if (sent != 0) {
      return error;
    }
  }
  return 0;
}

void take_typing_signals(const TypingTerminal& terminal) {
  editor_terminal = terminal;
  sigemptyset(&typing_signal_set);
  const auto consider = [](int signal) {
    ::sigaction(signal, nullptr, &actions_before[index_of(signal)]);
    taken[index_of(signal)] = taken_for_line(signal);
    if (taken[index_of(signal)]) {
      sigaddset(&typing_signal_set, signal);
    }
  };
  consider(SIGCONT);
  consider(SIGWINCH);
  for (std::size_t i = 0; i < leaving_signal_count(); ++i) {
    consider(leaving_signal(i));
  }
  ::sigprocmask(SIG_BLOCK, &typing_signal_set, &waiting_mask);
  const struct sigaction catching = action_of(note_signal);
  for (int signal = 1; signal < signal_limit; ++signal) {
    if (taken[index_of(signal)]) {
      ::sigaction(signal, &catching, nullptr);
    }
  }
}

void give_back_typing_signals() {
  for (int signal = 1; signal < signal_limit; ++signal) {
    if (taken[index_of(signal)]) {
      ::sigaction(signal, &actions_before[index_of(signal)], nullptr);
      taken[index_of(signal)] = false;
    }
    caught[index_of(signal)] = 0;
  }
  ::sigprocmask(SIG_SETMASK, &waiting_mask, nullptr);
}

int wait_for_key() {
  for (;;) {
    let_pending_signals_in();
    if (const int error = act_on_caught_signals(); error != 0) {
      errno = error;
      return -1;
    }
    pollfd ready{STDIN_FILENO, POLLIN, 0};
    // The signals are let through only while waiting, and any that comes then ends the
    // wait: none can slip in between a look at caught_signals and the wait.
    if (::ppoll(&ready, 1, nullptr, &waiting_mask) >= 0) {
      return 0;
    }
    if (errno != EINTR) {
      return -1;
    }
  }
}

int read_typed_byte(unsigned char& byte) {
  for (;;) {
    if (wait_for_key() != 0) {
      return -1;
    }
    const ssize_t count = ::read(STDIN_FILENO, &byte, 1);
    if (count >= 0) {
      return static_cast<int>(count);
    }
    if (errno != EINTR && errno != EAGAIN) {
      return -1;
    }
  }
}

#include "typing_signals.hpp"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <initializer_list>

namespace {

// While a line is typed the terminal is in the editor's modes, so none of these may take
// its default action then: an end or a stop would leave the terminal raw behind the
// program, a resume would find it in the driver's line mode (a shell puts back its own),
// and a new window size would go unnoticed. They are caught, held back but while the
// editor waits for a key, and acted on there, between two keys, where the editor's line
// is whole: the terminal is given back before the process ends or stops, and taken again,
// with the line shown anew, when it goes on.
constexpr std::array<int, 7> typing_signals = {SIGINT,  SIGQUIT, SIGTERM, SIGHUP,
                                               SIGTSTP, SIGCONT, SIGWINCH};
constexpr std::array<int, 4> ending_signals = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};
// A bit for each of typing_signals that has been caught and not yet acted on. Written by
// the handler, read and cleared only while the signals are held back, and the handler
// holds them all back too, so no write is lost.
volatile std::sig_atomic_t caught_signals = 0;
std::array<struct sigaction, typing_signals.size()> signal_actions_before{};
sigset_t typing_signal_set;
// The signal mask outside the reading of a line, in force while the editor waits for a key.
sigset_t waiting_mask;
// The editor's side of the signals, for the line being read.
TypingTerminal editor_terminal{};

int signal_bit(int signal) {
  for (std::size_t i = 0; i < typing_signals.size(); ++i) {
    if (typing_signals[i] == signal) {
      return 1 << i;
    }
  }
  return 0;
}

int ending_bits() {
  int bits = 0;
  for (const int ending : ending_signals) {
    bits |= signal_bit(ending);
  }
  return bits;
}

void note_signal(int signal) {
  caught_signals = caught_signals | signal_bit(signal);
}

struct sigaction action_of(void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  // Only the wait for a key lets the signals in, and ppoll is never restarted: it ends, and
  // the signal is acted on.
  action.sa_mask = typing_signal_set;
  return action;
}

// Whether the process group has the terminal. A group in the background (continued by
// `kill %1`, or left behind by a shell that exited) must not touch it: the shell has it,
// in the shell's modes, and a change from the background would stop the process again.
bool in_foreground() {
  return ::tcgetpgrp(STDIN_FILENO) == ::getpgrp();
}

// Lets signal take its default action on the process, the terminal given back first if
// the process has it. Returns only if the action was to go on: after a stop, once the
// process is continued.
void take_default_action(int signal) {
  if (in_foreground()) {
    editor_terminal.leave();
  }
  const struct sigaction default_action = action_of(SIG_DFL);
  ::sigaction(signal, &default_action, nullptr);
  static_cast<void>(::raise(signal));
  // Held back until here, where the process ends or stops.
  ::sigprocmask(SIG_SETMASK, &waiting_mask, nullptr);
  ::sigprocmask(SIG_BLOCK, &typing_signal_set, nullptr);
  const struct sigaction catching = action_of(note_signal);
  ::sigaction(signal, &catching, nullptr);
}

void act_on_caught_signals() {
  while (caught_signals != 0) {
    const int caught = caught_signals;
    caught_signals = 0;
    for (const int ending : ending_signals) {
      if ((caught & signal_bit(ending)) != 0) {
        take_default_action(ending);
      }
    }
    const bool stopped = (caught & signal_bit(SIGTSTP)) != 0;
    if (stopped) {
      take_default_action(SIGTSTP);
      // The resume that continued the process is the one acted on just below.
      caught_signals = caught_signals & ~signal_bit(SIGCONT);
      // A signal that ends the process, sent while it was stopped, came in with the resume
      // (`kill %1` sends SIGTERM, then SIGCONT; a shell that exits leaves its stopped jobs
      // SIGHUP and SIGCONT). It is acted on first, in the next round, and nothing is drawn.
      if ((caught_signals & ending_bits()) != 0) {
        continue;
      }
    }
    // After a stop from outside (SIGSTOP) the resume is all there is to see. A job continued
    // in the background (`bg`) leaves the terminal to the shell: it stops again, as a read
    // of the terminal would stop it, and the shell continues it when it brings it to the
    // foreground, a resume acted on in the next round. The shell would not continue a job
    // that is running when it brings it to the foreground, so the program would not know.
    if (!in_foreground()) {
      wait_until_in_foreground();
      continue;
    }
    if (stopped || (caught & signal_bit(SIGCONT)) != 0) {
      editor_terminal.come_back();
    } else if ((caught & signal_bit(SIGWINCH)) != 0) {
      editor_terminal.fit_new_size();
    }
  }
}

// A signal that came while a key was waiting is let in: a wait that finds a key ready lets
// none in, so a paste would otherwise hold back a resize or a stop to its end.
void let_pending_signals_in() {
  sigset_t pending;
  if (::sigpending(&pending) != 0) {
    return;
  }
  for (const int signal : typing_signals) {
    if (sigismember(&pending, signal) == 1) {
      ::sigprocmask(SIG_SETMASK, &waiting_mask, nullptr);
      ::sigprocmask(SIG_BLOCK, &typing_signal_set, nullptr);
      return;
    }
  }
}

// Whether signal can stop the process: it takes its default action, and is not held back.
bool stops_the_process(int signal) {
  struct sigaction action {};
  sigset_t blocked;
  return ::sigaction(signal, nullptr, &action) == 0 && action.sa_handler == SIG_DFL &&
         ::sigprocmask(SIG_BLOCK, nullptr, &blocked) == 0 && sigismember(&blocked, signal) == 0;
}

}  // namespace

void wait_until_in_foreground() {
  for (;;) {
    const pid_t foreground = ::tcgetpgrp(STDIN_FILENO);
    if (foreground == -1 || foreground == ::getpgrp() || !stops_the_process(SIGTTIN)) {
      return;
    }
    // As a read of the terminal from the background would: the whole job stops, until the
    // shell brings it to the foreground.
    if (::kill(0, SIGTTIN) != 0) {
      return;
    }
  }
}

void take_typing_signals(const TypingTerminal& terminal) {
  editor_terminal = terminal;
  sigemptyset(&typing_signal_set);
  for (const int signal : typing_signals) {
    sigaddset(&typing_signal_set, signal);
  }
  ::sigprocmask(SIG_BLOCK, &typing_signal_set, &waiting_mask);
  const struct sigaction catching = action_of(note_signal);
  for (std::size_t i = 0; i < typing_signals.size(); ++i) {
    ::sigaction(typing_signals[i], nullptr, &signal_actions_before[i]);
    if (signal_actions_before[i].sa_handler != SIG_IGN) {
      ::sigaction(typing_signals[i], &catching, nullptr);
    }
  }
}

void give_back_typing_signals() {
  for (std::size_t i = 0; i < typing_signals.size(); ++i) {
    ::sigaction(typing_signals[i], &signal_actions_before[i], nullptr);
  }
  caught_signals = 0;
  ::sigprocmask(SIG_SETMASK, &waiting_mask, nullptr);
}

int wait_for_key() {
  for (;;) {
    let_pending_signals_in();
    act_on_caught_signals();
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

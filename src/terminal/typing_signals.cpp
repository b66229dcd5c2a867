#include "typing_signals.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstddef>

#include "signal_policy.hpp"
#include "terminal_owner.hpp"

namespace {

// While a line is typed the terminal is in the editor's modes, so no signal may take its
// default action then: an end or a stop would leave the terminal raw behind the program, a
// resume find it in the shell's modes unseen, a new size go unnoticed. Between two keys the
// line is whole: the terminal is given back before the process ends or stops, and taken
// again, with the line shown anew, when it goes on.
//
// A stop within a line is left pending, held back even in the wait for a key (a signalfd
// ends the wait), never taken and raised again, which would discard a resume sent meanwhile:
// under a shell without job control, fg may resume the program before it has stopped. Left
// pending, the stop is discarded by the kernel when a resume follows it.
//
// Whether the handler leaves a signal to the editor. Written with the signals held back.
volatile std::sig_atomic_t left_for_editor = 0;
// Written by the handler, read and cleared only while the signals are held back, and the
// handler holds them all back too, so no write is lost.
std::array<volatile std::sig_atomic_t, NSIG> caught{};
// The signals the handler has; those held back while a line is typed; those that stop the
// process, held back even in the wait for a key.
sigset_t handled_signal_set;
sigset_t typing_signal_set;
sigset_t stop_signal_set;
// Readable while one of stop_signal_set is pending; -1 where none could be had, and then a
// stop waits for the next key.
int stop_sent = -1;
// The mask outside the reading of a line; with the stops held back, the one of the wait for
// a key.
sigset_t waiting_mask;
sigset_t key_wait_mask;

std::size_t index_of(int signal) {
  return static_cast<std::size_t>(signal);
}

bool take_caught(int signal) {
  const bool was_caught = caught[index_of(signal)] != 0;
  caught[index_of(signal)] = 0;
  return was_caught;
}

bool stop_pending(int signal) {
  sigset_t pending;
  return sigismember(&stop_signal_set, signal) == 1 && ::sigpending(&pending) == 0 &&
         sigismember(&pending, signal) == 1;
}

bool any_caught() {
  if (std::ranges::any_of(caught, [](const volatile std::sig_atomic_t& one) { return one != 0; })) {
    return true;
  }
  sigset_t pending;
  sigset_t stops;
  return ::sigpending(&pending) == 0 && sigandset(&stops, &pending, &stop_signal_set) == 0 &&
         sigisemptyset(&stops) == 0;
}

void on_signal(int signal);

struct sigaction catching() {
  struct sigaction action {};
  action.sa_handler = on_signal;
  sigfillset(&action.sa_mask);
  // An answer being written goes on after a stop between lines. Within a line only the wait
  // for a key lets the signals in, and ppoll, never restarted, ends for each.
  action.sa_flags = SA_RESTART;
  return action;
}

// Lets the signals pending that mask does not hold back in, for a moment, and their handler
// act on them.
void let_pending_signals_in(const sigset_t& mask) {
  sigset_t before;
  ::sigprocmask(SIG_SETMASK, &mask, &before);
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
}

// Lets signal, raised or pending already, take its default action: the process ends, or
// stops until it is continued (or goes on, where a resume has discarded the stop). Meanwhile
// the signals of letting_in come in too, but the one taken: within a line, a resume and a
// signal sent while the process was stopped are noted on the way.
void take_default_action(int signal, sigset_t letting_in) {
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  ::sigaction(signal, &default_action, nullptr);
  sigdelset(&letting_in, signal);
  let_pending_signals_in(letting_in);
  const struct sigaction caught_again = catching();
  ::sigaction(signal, &caught_again, nullptr);
}

// Between lines, and for a fault: the default action at once, the terminal given back
// first. A stop that the kernel would discard changes nothing. A fault raised again once
// the terminal is back ends the process as it would have.
void act_at_once(int signal) {
  if (default_action_of(signal) == DefaultAction::stop && stop_is_discarded()) {
    return;
  }
  // Raised first, held back in its handler: a resume sent while the terminal is given back
  // discards the stop. One sent since the kernel handed the stop to the handler is lost: the
  // handler cannot be run before the stop is taken from the pending ones.
  static_cast<void>(::raise(signal));
  give_terminal_back_at_once();
  sigset_t in_handler;
  ::sigprocmask(SIG_BLOCK, nullptr, &in_handler);
  take_default_action(signal, in_handler);
}

void on_signal(int signal) {
  const int saved_errno = errno;
  if (left_for_editor != 0 && !raised_by_the_program(signal)) {
    caught[index_of(signal)] = 1;
  } else if (signal != SIGCONT && signal != SIGWINCH) {
    // Between lines a resume and a new size need nothing: the next line looks at the
    // terminal afresh.
    act_at_once(signal);
  }
  errno = saved_errno;
}

// After a stop the terminal is the shell's, and the cursor where the shell left it (after
// `fg`, below the shell's lines): a signal sent meanwhile ends the process without moving it.
void end_with(int signal) {
  if (in_foreground() && terminal_as_editor_left_it()) {
    leave_terminal();
  }
  static_cast<void>(::raise(signal));
  take_default_action(signal, key_wait_mask);
}

// Returns whether the terminal was left for the stop, which is pending: raised again, it
// would discard a resume that came since. Where the group is orphaned, the kernel discards
// the stop as it takes its default action: nothing changes, and the line goes on.
bool stop_with(int signal) {
  const bool leaving = can_be_stopped() && in_foreground();
  if (leaving) {
    leave_terminal();
  }
  take_default_action(signal, key_wait_mask);
  return leaving;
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
      if (stop_pending(signal)) {
        left = stop_with(signal) || left;
      }
    }
    // A signal that ends the process, sent while it was stopped, came in with the resume
    // (`kill %1` sends SIGTERM, then SIGCONT; a shell that exits leaves its stopped jobs
    // SIGHUP and SIGCONT). It is acted on first, in the next round, and nothing is drawn;
    // then the terminal is taken again, resumed or not (SIGCONT may be ignored).
    if (left) {
      caught[index_of(SIGCONT)] = 1;
      continue;
    }
    const bool resumed = take_caught(SIGCONT);
    const bool resized = take_caught(SIGWINCH);
    // After a stop from outside (SIGSTOP) the resume is all there is to see. A job continued
    // in the background (`bg`) leaves the terminal to the shell: it stops again, as a read
    // would, for the shell to continue it as it brings it to the foreground (the shell would
    // not continue a running job, and the program would not know).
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
    if (resumed && !terminal_as_editor_left_it()) {
      come_back_to_terminal();
    } else if (resized) {
      fit_new_size();
    }
  }
  return 0;
}

// Waits until standard input has a byte to read (or its end, or an error), acting on the
// signals caught before then. Returns 0, or -1 with errno (EIO where a job continued in the
// background can never have the terminal).
int wait_for_key() {
  for (;;) {
    // A signal that came while a key was waiting: a wait that finds a key ready lets none
    // in, so a paste would otherwise hold back a resize or a stop to its end.
    let_pending_signals_in(key_wait_mask);
    if (const int error = act_on_caught_signals(); error != 0) {
      errno = error;
      return -1;
    }
    std::array<pollfd, 2> ready{{{STDIN_FILENO, POLLIN, 0}, {stop_sent, POLLIN, 0}}};
    // The signals are let through only while waiting, and any that comes then ends the
    // wait, as a stop does, pending: none can slip in between a look at the caught signals
    // and the wait.
    const int count = ::ppoll(ready.data(), ready.size(), nullptr, &key_wait_mask);
    if (count > 0 && ready[0].revents != 0) {
      return 0;
    }
    if (count < 0 && errno != EINTR) {
      return -1;
    }
  }
}

}  // namespace

int wait_until_in_foreground() {
  if (in_foreground()) {
    return 0;
  }
  // Meanwhile a signal that ends the process is acted on at once, as between lines, also one
  // held back before, with nothing given back: the terminal is the shell's. The stop is the
  // kernel's own, the program's handler of SIGTTIN standing aside.
  sigset_t leaving = handled_signal_set;
  sigdelset(&leaving, SIGCONT);
  sigdelset(&leaving, SIGWINCH);
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  struct sigaction before {};
  const bool stops_by_default = sigismember(&leaving, SIGTTIN) == 1;
  if (stops_by_default) {
    ::sigaction(SIGTTIN, &default_action, &before);
  }
  const std::sig_atomic_t left = left_for_editor;
  left_for_editor = 0;
  sigset_t mask;
  ::sigprocmask(SIG_UNBLOCK, &leaving, &mask);
  // A read of no bytes is the kernel's own check of a read from the background, made at once
  // with its look at who has the terminal: the job stops until the shell brings it to the
  // foreground, and the read, taken up again, returns 0; or it fails with EIO.
  std::array<unsigned char, 1> none{};
  ssize_t read = 0;
  do {
    read = ::read(STDIN_FILENO, none.data(), 0);
  } while (read < 0 && errno == EINTR);
  const int error = read < 0 ? errno : 0;
  ::sigprocmask(SIG_SETMASK, &mask, nullptr);
  left_for_editor = left;
  if (stops_by_default) {
    ::sigaction(SIGTTIN, &before, nullptr);
  }
  return error;
}

void catch_leaving_signals() {
  note_signals_at_start();
  sigemptyset(&handled_signal_set);
  // A signal left as found, and ignored, is never pending: holding it back changes nothing.
  typing_signal_set = signals_that_can_wait();
  const struct sigaction action = catching();
  for (const int signal : {SIGCONT, SIGWINCH}) {
    struct sigaction before {};
    if (::sigaction(signal, nullptr, &before) == 0 && before.sa_handler != SIG_IGN) {
      sigaddset(&handled_signal_set, signal);
      sigaddset(&typing_signal_set, signal);
      ::sigaction(signal, &action, nullptr);
    }
  }
  sigemptyset(&stop_signal_set);
  for (std::size_t i = 0; i < leaving_signal_count(); ++i) {
    const int signal = leaving_signal(i);
    if (!left_as_found(signal)) {
      sigaddset(&handled_signal_set, signal);
      if (default_action_of(signal) == DefaultAction::stop) {
        sigaddset(&stop_signal_set, signal);
      }
      ::sigaction(signal, &action, nullptr);
    }
  }
  stop_sent = ::signalfd(-1, &stop_signal_set, SFD_CLOEXEC | SFD_NONBLOCK);
}

void take_typing_signals() {
  ::sigprocmask(SIG_BLOCK, &typing_signal_set, &waiting_mask);
  sigorset(&key_wait_mask, &waiting_mask, &stop_signal_set);
  std::ranges::fill(caught, 0);
  left_for_editor = 1;
}

void give_back_typing_signals() {
  left_for_editor = 0;
  std::ranges::fill(caught, 0);
  ::sigprocmask(SIG_SETMASK, &waiting_mask, nullptr);
}

bool line_being_typed() {
  return left_for_editor != 0;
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

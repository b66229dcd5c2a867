#include "signal_policy.hpp"

#include <algorithm>
#include <array>
#include <csignal>

namespace {

struct Leaving {
  int signal;
  DefaultAction action;
};

// signal(7), Linux: every signal whose default is Term, Core (an end too, here) or Stop,
// SIGKILL and SIGSTOP aside, and SIGPIPE, which the program ignores from its start so that a
// write to a closed pipe fails and is reported. The real-time signals, whose default is Term
// too, follow at run time: SIGRTMIN is not a constant in glibc, which keeps the first few
// for its threads.
constexpr std::array fixed_signals = {
    Leaving{SIGHUP, DefaultAction::end},    Leaving{SIGINT, DefaultAction::end},
    Leaving{SIGQUIT, DefaultAction::end},   Leaving{SIGILL, DefaultAction::end},
    Leaving{SIGTRAP, DefaultAction::end},   Leaving{SIGABRT, DefaultAction::end},
    Leaving{SIGBUS, DefaultAction::end},    Leaving{SIGFPE, DefaultAction::end},
    Leaving{SIGUSR1, DefaultAction::end},   Leaving{SIGSEGV, DefaultAction::end},
    Leaving{SIGUSR2, DefaultAction::end},   Leaving{SIGALRM, DefaultAction::end},
    Leaving{SIGTERM, DefaultAction::end},
#ifdef SIGSTKFLT
    Leaving{SIGSTKFLT, DefaultAction::end},
#endif
    Leaving{SIGTSTP, DefaultAction::stop},  Leaving{SIGTTIN, DefaultAction::stop},
    Leaving{SIGTTOU, DefaultAction::stop},  Leaving{SIGXCPU, DefaultAction::end},
    Leaving{SIGXFSZ, DefaultAction::end},   Leaving{SIGVTALRM, DefaultAction::end},
    Leaving{SIGPROF, DefaultAction::end},
#ifdef SIGIO
    Leaving{SIGIO, DefaultAction::end},
#elif defined(SIGPOLL)
    Leaving{SIGPOLL, DefaultAction::end},
#endif
#ifdef SIGPWR
    Leaving{SIGPWR, DefaultAction::end},
#endif
#ifdef SIGLOST
    Leaving{SIGLOST, DefaultAction::end},
#endif
#ifdef SIGEMT
    Leaving{SIGEMT, DefaultAction::end},
#endif
    Leaving{SIGSYS, DefaultAction::end},
};

constexpr std::array raised_by_instruction = {SIGILL, SIGTRAP, SIGABRT, SIGBUS,
                                              SIGFPE, SIGSEGV, SIGSYS};

// One past the highest signal number; NSIG counts signal 0.
constexpr int signal_limit = NSIG;

// Written once at start, before any handler of the program's, and only read afterwards.
std::array<bool, signal_limit> found_handled{};

std::size_t real_time_count() {
  return static_cast<std::size_t>(SIGRTMAX - SIGRTMIN + 1);
}

}  // namespace

std::size_t leaving_signal_count() {
  return fixed_signals.size() + real_time_count();
}

int leaving_signal(std::size_t index) {
  return index < fixed_signals.size() ? fixed_signals[index].signal
                                      : SIGRTMIN + static_cast<int>(index - fixed_signals.size());
}

DefaultAction default_action_of(int signal) {
  for (const Leaving& leaving : fixed_signals) {
    if (leaving.signal == signal) {
      return leaving.action;
    }
  }
  return DefaultAction::end;
}

bool raised_by_the_program(int signal) {
  return std::ranges::find(raised_by_instruction, signal) != raised_by_instruction.end();
}

sigset_t signals_that_can_wait() {
  sigset_t set;
  sigemptyset(&set);
  for (std::size_t i = 0; i < leaving_signal_count(); ++i) {
    if (!raised_by_the_program(leaving_signal(i))) {
      sigaddset(&set, leaving_signal(i));
    }
  }
  return set;
}

void note_signals_at_start() {
  for (std::size_t i = 0; i < leaving_signal_count(); ++i) {
    const int signal = leaving_signal(i);
    struct sigaction before {};
    found_handled[static_cast<std::size_t>(signal)] =
        ::sigaction(signal, nullptr, &before) != 0 || before.sa_handler != SIG_DFL;
  }
}

bool left_as_found(int signal) {
  return signal <= 0 || signal >= signal_limit || found_handled[static_cast<std::size_t>(signal)];
}

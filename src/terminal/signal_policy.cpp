#include "signal_policy.hpp"

#include <algorithm>
#include <array>
#include <csignal>
#include <span>

namespace {

struct Leaving {
  int signal;
  DefaultAction action;
  // Raised by the program's own instruction (a bad address, an illegal instruction, abort).
  bool raised_by_the_program;
  // Ignored, or handled, when the program started: it stays so.
  bool found_handled = false;
};

constexpr Leaving ending(int signal) {
  return Leaving{signal, DefaultAction::end, false};
}

constexpr Leaving stopping(int signal) {
  return Leaving{signal, DefaultAction::stop, false};
}

constexpr Leaving raised_by_instruction(int signal) {
  return Leaving{signal, DefaultAction::end, true};
}

// signal(7), Linux: every signal whose default is Term, Core (an end too, here) or Stop,
// SIGKILL and SIGSTOP aside, and SIGPIPE, which the program ignores from its start so that a
// write to a closed pipe fails and is reported. The real-time signals, whose default is Term
// too, follow at run time: SIGRTMIN is not a constant in glibc, which keeps the first few
// for its threads.
constexpr std::array fixed_signals = {
    ending(SIGHUP),
    ending(SIGINT),
    ending(SIGQUIT),
    raised_by_instruction(SIGILL),
    raised_by_instruction(SIGTRAP),
    raised_by_instruction(SIGABRT),
    raised_by_instruction(SIGBUS),
    raised_by_instruction(SIGFPE),
    ending(SIGUSR1),
    raised_by_instruction(SIGSEGV),
    ending(SIGUSR2),
    ending(SIGALRM),
    ending(SIGTERM),
#ifdef SIGSTKFLT
    ending(SIGSTKFLT),
#endif
    stopping(SIGTSTP),
    stopping(SIGTTIN),
    stopping(SIGTTOU),
    ending(SIGXCPU),
    ending(SIGXFSZ),
    ending(SIGVTALRM),
    ending(SIGPROF),
#ifdef SIGIO
    ending(SIGIO),
#elif defined(SIGPOLL)
    ending(SIGPOLL),
#endif
#ifdef SIGPWR
    ending(SIGPWR),
#endif
#ifdef SIGLOST
    ending(SIGLOST),
#endif
#ifdef SIGEMT
    ending(SIGEMT),
#endif
    raised_by_instruction(SIGSYS),
};

// One past the highest signal number; NSIG counts signal 0.
constexpr int signal_limit = NSIG;

// The one table: the fixed rows, then one for each real-time signal, each with its state as
// found at start. Made once at start, before any handler of the program's, and only read
// afterwards.
std::array<Leaving, fixed_signals.size() + signal_limit> table{};
std::size_t row_count = 0;

const Leaving* row_of(int signal) {
  const auto rows = std::span(table).first(row_count);
  const auto row = std::ranges::find(rows, signal, &Leaving::signal);
  return row != rows.end() ? &*row : nullptr;
}

}  // namespace

std::size_t leaving_signal_count() {
  return row_count;
}

int leaving_signal(std::size_t index) {
  return table[index].signal;
}

DefaultAction default_action_of(int signal) {
  const Leaving* const row = row_of(signal);
  return row != nullptr ? row->action : DefaultAction::end;
}

bool raised_by_the_program(int signal) {
  const Leaving* const row = row_of(signal);
  return row != nullptr && row->raised_by_the_program;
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
  row_count = 0;
  for (const Leaving& fixed : fixed_signals) {
    table[row_count++] = fixed;
  }
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) {
    table[row_count++] = ending(signal);
  }
  for (Leaving& row : std::span(table).first(row_count)) {
    struct sigaction before {};
    row.found_handled =
        ::sigaction(row.signal, nullptr, &before) != 0 || before.sa_handler != SIG_DFL;
  }
}

bool left_as_found(int signal) {
  const Leaving* const row = row_of(signal);
  return row == nullptr || row->found_handled;
}

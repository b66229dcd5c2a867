#include "signal_policy.hpp"

#include <algorithm>
#include <array>
#include <csignal>
#include <span>

namespace {

// What a signal's default action does: ends the process, stops it, or ends it where the
// program's own instruction raises it (a bad address, an illegal instruction, abort).
enum class Kind { ending, stopping, by_instruction };
using enum Kind;

struct Leaving {
  int signal;
  Kind kind;
  bool found_handled = false;
};

// signal(7), Linux: every signal whose default is Term, Core or Stop, but SIGKILL, SIGSTOP
// and SIGPIPE, which the program ignores so that a write to a closed pipe fails and is
// reported. The real-time ones follow at run time: glibc keeps the first few for its threads.
constexpr Leaving fixed_signals[] = {
    {SIGHUP, ending},          {SIGINT, ending},          {SIGQUIT, ending},
    {SIGILL, by_instruction},  {SIGTRAP, by_instruction}, {SIGABRT, by_instruction},
    {SIGBUS, by_instruction},  {SIGFPE, by_instruction},  {SIGUSR1, ending},
    {SIGSEGV, by_instruction}, {SIGUSR2, ending},         {SIGALRM, ending},
    {SIGTERM, ending},         {SIGTSTP, stopping},       {SIGTTIN, stopping},
    {SIGTTOU, stopping},       {SIGXCPU, ending},         {SIGXFSZ, ending},
    {SIGVTALRM, ending},       {SIGPROF, ending},         {SIGSYS, by_instruction}};

// Those that some processors have and others not.
constexpr Leaving processors_signals[] = {
#ifdef SIGSTKFLT
    {SIGSTKFLT, ending},
#endif
#ifdef SIGIO
    {SIGIO, ending},
#elif defined(SIGPOLL)
    {SIGPOLL, ending},
#endif
#ifdef SIGPWR
    {SIGPWR, ending},
#endif
#ifdef SIGLOST
    {SIGLOST, ending},
#endif
#ifdef SIGEMT
    {SIGEMT, ending},
#endif
};

// One past the highest signal number; NSIG counts signal 0.
constexpr int signal_limit = NSIG;

// The one table: the rows above and one for each real-time signal.
std::array<Leaving, std::size(fixed_signals) + std::size(processors_signals) + signal_limit>
    table{};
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
  return row != nullptr && row->kind == stopping ? DefaultAction::stop : DefaultAction::end;
}

bool raised_by_the_program(int signal) {
  const Leaving* const row = row_of(signal);
  return row != nullptr && row->kind == by_instruction;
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
  for (const Leaving& row : fixed_signals) {
    table[row_count++] = row;
  }
  for (const Leaving& row : processors_signals) {
    table[row_count++] = row;
  }
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) {
    table[row_count++] = Leaving{signal, ending};
  }
  // In the order of their numbers, as the kernel delivers those pending together.
  std::ranges::sort(std::span(table).first(row_count), {}, &Leaving::signal);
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

// tvchan: the band, centre frequency and field strengths of television channels 2 to 36.

#include <csignal>

#include "dialogue.hpp"

int main() {
  // A closed pipe must fail the write, to be reported, not end the process in silence.
  std::signal(SIGPIPE, SIG_IGN);
  return run_dialogue();
}

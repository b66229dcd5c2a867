// tvchan: the band, centre frequency and field strengths of television channels 2 to 36.

#include <array>
#include <csignal>
#include <string>
#include <string_view>
#include <variant>

#include "band_report.hpp"
#include "fatal_report.hpp"
#include "line_input.hpp"
#include "line_output.hpp"
#include "number_text.hpp"
#include "os_error_detail.hpp"
#include "utf8_text.hpp"

namespace {

constexpr std::string_view prompt = "Input channel (2 through 36) or 0 to exit";
constexpr float lowestchannel = 2.0f;
constexpr float highestchannel = 36.0f;

// Asks for a channel, then reads, trims and parses one line; a line that cannot be read or
// is not a number ends the process.
float read_channel() {
  std::string channel;
  if (const int error = read_line(channel, prompt); error != 0) {
    std::array<char, error_detail_capacity> detail;
    fatal_report("Failed to read line", describe_read_error(error, detail));
  }
  const ParseResult parsed = parse_value(trim_white_space(channel));
  if (const ParseFailure* failure = std::get_if<ParseFailure>(&parsed)) {
    fatal_report("Please type a number", parse_failure_name(*failure));
  }
  // fatal_report does not return, so a float is all that is left.
  return *std::get_if<float>(&parsed);
}

// Turns until a channel outside 2 to 36; returns the exit status.
int run_dialogue() {
  for (;;) {
    const float channel = read_channel();
    report_band(channel, write_line);
    // A NaN is neither below nor above the range, so the dialogue goes on.
    if (channel < lowestchannel || channel > highestchannel) {
      write_line("Channel ", channel, " is out of range, exiting");
      return 0;
    }
    write_line("");
  }
}

}  // namespace

int main() {
  // A closed pipe must fail the write, to be reported, not end the process in silence.
  static_cast<void>(std::signal(SIGPIPE, SIG_IGN));
  return run_dialogue();
}

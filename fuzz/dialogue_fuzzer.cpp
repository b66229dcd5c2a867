// A whole dialogue on arbitrary input bytes, in process: the input is standard input, the
// output is captured from standard output, and the fatal report is this harness's own,
// which records the message and detail and unwinds back here instead of ending the
// process. The dialogue must end in one of the ways the program defines, and write only
// whole turns: the prompt, a band report or nothing, then the empty line or the exit line.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "fatal_report.hpp"
#include "line_input.hpp"
#include "number_text.hpp"

// The prompt loop lives beside the entry point in src/main.cpp. The harness takes that file
// in whole, its entry point renamed, since libFuzzer brings its own main.
#define main tvchan_main
#include "main.cpp"
#undef main

namespace {

struct FatalReport {
  std::string message;
  std::string detail;
};

}  // namespace

void fatal_report(std::string_view message, std::string_view detail, const char* /*file*/,
                  unsigned /*line*/, unsigned /*column*/) {
  throw FatalReport{std::string(message), std::string(detail)};
}

namespace {

[[noreturn]] void fail(const std::string& why, const std::string& output) {
  std::fprintf(stderr, "%s\n--- standard output ---\n%s--- end ---\n", why.c_str(), output.c_str());
  std::abort();
}

void check_system_call(bool ok, const char* what) {
  if (!ok) {
    std::perror(what);
    std::abort();
  }
}

int memory_file(std::string_view bytes) {
  const int fd = memfd_create("tvchan-fuzz", 0);
  check_system_call(fd >= 0, "memfd_create");
  while (!bytes.empty()) {
    const ssize_t count = write(fd, bytes.data(), bytes.size());
    check_system_call(count > 0, "write");
    bytes.remove_prefix(static_cast<std::size_t>(count));
  }
  check_system_call(lseek(fd, 0, SEEK_SET) == 0, "lseek");
  return fd;
}

std::string contents(int fd) {
  check_system_call(lseek(fd, 0, SEEK_SET) == 0, "lseek");
  std::string text;
  char chunk[4096];
  for (;;) {
    const ssize_t count = read(fd, chunk, sizeof chunk);
    check_system_call(count >= 0, "read");
    if (count == 0) {
      return text;
    }
    text.append(chunk, static_cast<std::size_t>(count));
  }
}

// The reader keeps bytes past the last line it handed out for the next call; with an
// empty standard input, reading lines until the end of input empties it.
void drain_input() {
  const int empty = memory_file("");
  check_system_call(dup2(empty, STDIN_FILENO) == STDIN_FILENO, "dup2");
  close(empty);
  for (;;) {
    std::string line;
    if (read_line(line, "") == 0 && line.empty()) {
      return;
    }
  }
}

std::vector<std::string> lines_of(const std::string& output) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < output.size()) {
    const std::size_t end = output.find('\n', start);
    if (end == std::string::npos) {
      fail("a line without its line feed", output);
    }
    lines.push_back(output.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// format_value's forms: digits in positional notation, or a word.
const std::string number = "(-?(?:0|[1-9][0-9]*)(?:\\.[0-9]*[1-9])?|NaN|-?inf)";
const std::regex band_line("Channel " + number + " is (UHF|High VHF|Low VHF)");
const std::regex frequency_line("Channel frequency is " + number + " MHz");
const std::regex fpfs_line("Full Power NL Field Strength is " + number + " dB\xCE\xBCV/m");
const std::regex lpfs_line("Low Power Service Field Strength is " + number + " dB\xCE\xBCV/m");
const std::regex exit_line("Channel " + number + " is out of range, exiting");
const std::regex read_error_detail(
    "(IsADirectory|PermissionDenied|WouldBlock|InvalidInput|OutOfMemory|ConnectionReset|"
    "TimedOut|InputOutput|Other): .+ \\(os error [1-9][0-9]*\\)");
const std::regex write_error_detail(".+ \\(os error [1-9][0-9]*\\)");
constexpr std::string_view expected_prompt = "Input channel (2 through 36) or 0 to exit";

float channel_of(const std::smatch& match) {
  return std::get<float>(parse_value(match[1].str()));
}

bool in_band(float channel, const std::string& band) {
  if (band == "UHF") {
    return channel >= 14.0f && channel <= 36.0f;
  }
  if (band == "High VHF") {
    return channel >= 7.0f && channel <= 13.0f;
  }
  return channel >= 2.0f && channel <= 6.0f;
}

// How the dialogue ended, as far as its output shows.
enum class End { exit_line, after_prompt, anywhere };

End check_outcome(int status, const std::optional<FatalReport>& fatal, const std::string& output) {
  if (!fatal) {
    if (status != 0) {
      fail("the dialogue returned " + std::to_string(status), output);
    }
    return End::exit_line;
  }
  const auto& [message, detail] = *fatal;
  if (message == "Please type a number" && (detail == "Empty" || detail == "Invalid")) {
    return End::after_prompt;
  }
  if (message == "Failed to read line" &&
      (detail == "InvalidData: stream did not contain valid UTF-8" ||
       std::regex_match(detail, read_error_detail))) {
    return End::after_prompt;
  }
  // A write that fails, or takes nothing, may cut a turn anywhere.
  if (message == "failed printing to stdout" &&
      (detail == "failed to write whole buffer" || std::regex_match(detail, write_error_detail))) {
    return End::anywhere;
  }
  fail("an undefined fatal report: " + message + ": " + detail, output);
}

void check_turns(const std::string& output, End end) {
  if (end == End::anywhere) {
    return;
  }
  const bool ends_after_prompt = end == End::after_prompt;
  const std::vector<std::string> lines = lines_of(output);
  std::size_t i = 0;
  std::smatch match;
  for (;;) {
    if (i == lines.size() || lines[i] != expected_prompt) {
      fail("a turn that does not start with the prompt", output);
    }
    if (++i == lines.size()) {
      if (!ends_after_prompt) {
        fail("a normal end without the exit line", output);
      }
      return;
    }
    if (std::regex_match(lines[i], match, band_line)) {
      if (!in_band(channel_of(match), match[2].str())) {
        fail("a channel reported in the wrong band: " + lines[i], output);
      }
      if (i + 3 >= lines.size() || !std::regex_match(lines[i + 1], frequency_line) ||
          !std::regex_match(lines[i + 2], fpfs_line) ||
          !std::regex_match(lines[i + 3], lpfs_line)) {
        fail("a band report that is not four whole lines", output);
      }
      i += 4;
    }
    if (i < lines.size() && lines[i].empty()) {
      ++i;
      continue;
    }
    if (i < lines.size() && std::regex_match(lines[i], match, exit_line)) {
      const float channel = channel_of(match);
      if (!(channel < 2.0f || channel > 36.0f)) {
        fail("an exit on a channel within 2 to 36: " + lines[i], output);
      }
      if (i + 1 != lines.size() || ends_after_prompt) {
        fail("the exit line is not the last thing the dialogue does", output);
      }
      return;
    }
    fail("a turn that ends with neither the empty line nor the exit line", output);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const int saved_stdin = dup(STDIN_FILENO);
  static const int saved_stdout = dup(STDOUT_FILENO);

  const int input = memory_file({reinterpret_cast<const char*>(data), size});
  check_system_call(dup2(input, STDIN_FILENO) == STDIN_FILENO, "dup2");
  close(input);
  const int output = memory_file("");
  check_system_call(dup2(output, STDOUT_FILENO) == STDOUT_FILENO, "dup2");

  int status = -1;
  std::optional<FatalReport> fatal;
  try {
    status = run_dialogue();
  } catch (const FatalReport& report) {
    fatal = report;
  }

  drain_input();
  check_system_call(dup2(saved_stdin, STDIN_FILENO) == STDIN_FILENO, "dup2");
  check_system_call(dup2(saved_stdout, STDOUT_FILENO) == STDOUT_FILENO, "dup2");
  const std::string written = contents(output);
  close(output);

  check_turns(written, check_outcome(status, fatal, written));
  return 0;
}

/*
 * Puts a whole line together in a stack array, its pieces cut to fixed capacities, and sends it
 * with its line feed through write_all. A failure on standard output goes to the fatal report,
 * while write_all itself only returns the error number.
 */
#include "line_output.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <string_view>

#include "fatal_report.hpp"
#include "number_text.hpp"

namespace {

void write_or_fail(const char* bytes, std::size_t size) {
  if (const int error = write_all(STDOUT_FILENO, {bytes, size}); error != 0) {
    fatal_report("failed printing to stdout", os_error_detail(error));
  }
}

char* append_text(std::string_view text, char* out) {
  return std::copy(text.begin(), text.end(), out);
}

}  // namespace

void write_line(std::string_view text) {
  // The one byte beyond the capacity is for the line feed, which even a cut text keeps.
  std::array<char, line_text_capacity + 1> line{};
  char* end = append_text(text.substr(0, line_text_capacity), line.data());
  *end++ = '\n';
  write_or_fail(line.data(), static_cast<std::size_t>(end - line.data()));
}

void write_line(std::string_view before, float value, std::string_view after) {
  std::array<char, 2 * line_text_capacity + value_text_capacity + 1> line{};
  char* end = append_text(before.substr(0, line_text_capacity), line.data());
  end = format_value(value, end);
  end = append_text(after.substr(0, line_text_capacity), end);
  *end++ = '\n';
  write_or_fail(line.data(), static_cast<std::size_t>(end - line.data()));
}

int write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t count = ::write(fd, bytes.data(), bytes.size());
    if (count < 0) {
      if (errno == EINTR) {
        continue;
      }
      return errno;
    }
    // A write may take fewer bytes than offered: if 4 of 10 go out, the next turn offers the other
    // 6.
    bytes.remove_prefix(static_cast<std::size_t>(count));
  }
  return 0;
}

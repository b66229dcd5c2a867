#include "line_output.hpp"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string_view>

#include "fatal_report.hpp"
#include "number_text.hpp"

namespace {

// Writes all of bytes to standard output. Returns 0 or the error number of the failure.
int write_all(const char* bytes, std::size_t size) {
  while (size > 0) {
    const ssize_t count = ::write(STDOUT_FILENO, bytes, size);
    if (count < 0) {
      if (errno == EINTR) {
        continue;
      }
      return errno;
    }
    bytes += count;
    size -= static_cast<std::size_t>(count);
  }
  return 0;
}

void write_or_fail(const char* bytes, std::size_t size) {
  if (const int error = write_all(bytes, size); error != 0) {
    fatal_report("failed printing to stdout", os_error_detail(error));
  }
}

char* append_text(std::string_view text, char* out) {
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

}  // namespace

void write_line(std::string_view text) {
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

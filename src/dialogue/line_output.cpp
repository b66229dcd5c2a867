#include "line_output.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string_view>

#include "descriptor_output.hpp"
#include "fatal_report.hpp"
#include "number_text.hpp"
#include "os_error_detail.hpp"

namespace {

[[noreturn]] void fail_printing(int error) {
  if (error == write_stalled) {
    // No error number describes a write that takes nothing, so the detail has none.
    fatal_report("failed printing to stdout", "failed to write whole buffer");
  }
  std::array<char, error_detail_capacity> detail;
  const char* const end =
      append_os_error_detail(error, detail.data(), detail.data() + detail.size());
  fatal_report("failed printing to stdout",
               {detail.data(), static_cast<std::size_t>(end - detail.data())});
}

// Finishes a line whose first write returned count: an error, an interruption or a part.
[[gnu::noinline]] void finish_line(const char* bytes, std::size_t size, ssize_t count) {
  if (count < 0) {
    if (errno != EINTR) {
      fail_printing(errno);
    }
    count = 0;
  }
  const auto written = static_cast<std::size_t>(count);
  if (const int error = write_all(STDOUT_FILENO, {bytes + written, size - written}); error != 0) {
    fail_printing(error);
  }
}

void write_or_fail(const char* bytes, std::size_t size) {
  // One write takes the whole line almost always; the retry loop stays off this path.
  const ssize_t count = ::write(STDOUT_FILENO, bytes, size);
  if (count != static_cast<ssize_t>(size)) [[unlikely]] {
    finish_line(bytes, size, count);
  }
}

// Copies text, cut to the capacity a line keeps for it.
char* append_text(std::string_view text, char* out) {
  const std::size_t size = std::min(text.size(), line_text_capacity);
  std::memcpy(out, text.data(), size);
  return out + size;
}

}  // namespace

void write_line(std::string_view text) {
  std::array<char, line_text_capacity + 1> line;
  char* end = append_text(text, line.data());
  *end++ = '\n';
  write_or_fail(line.data(), static_cast<std::size_t>(end - line.data()));
}

char* build_line(std::string_view before, float value, std::string_view after, char* out) {
  char* end = append_text(before, out);
  end = format_value(value, end);
  end = append_text(after, end);
  *end++ = '\n';
  return end;
}

void write_line(std::string_view before, float value, std::string_view after) {
  std::array<char, line_capacity> line;
  const char* const end = build_line(before, value, after, line.data());
  write_or_fail(line.data(), static_cast<std::size_t>(end - line.data()));
}

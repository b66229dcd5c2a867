// Kept apart from the fatal report, so that a harness can link its own fatal_report and
// still describe errors as the program does.
#include "os_error_detail.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstddef>
#include <cstring>
#include <string_view>
#include <system_error>

namespace {

// Longer than any text the C library has for an error number; a longer one would be cut.
constexpr std::size_t error_text_capacity = 128;

// The kind of a failed read, named as the fatal report names it.
std::string_view error_kind(int error) {
  switch (error) {
    case EISDIR:
      return "IsADirectory";
    case EACCES:
    case EPERM:
      return "PermissionDenied";
    case EAGAIN:
      return "WouldBlock";
    case EINVAL:
      return "InvalidInput";
    case ENOMEM:
      return "OutOfMemory";
    case ECONNRESET:
      return "ConnectionReset";
    case ETIMEDOUT:
      return "TimedOut";
    case EIO:
      return "InputOutput";
    default:
      return "Other";
  }
}

}  // namespace

char* append_within(std::string_view text, char* out, char* end) {
  const std::size_t size = std::min(text.size(), static_cast<std::size_t>(end - out));
  std::memcpy(out, text.data(), size);
  return out + size;
}

char* append_decimal(long long number, char* out, char* end) {
  const std::to_chars_result result = std::to_chars(out, end, number);
  return result.ec == std::errc() ? result.ptr : out;
}

char* append_os_error_detail(int error, char* out, char* end) {
  std::array<char, error_text_capacity> text;
  // GNU's strerror_r gives the same text as strerror, from the C library's own storage or
  // written into text; unlike strerror, it allocates nothing for an unknown error number.
  out = append_within(::strerror_r(error, text.data(), text.size()), out, end);
  out = append_within(" (os error ", out, end);
  out = append_decimal(error, out, end);
  return append_within(")", out, end);
}

std::string_view describe_read_error(int error, std::array<char, error_detail_capacity>& out) {
  if (error == EILSEQ) {
    return "InvalidData: stream did not contain valid UTF-8";
  }
  char* const begin = out.data();
  char* const end = begin + out.size();
  char* next = append_within(error_kind(error), begin, end);
  next = append_within(": ", next, end);
  next = append_os_error_detail(error, next, end);
  return {begin, static_cast<std::size_t>(next - begin)};
}

#include "descriptor_output.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <string_view>

int write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t count = ::write(fd, bytes.data(), bytes.size());
    if (count < 0) {
      if (errno == EINTR) {
        continue;
      }
      return errno;
    }
    // Retrying a write that took nothing would spin for as long as the file takes nothing.
    if (count == 0) {
      return write_stalled;
    }
    bytes.remove_prefix(static_cast<std::size_t>(count));
  }
  return 0;
}

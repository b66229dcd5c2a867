/*
 * Picks a descriptor for writing to the terminal of standard input: standard output, then standard
 * input itself, then the device opened by name. The result is -1 on failure, and only a descriptor
 * above 2 was opened here.
 */
#include "echo_terminal.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <climits>

namespace {

bool same_terminal(int fd, int other) {
  struct stat status {};
  struct stat other_status {};
  return ::isatty(other) == 1 && ::fstat(fd, &status) == 0 && ::fstat(other, &other_status) == 0 &&
         status.st_rdev == other_status.st_rdev;
}

}  // namespace

int open_echo_terminal() {
  if (same_terminal(STDIN_FILENO, STDOUT_FILENO)) {
    return STDOUT_FILENO;
  }
  const int flags = ::fcntl(STDIN_FILENO, F_GETFL);
  if (flags != -1 && (flags & O_ACCMODE) == O_RDWR) {
    return STDIN_FILENO;
  }
  std::array<char, PATH_MAX> name{};
  if (::ttyname_r(STDIN_FILENO, name.data(), name.size()) != 0) {
    return -1;
  }
  // O_NOCTTY keeps this open from giving the process a controlling terminal.
  const int opened = ::open(name.data(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  // Above the standard streams, so that a closed one stays closed rather than become the
  // terminal.
  const int terminal =
      opened >= 0 && opened <= STDERR_FILENO ? ::fcntl(opened, F_DUPFD_CLOEXEC, 3) : opened;
  if (terminal != opened) {
    ::close(opened);
  }
  // The name is looked up afresh, so the device it led to is compared too.
  if (terminal >= 0 && !same_terminal(STDIN_FILENO, terminal)) {
    ::close(terminal);
    return -1;
  }
  return terminal;
}

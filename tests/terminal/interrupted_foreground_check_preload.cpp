// Preloaded into the program: once it has written that the channel is out of range, on its
// way to exit, the next question for the terminal's foreground group is interrupted
// (EINTR), as by a signal that comes during the ioctl, once.

#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <string_view>

namespace {

bool armed = false;

}  // namespace

extern "C" ssize_t write(int fd, const void* bytes, std::size_t count) {
  if (fd == STDOUT_FILENO &&
      std::string_view(static_cast<const char*>(bytes), count).find("is out of range") !=
          std::string_view::npos) {
    armed = true;
  }
  // The system call itself, so that no other definition of write has to be looked up.
  return syscall(SYS_write, fd, bytes, count);
}

extern "C" pid_t tcgetpgrp(int fd) {
  if (armed) {
    armed = false;
    errno = EINTR;
    return -1;
  }
  pid_t group = 0;
  if (syscall(SYS_ioctl, fd, TIOCGPGRP, &group) != 0) {
    return -1;
  }
  return group;
}

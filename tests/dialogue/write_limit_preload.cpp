// Preloaded into the program by the end-to-end tests: write to one file descriptor takes at
// most a few bytes per call, or none at all, as a pipe, a socket or a device may; writes to
// any other descriptor are left alone. Built once for each case, with the descriptor
// (LIMITED_FD) and the bytes per call (BYTES_PER_WRITE) as compile definitions.

#include <sys/syscall.h>
#include <unistd.h>

#include <cstddef>

extern "C" ssize_t write(int fd, const void* bytes, std::size_t count) {
  if (fd == LIMITED_FD && count > BYTES_PER_WRITE) {
    count = BYTES_PER_WRITE;
  }
  // The system call itself, so that no other definition of write has to be looked up, and
  // AddressSanitizer's, in a sanitized program, is not in the way.
  return syscall(SYS_write, fd, bytes, count);
}

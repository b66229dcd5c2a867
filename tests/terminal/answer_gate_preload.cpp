// Preloaded into the program by the screen tests: the first answer written to standard
// output waits until the test opens the gate, so that the test can type, or signal the
// program, while it is between two lines. The gate is the path in TVCHAN_ANSWER_GATE: on
// reaching it, the program writes its process id into that path followed by ".held", and
// it goes on once that path followed by ".open" exists, or after a minute.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

bool passed = false;

void wait_at_gate(const char* gate) {
  const std::string held = std::string(gate) + ".held";
  const std::string open_gate = std::string(gate) + ".open";
  const std::string pid = std::to_string(::getpid());
  const int fd = ::open(held.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd >= 0) {
    static_cast<void>(syscall(SYS_write, fd, pid.data(), pid.size()));
    ::close(fd);
  }
  struct stat status {};
  for (int waited = 0; waited < 60000 && ::stat(open_gate.c_str(), &status) != 0; ++waited) {
    const timespec millisecond{0, 1000000};
    ::nanosleep(&millisecond, nullptr);
  }
}

}  // namespace

extern "C" ssize_t write(int fd, const void* bytes, std::size_t count) {
  constexpr std::string_view answer = "Channel ";
  if (!passed && fd == STDOUT_FILENO && count >= answer.size() &&
      std::memcmp(bytes, answer.data(), answer.size()) == 0) {
    passed = true;
    if (const char* gate = std::getenv("TVCHAN_ANSWER_GATE"); gate != nullptr) {
      wait_at_gate(gate);
    }
  }
  // The system call itself, so that no other definition of write has to be looked up, and
  // AddressSanitizer's, in a sanitized program, is not in the way.
  return syscall(SYS_write, fd, bytes, count);
}

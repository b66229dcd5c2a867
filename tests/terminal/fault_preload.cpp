// Preloaded into the program by the screen tests: a real fault of the program, an instruction
// of its own thread that the processor refuses, rather than a signal sent by another
// process. TVCHAN_FAULT names it: "address", a write through an address mapped to nothing
// (SIGSEGV); "instruction", an instruction that does not exist (SIGILL on x86); "division",
// an integer division by zero (SIGFPE on x86). TVCHAN_FAULT_AT says when: "key", as a ! typed
// is read, within a line; "answer", as the first answer is written, between
// two lines.

#include <sys/syscall.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

// Out of the compiler's sight, so that it cannot know the fault is coming and leaves the
// instruction as written.
volatile std::uintptr_t unmapped_address = 0;
volatile int dividend = 14;
volatile int zero = 0;
volatile int quotient = 0;

bool faults_at(std::string_view moment) {
  const char* const at = std::getenv("TVCHAN_FAULT_AT");
  return at != nullptr && moment == at;
}

void fault() {
  const char* const kind = std::getenv("TVCHAN_FAULT");
  if (kind == nullptr) {
    return;
  }
  const std::string_view fault_kind = kind;
  if (fault_kind == "address") {
    *reinterpret_cast<volatile int*>(unmapped_address) = 1;
  } else if (fault_kind == "instruction") {
    __builtin_trap();
  } else if (fault_kind == "division") {
    quotient = dividend / zero;
  }
}

}  // namespace

extern "C" ssize_t read(int fd, void* bytes, std::size_t count) {
  // The system call itself, so that no other definition of read has to be looked up, and
  // AddressSanitizer's, in a sanitized program, is not in the way.
  const auto got = static_cast<ssize_t>(syscall(SYS_read, fd, bytes, count));
  if (fd == STDIN_FILENO && got > 0 &&
      std::memchr(bytes, '!', static_cast<std::size_t>(got)) != nullptr && faults_at("key")) {
    fault();
  }
  return got;
}

extern "C" ssize_t write(int fd, const void* bytes, std::size_t count) {
  constexpr std::string_view answer = "Channel ";
  if (fd == STDOUT_FILENO && count >= answer.size() &&
      std::memcmp(bytes, answer.data(), answer.size()) == 0 && faults_at("answer")) {
    fault();
  }
  return syscall(SYS_write, fd, bytes, count);
}

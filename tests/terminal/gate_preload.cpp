// Preloaded into the program by the screen tests: the program waits at a gate until the test
// opens it, so that the test can type, or signal the program, at that very point. Where the
// gate is, its path names: in TVCHAN_ANSWER_GATE, the first answer written to standard
// output, between two lines; in TVCHAN_GIVE_BACK_GATE, the first time the editor gives the
// terminal back (puts its line mode back) after taking it, within a line as it leaves for a
// stop, before anything is changed. On reaching it, the program writes its process id into
// that path followed by ".held", and it goes on once that path followed by ".open" exists,
// or after a minute.

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

bool answer_passed = false;
bool editor_modes_taken = false;
bool give_back_passed = false;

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
  if (!answer_passed && fd == STDOUT_FILENO && count >= answer.size() &&
      std::memcmp(bytes, answer.data(), answer.size()) == 0) {
    answer_passed = true;
    if (const char* gate = std::getenv("TVCHAN_ANSWER_GATE"); gate != nullptr) {
      wait_at_gate(gate);
    }
  }
  // The system call itself, so that no other definition of write has to be looked up, and
  // AddressSanitizer's, in a sanitized program, is not in the way.
  return syscall(SYS_write, fd, bytes, count);
}

extern "C" int tcsetattr(int fd, int when, const struct termios* modes) {
  using Set = int(int, int, const struct termios*);
  static Set* const set = reinterpret_cast<Set*>(::dlsym(RTLD_NEXT, "tcsetattr"));
  const bool line_mode = (modes->c_lflag & ICANON) != 0;
  if (!give_back_passed && editor_modes_taken && line_mode) {
    give_back_passed = true;
    if (const char* gate = std::getenv("TVCHAN_GIVE_BACK_GATE"); gate != nullptr) {
      wait_at_gate(gate);
    }
  }
  editor_modes_taken = editor_modes_taken || !line_mode;
  return set(fd, when, modes);
}

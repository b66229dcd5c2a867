// Preloaded into the program: the first time the terminal is put in modes without line
// editing (the editor's), the process faults right after, as a crash inside the editor's
// taking of the terminal would, before the program goes on to anything else.

#include <dlfcn.h>
#include <signal.h>
#include <termios.h>

namespace {

bool faulted = false;

}  // namespace

extern "C" int tcsetattr(int fd, int when, const struct termios* modes) {
  using Set = int(int, int, const struct termios*);
  static Set* const set = reinterpret_cast<Set*>(::dlsym(RTLD_NEXT, "tcsetattr"));
  const int result = set(fd, when, modes);
  if (result == 0 && !faulted && (modes->c_lflag & ICANON) == 0) {
    faulted = true;
    static_cast<void>(::raise(SIGABRT));
  }
  return result;
}

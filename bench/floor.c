/* The floor of the whole-process benchmarks: for every input line, the six line writes a
 * turn of the calculator makes (prompt, four-line report, separator), and nothing else. */
#include <string.h>
#include <unistd.h>

static const char* const turn_lines[] = {
    "Input channel (2 through 36) or 0 to exit\n",
    "Channel 14 is UHF\n",
    "Channel frequency is 473 MHz\n",
    "Full Power NL Field Strength is 38.71972 dB\xCE\xBCV/m\n",
    "Low Power Service Field Strength is 48.71972 dB\xCE\xBCV/m\n",
    "\n",
};

static int write_turn(void) {
  for (size_t i = 0; i < sizeof turn_lines / sizeof turn_lines[0]; ++i) {
    const size_t size = strlen(turn_lines[i]);
    if (write(STDOUT_FILENO, turn_lines[i], size) != (ssize_t)size) {
      return -1;
    }
  }
  return 0;
}

int main(void) {
  static char buffer[65536];
  for (;;) {
    const ssize_t count = read(STDIN_FILENO, buffer, sizeof buffer);
    if (count <= 0) {
      return count < 0;
    }
    const char* cursor = buffer;
    const char* const end = buffer + count;
    while ((cursor = memchr(cursor, '\n', (size_t)(end - cursor))) != NULL) {
      if (write_turn() != 0) {
        return 1;
      }
      ++cursor;
    }
  }
}

#include "line_input.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>

#include "line_editor.hpp"
#include "line_output.hpp"
#include "utf8_text.hpp"

namespace {

// Bytes read from standard input but not yet handed out. Static storage, so that a turn
// costs no allocation beyond its line.
constexpr std::size_t input_capacity = std::size_t{64} * 1024;
char input_bytes[input_capacity];
std::size_t input_begin = 0;
std::size_t input_end = 0;
// The bytes of a line that could not be held which had been taken from the buffer: they
// are given back too, so that the next reader of a seekable input finds the whole line.
std::size_t taken_of_lost_line = 0;

// Refills the empty buffer. Returns 0 with input_end == 0 at the end of input.
int fill_input() {
  input_begin = 0;
  input_end = 0;
  for (;;) {
    const ssize_t count = ::read(STDIN_FILENO, input_bytes, input_capacity);
    if (count >= 0) {
      input_end = static_cast<std::size_t>(count);
      return 0;
    }
    const int error = errno;
    if (error == EINTR) {
      continue;
    }
    // A standard input that is not open has nothing to give; one open only for writing
    // is a failed read.
    if (error == EBADF && ::fcntl(STDIN_FILENO, F_GETFD) == -1) {
      return 0;
    }
    return error;
  }
}

// Moves buffered bytes to line, up to and including a line feed. True when it found one.
bool take_through_line_feed(std::string& line) {
  const char* const begin = input_bytes + input_begin;
  const std::size_t available = input_end - input_begin;
  const void* const line_feed = std::memchr(begin, '\n', available);
  const std::size_t count =
      line_feed == nullptr
          ? available
          : static_cast<std::size_t>(static_cast<const char*>(line_feed) - begin + 1);
  line.append(begin, count);
  input_begin += count;
  return line_feed != nullptr;
}

// Where lines come from, settled at the first read: the line editor when a person types at
// a terminal, whatever standard output is; plain reads of standard input otherwise. A
// session whose input is a pipe or a file thus neither loads the editor nor changes in any
// byte.
enum class LineSource { undecided, plain, editor };
LineSource line_source = LineSource::undecided;

// A standard input that can seek may be shared with whoever reads it next: the second
// program of `{ tvchan; tvchan; } < file`, or the shell's `read` after it. Reading ahead
// must not take their lines, so at the end of the process, whatever ends it, the bytes read
// past the last line taken are given back, as a C program's input stream does at exit.
// That costs one system call at the end, and only when bytes were read ahead; on a pipe it
// fails and changes nothing.
void give_back_unread_input() {
  const std::size_t unread = input_end - input_begin + taken_of_lost_line;
  if (unread != 0) {
    static_cast<void>(::lseek(STDIN_FILENO, -static_cast<off_t>(unread), SEEK_CUR));
  }
}

LineSource choose_line_source() {
  // Without Readline a terminal reads plain lines, as in a pipe.
  if (::isatty(STDIN_FILENO) == 1 && open_line_editor()) {
    return LineSource::editor;
  }
  // Registering costs no system call. Should it fail, the input is read ahead as before.
  static_cast<void>(std::atexit(give_back_unread_input));
  return LineSource::plain;
}

int append_plain_line(std::string& line) {
  for (;;) {
    if (input_begin == input_end) {
      if (const int error = fill_input(); error != 0) {
        return error;
      }
      if (input_end == 0) {
        return 0;
      }
    }
    if (take_through_line_feed(line)) {
      return 0;
    }
  }
}

int ask_and_append_line(std::string& line, std::string_view question) {
  if (line_source == LineSource::undecided) {
    line_source = choose_line_source();
  }
  if (line_source == LineSource::editor && line_editor_draws_on_standard_output()) {
    return read_edited_line(line, question);
  }
  if (!question.empty()) {
    write_line(question);
  }
  return line_source == LineSource::editor ? read_edited_line(line, "") : append_plain_line(line);
}

// Empties line and gives its memory back; assigning an empty string would keep it.
void release_line(std::string& line) {
  std::string().swap(line);
}

}  // namespace

int read_line(std::string& line, std::string_view question) {
  const std::size_t start = line.size();
  int error = 0;
  // A line is read whole, however long; one that cannot grow is a failed read, not a
  // crash. A string fails to grow in two ways: its allocator throws bad_alloc, or it
  // throws length_error rather than grow past max_size(), a bound a 32-bit build can reach
  // before memory runs out. Both are the same failure.
  try {
    error = ask_and_append_line(line, question);
  } catch (const std::bad_alloc&) {
    error = ENOMEM;
  } catch (const std::length_error&) {
    error = ENOMEM;
  }
  if (error == 0 && !is_valid_utf8(std::string_view(line).substr(start))) {
    error = EILSEQ;
  }
  if (error == ENOMEM && line_source == LineSource::plain) {
    taken_of_lost_line = line.size() - start;
  }
  if (error != 0) {
    release_line(line);
  }
  return error;
}

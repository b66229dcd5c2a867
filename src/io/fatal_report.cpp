#include "fatal_report.hpp"

#include <cxxabi.h>
#include <execinfo.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "descriptor_output.hpp"
#include "os_error_detail.hpp"

namespace {

constexpr int fatal_status = 101;
constexpr int backtrace_depth = 64;

// Far more than a report of the program takes: its longest message, a detail of
// error_detail_capacity bytes and a path within the project. A longer one is cut rather
// than allocated for.
constexpr std::size_t report_capacity = 1024;

// The environment variable that asks for a backtrace in the fatal report.
constexpr const char* backtrace_variable = "TVCHAN_BACKTRACE";

// Standard error may be closed, full or take nothing; the process ends with status 101 all
// the same, so a failed write is not looked at, and write_all gives up rather than retry.
void write_to_stderr(std::string_view text) {
  static_cast<void>(write_all(STDERR_FILENO, text));
}

bool backtrace_wanted() {
  const char* const setting = std::getenv(backtrace_variable);
  return setting != nullptr && setting[0] != '\0' && std::strcmp(setting, "0") != 0;
}

void write_note() {
  write_to_stderr("note: run with ");
  write_to_stderr(backtrace_variable);
  write_to_stderr("=1 to print a backtrace\n");
}

void write_frame_number(int number) {
  std::array<char, 16> text;
  char* const end = text.data() + text.size();
  char* next = append_within("  ", text.data(), end);
  next = append_decimal(number, next, end);
  next = append_within(": ", next, end);
  write_to_stderr({text.data(), static_cast<std::size_t>(next - text.data())});
}

// glibc gives each frame as "file(mangled+offset) [address]"; the demangled name reads
// better. The name is ended in place for the demangler, so it needs no copy. Without
// memory for the demangled name, the frame is written as it came.
void write_frame(char* frame) {
  char* const open = std::strchr(frame, '(');
  char* const plus = open == nullptr ? nullptr : std::strchr(open, '+');
  if (plus == nullptr || plus == open + 1) {
    write_to_stderr(frame);
    return;
  }
  *plus = '\0';
  int status = 0;
  char* const demangled = abi::__cxa_demangle(open + 1, nullptr, nullptr, &status);
  *plus = '+';
  if (status != 0 || demangled == nullptr) {
    write_to_stderr(frame);
    return;
  }
  write_to_stderr({frame, static_cast<std::size_t>(open + 1 - frame)});
  write_to_stderr(demangled);
  write_to_stderr(plus);
  std::free(demangled);
}

// Written a piece at a time, since a frame's name has no bound. Without memory for the
// names of the frames each is written as "?", and without memory to load the unwinder
// there are no frames: the report is poorer, but it ends as it should.
void write_backtrace() {
  std::array<void*, backtrace_depth> frames;
  const int depth = ::backtrace(frames.data(), backtrace_depth);
  char** const symbols = ::backtrace_symbols(frames.data(), depth);
  write_to_stderr("stack backtrace:\n");
  for (int i = 0; i < depth; ++i) {
    write_frame_number(i);
    if (symbols == nullptr) {
      write_to_stderr("?");
    } else {
      write_frame(symbols[i]);
    }
    write_to_stderr("\n");
  }
  std::free(static_cast<void*>(symbols));
}

// The source file as the report gives it, relative to the project: src/main.cpp. A build
// whose flags map the project's folder to "." (dpkg-buildflags' -ffile-prefix-map=...=.,
// which comes before the project's own map) has the compiler write ./src/main.cpp.
std::string_view source_path(const char* file) {
  std::string_view path(file);
  if (path.starts_with("./")) {
    path.remove_prefix(2);
  }
  return path;
}

}  // namespace

void fatal_report(std::string_view message, std::string_view detail, const char* file,
                  unsigned line, unsigned column) {
  std::array<char, report_capacity> report;
  char* const begin = report.data();
  // The last byte is kept for the line feed.
  char* const end = begin + report.size() - 1;
  char* next = append_within("tvchan: thread 'main' failed: ", begin, end);
  next = append_within(message, next, end);
  next = append_within(": ", next, end);
  next = append_within(detail, next, end);
  next = append_within(", at ", next, end);
  next = append_within(source_path(file), next, end);
  next = append_within(":", next, end);
  next = append_decimal(line, next, end);
  next = append_within(":", next, end);
  next = append_decimal(column, next, end);
  *next++ = '\n';
  write_to_stderr({begin, static_cast<std::size_t>(next - begin)});
  if (backtrace_wanted()) {
    write_backtrace();
  } else {
    write_note();
  }
  std::exit(fatal_status);
}

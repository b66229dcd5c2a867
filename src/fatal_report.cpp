#include "fatal_report.hpp"

#include <cxxabi.h>
#include <execinfo.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "line_output.hpp"

namespace {

constexpr int fatal_status = 101;
constexpr int backtrace_depth = 64;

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

// glibc gives each frame as "file(mangled+offset) [address]"; the demangled name reads
// better.
std::string readable_frame(const char* frame) {
  const std::string_view text(frame);
  const std::size_t open = text.find('(');
  const std::size_t plus = text.find('+', open);
  if (open == std::string_view::npos || plus == std::string_view::npos || plus == open + 1) {
    return std::string(text);
  }
  const std::string mangled(text.substr(open + 1, plus - open - 1));
  int status = 0;
  char* const demangled = abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status);
  if (status != 0 || demangled == nullptr) {
    return std::string(text);
  }
  std::string readable(text.substr(0, open + 1));
  readable += demangled;
  readable += text.substr(plus);
  std::free(demangled);
  return readable;
}

void write_backtrace() {
  void* frames[backtrace_depth];
  const int depth = ::backtrace(frames, backtrace_depth);
  char** const symbols = ::backtrace_symbols(frames, depth);
  std::string report = "stack backtrace:\n";
  for (int i = 0; i < depth; ++i) {
    report += "  ";
    report += std::to_string(i);
    report += ": ";
    report += symbols == nullptr ? "?" : readable_frame(symbols[i]);
    report += '\n';
  }
  std::free(symbols);
  write_to_stderr(report);
}

}  // namespace

void fatal_report(std::string_view message, std::string_view detail, const char* file,
                  unsigned line, unsigned column) {
  std::string report = "tvchan: thread 'main' failed: ";
  report += message;
  report += ": ";
  report += detail;
  report += ", at ";
  report += file;
  report += ':';
  report += std::to_string(line);
  report += ':';
  report += std::to_string(column);
  report += '\n';
  write_to_stderr(report);
  if (backtrace_wanted()) {
    write_backtrace();
  } else {
    write_to_stderr(std::string("note: run with ") + backtrace_variable +
                    "=1 to print a backtrace\n");
  }
  std::exit(fatal_status);
}

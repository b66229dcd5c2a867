// The one way a failed check ends the process.
#pragma once

#include <cstddef>
#include <string_view>
#include <version>
#ifdef __cpp_lib_source_location
#include <source_location>
#endif

// Writes to standard error the thread, message, detail and the position of the failed
// check, then ends the process with status 101. TVCHAN_BACKTRACE=1 in the environment adds
// a backtrace.
// The position is that of the call, which default arguments take from the call site.
// Clang before version 15 cannot compile GCC 12's std::source_location; its own builtins
// serve there.
// The report must not depend on the compiler, but GCC gives the column of the call's
// opening parenthesis and clang that of the function's name. The parenthesis is the one
// taken: clang's column is moved on by the length of the name, which every call writes
// as fatal_report( with nothing between.
#ifdef __clang__
inline constexpr unsigned fatal_report_column_shift = sizeof("fatal_report") - 1;
#else
inline constexpr unsigned fatal_report_column_shift = 0;
#endif
[[noreturn]] void fatal_report(std::string_view message, std::string_view detail,
#ifdef __cpp_lib_source_location
                               const char* file = std::source_location::current().file_name(),
                               unsigned line = std::source_location::current().line(),
                               unsigned column = std::source_location::current().column() +
                                                 fatal_report_column_shift
#else
                                const char* file = __builtin_FILE(),
                                unsigned line = __builtin_LINE(),
                                unsigned column = __builtin_COLUMN() + fatal_report_column_shift
#endif
);

// A report and its detail are built in fixed buffers on the stack: the report must need no
// allocation, for memory running out is one of the failures it reports.

// Room for the detail of any error: the longest kind, the text of an error number and the
// number, with room to spare.
inline constexpr std::size_t error_detail_capacity = 256;

// Copies text to [out, end), as much as fits. Returns the end of what it wrote.
char* append_within(std::string_view text, char* out, char* end);

// Writes number in decimal to [out, end), or nothing when it does not fit. Returns the end
// of what it wrote.
char* append_decimal(long long number, char* out, char* end);

// Writes to [out, end) the detail of an operating-system error, its text, then
// " (os error N)", as much as fits. Returns the end of what it wrote.
char* append_os_error_detail(int error, char* out, char* end);

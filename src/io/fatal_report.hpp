// The one way a failed check ends the process.
#pragma once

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

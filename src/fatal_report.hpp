// The one way a failed check ends the process.
#pragma once

#include <source_location>
#include <string>
#include <string_view>

// The environment variable that asks for a backtrace in the fatal report.
inline constexpr const char* backtrace_variable = "TVCHAN_BACKTRACE";

// Writes to standard error the thread, message, detail and the position of the failed
// check, then ends the process with status 101.
[[noreturn]] void fatal_report(std::string_view message, std::string_view detail,
                               std::source_location where = std::source_location::current());

// The detail of an operating-system error: its text, then " (os error N)".
std::string os_error_detail(int error);

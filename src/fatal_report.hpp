// The one way a failed check ends the process.
#pragma once

#include <source_location>
#include <string>
#include <string_view>

// Writes to standard error the thread, message, detail and the position of the failed
// check, then ends the process with status 101. TVCHAN_BACKTRACE=1 in the environment adds
// a backtrace.
[[noreturn]] void fatal_report(std::string_view message, std::string_view detail,
                               std::source_location where = std::source_location::current());

// The detail of an operating-system error: its text, then " (os error N)".
std::string os_error_detail(int error);

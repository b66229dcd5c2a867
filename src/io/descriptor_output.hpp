// Bytes out to any descriptor: the writer under the program's lines, its fatal report and
// the editor's echo.
#pragma once

#include <string_view>

// What write_all returns when a write takes no byte of a nonzero count: an ending, as a
// failure is, though no error number describes it.
inline constexpr int write_stalled = -1;

// Writes all of bytes to fd, retrying interrupted and partial writes. Returns 0, the error
// number of the failure, or write_stalled.
int write_all(int fd, std::string_view bytes);

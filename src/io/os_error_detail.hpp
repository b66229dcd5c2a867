// The words of an error: bounded text for the fatal report and its details.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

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

// Writes to out the detail of a failure to read a line, for the fatal report: its kind, its
// text and, for an operating-system error, its number; EILSEQ stands for bytes that are not
// UTF-8. Returns the detail, which lies in out or in static storage; it needs no allocation.
std::string_view describe_read_error(int error, std::array<char, error_detail_capacity>& out);

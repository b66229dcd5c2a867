// The television band of a channel, its centre frequency and its field strengths.
#pragma once

#include <string_view>

// Where the report's lines go: a fixed text, a value written by format_value, a fixed text.
using line_writer = void (*)(std::string_view before, float value, std::string_view after);

// Writes the four-line report of the band that holds channel (UHF 14 to 36, High VHF 7 to
// 13, Low VHF 2 to 6, both ends included), or nothing when no band holds it.
void report_band(float channel, line_writer write_line);

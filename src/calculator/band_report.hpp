// The television band of a channel, its centre frequency and its field strengths.
#pragma once

#include <string_view>

// Where the report's lines go: a fixed text, a value written by format_value, a fixed text.
using line_writer = void (*)(std::string_view before, float value, std::string_view after);

// Writes the four-line report of the band that holds channel (UHF 14 to 36, High VHF 7 to
// 13, Low VHF 2 to 6, both ends included), or nothing when no band holds it.
void report_band(float channel, line_writer write_line);

// The centre frequency of a UHF channel in MHz, 473 + (channel - 14) × 6, and the ratio
// 615 / that frequency of its dipole factor, each operation rounded to binary32 as the
// report works them out.
float uhf_frequency(float channel);
float uhf_frequency_ratio(float uhffrequency);

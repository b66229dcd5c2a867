// The per-turn work of the calculator, function by function, with output going to a sink
// that makes no system calls.

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <string_view>
#include <vector>

#include "band_report.hpp"
#include "log10_binary32.hpp"
#include "number_text.hpp"

namespace {

// The texts are split by how their numbers sit in binary: whole numbers here, then fractions a
// float holds exactly, such as 2.5 and 20.25, then decimals such as 33.3 that it can only round.
const std::vector<std::string_view> integer_texts = {"2", "7", "13", "14", "20", "36"};
const std::vector<std::string_view> short_decimal_texts = {"2.5", "7.5", "14.5", "20.25"};
const std::vector<std::string_view> uhf_fraction_texts = {"33.3", "14.1", "27.7", "35.9"};

// The figures a turn prints: channels and frequencies, and the UHF field strengths.
const std::vector<float> integer_values = {14.0f, 473.0f, 36.0f, 48.0f};
const std::vector<float> short_decimal_values = {14.5f, 476.0f, 7.5f, 510.5f};
const std::vector<float> uhf_fraction_values = {38.71972f, 48.71972f, 33.3f, 588.8f};

// The channel sets repeat the numbers of the text sets, so parsing and reporting are timed on the
// same inputs. This set and the next reach all three bands; the last stays within UHF.
const std::vector<float> integer_channels = {2.0f, 7.0f, 13.0f, 14.0f, 20.0f, 36.0f};
const std::vector<float> short_decimal_channels = {2.5f, 7.5f, 14.5f, 20.25f};
const std::vector<float> uhf_fraction_channels = {33.3f, 14.1f, 27.7f, 35.9f};

// The frequency ratios 615 / f of channels 14, 17.5, 20.25, 28.5, 33.3 and 36.
const std::vector<float> uhf_frequency_ratios = [] {
  std::vector<float> ratios;
  for (const float channel : {14.0f, 17.5f, 20.25f, 28.5f, 33.3f, 36.0f}) {
    // Worked out once, before main runs, so the loop in logarithms times the logarithm alone.
    // Channel 14 is at 473 MHz, which gives 615 / 473, about 1.300.
    ratios.push_back(uhf_frequency_ratio(uhf_frequency(channel)));
  }
  return ratios;
}();

void parse_texts(benchmark::State& state, const std::vector<std::string_view>& texts) {
  for (auto _ : state) {
    for (const std::string_view text : texts) {
      // Without a use of the result, the compiler could drop the parse as dead work.
      benchmark::DoNotOptimize(parse_value(text));
    }
  }
  // One iteration goes through the whole set, so the time shown per iteration covers, for the
  // integers, six texts; the items rate is per text.
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(texts.size()));
}

void format_values(benchmark::State& state, const std::vector<float>& values) {
  std::array<char, value_text_capacity> text;
  for (auto _ : state) {
    for (const float value : values) {
      benchmark::DoNotOptimize(format_value(value, text.data()));
      // The line above uses only the returned pointer; this makes the characters stored in text
      // count as read, so that their writes stay.
      benchmark::ClobberMemory();
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(values.size()));
}

// Builds each line as the program does, then drops it.
void sink_line(std::string_view before, float value, std::string_view after) {
  // The text before, the number, the text after and the line feed must fit in these 512 bytes
  // together.
  std::array<char, 512> line;
  std::memcpy(line.data(), before.data(), before.size());
  // The number is written straight into its place in the line, and the returned end is where the
  // next text goes.
  char* end = format_value(value, line.data() + before.size());
  std::memcpy(end, after.data(), after.size());
  end += after.size();
  *end = '\n';
  benchmark::DoNotOptimize(line.data());
  benchmark::ClobberMemory();
}

void report_channels(benchmark::State& state, const std::vector<float>& channels) {
  for (auto _ : state) {
    for (const float channel : channels) {
      report_band(channel, sink_line);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(channels.size()));
}

// Both logarithms go through the same loop over the same ratios, so a difference in their times
// comes from the functions themselves.
void logarithms(benchmark::State& state, float (*log10_of)(float)) {
  for (auto _ : state) {
    for (const float ratio : uhf_frequency_ratios) {
      benchmark::DoNotOptimize(log10_of(ratio));
    }
  }
  state.SetItemsProcessed(state.iterations() *
                          static_cast<std::int64_t>(uhf_frequency_ratios.size()));
}

// The C library's log10f, which is not correctly rounded, for comparison.
float c_library_log10f(float x) {
  return log10f(x);
}

}  // namespace

// The second argument only labels the run, as in parse_texts/integers; the third is what the
// function receives after the state.
BENCHMARK_CAPTURE(parse_texts, integers, integer_texts);
BENCHMARK_CAPTURE(parse_texts, short_decimals, short_decimal_texts);
BENCHMARK_CAPTURE(parse_texts, uhf_fractions, uhf_fraction_texts);
BENCHMARK_CAPTURE(format_values, integers, integer_values);
BENCHMARK_CAPTURE(format_values, short_decimals, short_decimal_values);
BENCHMARK_CAPTURE(format_values, uhf_fractions, uhf_fraction_values);
BENCHMARK_CAPTURE(report_channels, integers, integer_channels);
BENCHMARK_CAPTURE(report_channels, short_decimals, short_decimal_channels);
BENCHMARK_CAPTURE(report_channels, uhf_fractions, uhf_fraction_channels);
BENCHMARK_CAPTURE(logarithms, log10_binary32, log10_binary32);
BENCHMARK_CAPTURE(logarithms, c_library_log10f, c_library_log10f);

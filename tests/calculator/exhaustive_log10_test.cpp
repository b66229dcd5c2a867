// Checks log10_binary32 on every one of the 2^32 binary32 bit patterns: each positive
// finite argument against MPFR's correctly rounded log10 (through the double filter of
// log10_reference.cpp), every other pattern against the rules of C's log10f. Counts the
// arguments that take the slow path and prints the first few of each thread.
//
// Usage: tvchan_exhaustive_log10_test [FIRST LAST], bit patterns in hexadecimal (all by
// default).

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bit_pattern_walk.hpp"
#include "log10_binary32.hpp"
#include "log10_reference.hpp"

namespace {

constexpr std::uint32_t positive_infinity_bits = 0x7F800000U;

struct Tally {
  std::mutex mutex;
  std::uint64_t failures = 0;
  std::uint64_t slow_path = 0;
  std::uint64_t asked_mpfr = 0;
  // How near a midpoint between two binary32 values the logarithm of a slow-path argument
  // comes, relative to it: the slow path's margin must stay below this.
  double nearest_midpoint = 1.0;
  float hardest = 0.0f;
  std::vector<std::string> failure_lines;  // The first few.
  std::vector<float> slow_arguments;       // The first few.
};

bool is_nan(float value) {
  return value != value;
}

// What log10f gives outside the positive finite numbers.
bool special_result_right(float x, float result) {
  const auto bits = std::bit_cast<std::uint32_t>(x);
  if (is_nan(x) || (bits > positive_infinity_bits && bits != 0x80000000U)) {
    return is_nan(result);
  }
  if (bits == 0U || bits == 0x80000000U) {
    return result == -std::numeric_limits<float>::infinity();
  }
  return bits == positive_infinity_bits && result == x;
}

void walk(std::uint64_t first, std::uint64_t last, unsigned threads, unsigned index, Tally& tally) {
  // Interleaved blocks keep the threads' shares of positives and negatives even.
  constexpr std::uint64_t block = 1U << 16;
  std::uint64_t failures = 0;
  std::uint64_t slow_path = 0;
  std::uint64_t asked_mpfr = 0;
  double nearest_midpoint = 1.0;
  float hardest = 0.0f;
  std::vector<std::string> failure_lines;
  std::vector<float> slow_arguments;
  for (std::uint64_t start = first + index * block; start <= last; start += threads * block) {
    const std::uint64_t end = std::min(last, start + block - 1);
    for (std::uint64_t pattern = start; pattern <= end; ++pattern) {
      const auto x = std::bit_cast<float>(static_cast<std::uint32_t>(pattern));
      const float result = log10_binary32(x);
      bool right = false;
      float expected = 0.0f;
      if (pattern > 0U && pattern < positive_infinity_bits) {
        bool asked = false;
        expected = reference_log10(x, &asked);
        asked_mpfr += asked ? 1U : 0U;
        right = std::bit_cast<std::uint32_t>(result) == std::bit_cast<std::uint32_t>(expected);
        if (!log10_binary32_detail::fast_path_rounds(x)) {
          ++slow_path;
          const double distance = log10_midpoint_distance(x);
          if (distance < nearest_midpoint) {
            nearest_midpoint = distance;
            hardest = x;
          }
          if (slow_arguments.size() < 8) {
            slow_arguments.push_back(x);
          }
        }
      } else {
        right = special_result_right(x, result);
        expected = std::numeric_limits<float>::quiet_NaN();
      }
      if (!right) {
        ++failures;
        if (failure_lines.size() < 20) {
          char line[160];
          std::snprintf(line, sizeof line, "log10(%a) (0x%08llX): %a, expected %a", x,
                        static_cast<unsigned long long>(pattern), result, expected);
          failure_lines.emplace_back(line);
        }
      }
    }
  }
  const std::lock_guard lock(tally.mutex);
  tally.failures += failures;
  tally.slow_path += slow_path;
  tally.asked_mpfr += asked_mpfr;
  if (nearest_midpoint < tally.nearest_midpoint) {
    tally.nearest_midpoint = nearest_midpoint;
    tally.hardest = hardest;
  }
  tally.failure_lines.insert(tally.failure_lines.end(), failure_lines.begin(), failure_lines.end());
  tally.slow_arguments.insert(tally.slow_arguments.end(), slow_arguments.begin(),
                              slow_arguments.end());
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<BitPatternRange> range = bit_pattern_range(argc, argv);
  if (!range) {
    return 2;
  }
  Tally tally;
  const WalkTiming timing = walk_on_every_core(*range, walk, tally);
  for (const std::string& line : tally.failure_lines) {
    std::printf("%s\n", line.c_str());
  }
  std::sort(tally.slow_arguments.begin(), tally.slow_arguments.end());
  for (const float x : tally.slow_arguments) {
    std::printf("slow path: log10(%a) = %a\n", x, log10_binary32(x));
  }
  if (tally.slow_path > 0) {
    std::printf("hardest to round: log10(%a), %a relative from a midpoint\n",
                static_cast<double>(tally.hardest), tally.nearest_midpoint);
  }
  std::printf(
      "bit patterns 0x%08llX to 0x%08llX on %u threads in %lld s: %llu failures; %llu "
      "arguments took the slow path, %llu were left to MPFR by the double filter\n",
      static_cast<unsigned long long>(range->first), static_cast<unsigned long long>(range->last),
      timing.threads, timing.seconds, static_cast<unsigned long long>(tally.failures),
      static_cast<unsigned long long>(tally.slow_path),
      static_cast<unsigned long long>(tally.asked_mpfr));
  return tally.failures == 0 ? 0 : 1;
}

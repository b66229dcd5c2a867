// Writes and reads back every one of the 2^32 binary32 bit patterns and proves each text
// the shortest, nearest decimal of its value, with exact integer arithmetic of its own.
//
// Usage: tvchan_exhaustive_test [FIRST LAST], bit patterns in hexadecimal (all by default).

#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "bit_pattern_walk.hpp"
#include "exact_binary32.hpp"
#include "number_text.hpp"

namespace {

// A positive text of format_value read as digits·10^scale.
struct Decimal {
  std::uint64_t digits = 0;
  int scale = 0;
  int count = 0;  // Significant digits.
};

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Reads "ddd", "ddd.ddd" or "0.000ddd": no exponent, no leading zeros but the one before a
// point, no trailing zeros after a point. A binary32 value never needs more than nine
// significant digits.
std::optional<Decimal> read_positional(std::string_view text) {
  Decimal decimal;
  std::size_t i = 0;
  bool seen_point = false;
  bool significant = false;
  if (text.starts_with("0.")) {
    i = 2;
    seen_point = true;
  } else if (text.empty() || text[0] < '1' || text[0] > '9') {
    return std::nullopt;
  }
  int trailing_integer_zeros = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '.') {
      if (seen_point || i + 1 == text.size()) {
        return std::nullopt;
      }
      seen_point = true;
      continue;
    }
    if (!is_digit(c)) {
      return std::nullopt;
    }
    if (seen_point) {
      --decimal.scale;
    }
    if (c == '0' && !significant) {
      continue;
    }
    significant = true;
    if (c == '0' && !seen_point) {
      ++trailing_integer_zeros;
      continue;
    }
    // Zeros inside the digits are significant after all.
    for (; trailing_integer_zeros > 0; --trailing_integer_zeros) {
      decimal.digits *= 10;
      ++decimal.count;
    }
    decimal.digits = decimal.digits * 10 + static_cast<std::uint64_t>(c - '0');
    if (++decimal.count > 9) {
      return std::nullopt;
    }
  }
  if (!significant || (seen_point && text.back() == '0')) {
    return std::nullopt;
  }
  decimal.scale += trailing_integer_zeros;
  return decimal;
}

std::string format(float value) {
  // Twice the promised room, so that overrunning it shows as a failure, not a crash.
  char text[2 * value_text_capacity];
  return {text, format_value(value, text)};
}

std::optional<std::uint32_t> read_bits(const std::string& text) {
  const ParseResult result = parse_value(text);
  if (!std::holds_alternative<float>(result)) {
    return std::nullopt;
  }
  return std::bit_cast<std::uint32_t>(std::get<float>(result));
}

// Why the positive finite value of bits was written wrongly as text, or nothing.
std::optional<std::string> check_positive(std::uint32_t bits, const std::string& text) {
  const std::optional<Decimal> written = read_positional(text);
  if (!written) {
    return "not positional digits";
  }
  const auto [d, s, k] = *written;
  const exact::Binary value = exact::decompose(bits);
  const exact::RoundingInterval interval = exact::rounding_interval(bits);
  if (!exact::rounds_into(interval, d, s)) {
    return "does not read back";
  }
  // Within one unit of the last digit of the value, D is one of its two k-digit
  // neighbours, and the (k-1)-digit neighbours of the value are those of D.
  const int side = exact::compare(value.significand, value.exponent, d, s);
  if (exact::compare(value.significand, value.exponent, d - 1, s) <= 0 ||
      exact::compare(value.significand, value.exponent, d + 1, s) >= 0) {
    return "not a neighbour of the value";
  }
  if (k > 1) {
    // With the last digit not zero, D lies strictly between them.
    const std::uint64_t shorter = d / 10;
    if (exact::rounds_into(interval, shorter, s + 1)) {
      return "a shorter text below reads back";
    }
    if (exact::rounds_into(interval, shorter + 1, s + 1)) {
      return "a shorter text above reads back";
    }
  }
  if (side != 0) {
    const std::uint64_t other = side > 0 ? d + 1 : d - 1;
    if (other != 0 && exact::rounds_into(interval, other, s)) {
      // Both neighbours read back: D must be the nearer, or the even one of a tie.
      const int to_middle =
          exact::compare(value.significand, value.exponent, (d + other) * 5, s - 1);
      if (to_middle == side || (to_middle == 0 && d % 2 != 0)) {
        return "the other neighbour is nearer";
      }
    }
  }
  return std::nullopt;
}

std::optional<std::string> check(std::uint32_t bits) {
  const float value = std::bit_cast<float>(bits);
  const std::string text = format(value);
  if (text.size() > value_text_capacity) {
    return "longer than value_text_capacity";
  }
  if (std::isnan(value)) {
    const ParseResult result = parse_value(text);
    if (text != "NaN" || !std::holds_alternative<float>(result) ||
        !std::isnan(std::get<float>(result))) {
      return "a NaN not written as NaN";
    }
    return std::nullopt;
  }
  if (read_bits(text) != bits) {
    return "parse_value does not give back the bits";
  }
  const std::uint32_t magnitude = bits & 0x7FFFFFFFU;
  if (magnitude != bits) {
    // The sign aside, a negative value is written as its magnitude, which the positive
    // half of the walk checks.
    if (!text.starts_with('-') ||
        std::string_view(text).substr(1) != format(std::bit_cast<float>(magnitude))) {
      return "not the magnitude's text with a minus sign";
    }
    return std::nullopt;
  }
  if (bits == 0) {
    return text == "0" ? std::nullopt : std::optional<std::string>("zero not written as 0");
  }
  if (bits == 0x7F800000U) {
    return text == "inf" ? std::nullopt : std::optional<std::string>("infinity not inf");
  }
  return check_positive(bits, text);
}

struct Failures {
  std::mutex mutex;
  std::uint64_t count = 0;
  std::vector<std::string> first;
};

void walk(std::uint64_t first, std::uint64_t last, std::uint64_t stride, std::uint64_t offset,
          Failures& failures) {
  // Interleaved blocks keep the threads' shares of easy NaNs and hard subnormals even.
  constexpr std::uint64_t block = 1 << 16;
  for (std::uint64_t start = first + offset * block; start <= last; start += stride * block) {
    const std::uint64_t end = std::min(last, start + block - 1);
    for (std::uint64_t bits = start; bits <= end; ++bits) {
      const auto pattern = static_cast<std::uint32_t>(bits);
      if (const std::optional<std::string> why = check(pattern)) {
        char line[160];
        std::snprintf(line, sizeof line, "0x%08X written as \"%s\": %s",
                      static_cast<unsigned>(pattern), format(std::bit_cast<float>(pattern)).c_str(),
                      why->c_str());
        const std::lock_guard lock(failures.mutex);
        if (++failures.count <= 20) {
          failures.first.emplace_back(line);
        }
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<BitPatternRange> range = bit_pattern_range(argc, argv);
  if (!range) {
    return 2;
  }
  Failures failures;
  const WalkTiming timing = walk_on_every_core(*range, walk, failures);
  for (const std::string& line : failures.first) {
    std::printf("%s\n", line.c_str());
  }
  std::printf("bit patterns 0x%08llX to 0x%08llX on %u threads in %lld s: %llu failures\n",
              static_cast<unsigned long long>(range->first),
              static_cast<unsigned long long>(range->last), timing.threads, timing.seconds,
              static_cast<unsigned long long>(failures.count));
  return failures.count == 0 ? 0 : 1;
}

#include "number_text.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string_view>
#include <system_error>

namespace {

// Exponents of 18 or more digits settle the value without further work: no text that fits
// in memory has enough digits to bring 10^(10^17) back into range.
constexpr std::size_t exponent_shortcut_digits = 18;

// Above 10^40 every value is infinite; below 10^-48 every value rounds to zero (half the
// smallest subnormal is about 7.0e-46).
constexpr std::int64_t highest_top_place = 40;
constexpr std::int64_t lowest_top_place = -48;

// Bounds the work of the exact conversion. The exact decimal expansion of any point halfway
// between two binary32 values needs at most 150 places after the point, well within it.
constexpr std::int64_t digit_budget = 375;

constexpr float infinity = std::numeric_limits<float>::infinity();

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

std::size_t count_digits(std::string_view text, std::size_t from) {
  std::size_t end = from;
  while (end < text.size() && is_digit(text[end])) {
    ++end;
  }
  return end - from;
}

bool equals_ignoring_ascii_case(std::string_view text, std::string_view lower_word) {
  if (text.size() != lower_word.size()) {
    return false;
  }
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
    if (c != lower_word[i]) {
      return false;
    }
  }
  return true;
}

ParseResult parse_word(std::string_view text, bool negative) {
  if (equals_ignoring_ascii_case(text, "nan")) {
    // A NaN carries no sign worth keeping: every NaN is written as "NaN".
    return std::numeric_limits<float>::quiet_NaN();
  }
  if (equals_ignoring_ascii_case(text, "inf") || equals_ignoring_ascii_case(text, "infinity")) {
    return negative ? -infinity : infinity;
  }
  return ParseFailure::Invalid;
}

std::string_view drop_leading_zeros(std::string_view digits) {
  const std::size_t first = digits.find_first_not_of('0');
  return first == std::string_view::npos ? std::string_view{} : digits.substr(first);
}

std::string_view drop_trailing_zeros(std::string_view digits) {
  const std::size_t last = digits.find_last_not_of('0');
  return last == std::string_view::npos ? std::string_view{} : digits.substr(0, last + 1);
}

std::int64_t to_int64(std::size_t count) {
  return static_cast<std::int64_t>(count);
}

// Rounds integer_digits.fraction_digits × 10^exponent to the nearest binary32. The digits
// are normalised (no leading or trailing zeros) and within the digit budget.
float convert_exactly(std::string_view integer_digits, std::string_view fraction_digits,
                      std::int64_t exponent, std::int64_t top_place) {
  // Digits, 'e', sign and at most 20 exponent digits.
  std::array<char, digit_budget + 32> canonical{};
  char* end = canonical.data();
  end = std::copy(integer_digits.begin(), integer_digits.end(), end);
  end = std::copy(fraction_digits.begin(), fraction_digits.end(), end);
  *end++ = 'e';
  end = std::to_chars(end, canonical.data() + canonical.size(),
                      exponent - to_int64(fraction_digits.size()))
            .ptr;

  float value = 0.0f;
  const auto result = std::from_chars(canonical.data(), end, value);
  if (result.ec == std::errc::result_out_of_range) {
    // from_chars leaves value untouched when the rounded result is infinite or zero;
    // the top place tells which of the two it was.
    value = top_place > 0 ? infinity : 0.0f;
  }
  return value;
}

}  // namespace

ParseResult parse_value(std::string_view text) {
  if (text.empty()) {
    return ParseFailure::Empty;
  }
  bool negative = false;
  if (text.front() == '+' || text.front() == '-') {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }

  // Decimal form: digits, optional point and digits, optional exponent.
  std::size_t position = 0;
  const std::size_t integer_count = count_digits(text, position);
  std::string_view integer_digits = text.substr(position, integer_count);
  position += integer_count;
  std::string_view fraction_digits;
  if (position < text.size() && text[position] == '.') {
    ++position;
    const std::size_t fraction_count = count_digits(text, position);
    fraction_digits = text.substr(position, fraction_count);
    position += fraction_count;
  }
  if (integer_digits.empty() && fraction_digits.empty()) {
    return parse_word(text, negative);
  }
  bool exponent_negative = false;
  std::string_view exponent_digits;
  if (position < text.size() && (text[position] == 'e' || text[position] == 'E')) {
    ++position;
    if (position < text.size() && (text[position] == '+' || text[position] == '-')) {
      exponent_negative = text[position] == '-';
      ++position;
    }
    const std::size_t exponent_count = count_digits(text, position);
    if (exponent_count == 0) {
      return ParseFailure::Invalid;
    }
    exponent_digits = drop_leading_zeros(text.substr(position, exponent_count));
    position += exponent_count;
  }
  if (position != text.size()) {
    return ParseFailure::Invalid;
  }
  const float zero = negative ? -0.0f : 0.0f;
  const float signed_infinity = negative ? -infinity : infinity;

  // Normalising: no leading or trailing zeros, the exponent adjusted to match.
  integer_digits = drop_leading_zeros(integer_digits);
  fraction_digits = drop_trailing_zeros(fraction_digits);
  std::int64_t exponent_shift = 0;
  if (integer_digits.empty()) {
    const std::string_view significant = drop_leading_zeros(fraction_digits);
    exponent_shift = -to_int64(fraction_digits.size() - significant.size());
    fraction_digits = significant;
  } else if (fraction_digits.empty()) {
    const std::string_view significant = drop_trailing_zeros(integer_digits);
    exponent_shift = to_int64(integer_digits.size() - significant.size());
    integer_digits = significant;
  }
  const std::int64_t digit_count = to_int64(integer_digits.size() + fraction_digits.size());

  // Zero times any power of ten is zero, however long its exponent.
  if (digit_count == 0) {
    return zero;
  }
  if (exponent_digits.size() >= exponent_shortcut_digits) {
    return exponent_negative ? zero : signed_infinity;
  }

  std::int64_t exponent = 0;
  std::from_chars(exponent_digits.data(), exponent_digits.data() + exponent_digits.size(),
                  exponent);
  exponent = (exponent_negative ? -exponent : exponent) + exponent_shift;

  const std::int64_t top_place = exponent + to_int64(integer_digits.size());
  if (top_place > highest_top_place) {
    return signed_infinity;
  }
  if (top_place < lowest_top_place) {
    return zero;
  }

  // A negative scale means dividing by a power of ten, which costs the conversion more:
  // its places count as digits, with a fixed surcharge of 17.
  const std::int64_t scale = exponent - to_int64(fraction_digits.size());
  const std::int64_t budget = scale >= 0 ? digit_count + scale : digit_count - scale + 17;
  if (budget > digit_budget) {
    return ParseFailure::Invalid;
  }

  const float magnitude = convert_exactly(integer_digits, fraction_digits, exponent, top_place);
  return negative ? -magnitude : magnitude;
}

std::string_view parse_failure_name(ParseFailure failure) {
  return failure == ParseFailure::Empty ? "Empty" : "Invalid";
}

namespace {

char* copy_text(std::string_view text, char* out) {
  return std::copy(text.begin(), text.end(), out);
}

char* fill_zeros(std::int64_t count, char* out) {
  for (; count > 0; --count) {
    *out++ = '0';
  }
  return out;
}

}  // namespace

char* format_value(float value, char* out) {
  if (std::isnan(value)) {
    return copy_text("NaN", out);
  }
  if (std::signbit(value)) {
    *out++ = '-';
    value = -value;
  }
  if (std::isinf(value)) {
    return copy_text("inf", out);
  }
  if (value == 0.0f) {
    return copy_text("0", out);
  }

  // The scientific form without a precision holds the shortest digits that read back to
  // value, the nearest of them to it, ties to an even last digit. The fixed form would not
  // do: for large values it writes every digit of the exact binary value.
  std::array<char, 32> scientific{};
  const char* const scientific_end =
      std::to_chars(scientific.data(), scientific.data() + scientific.size(), value,
                    std::chars_format::scientific)
          .ptr;

  // The form is d[.ddd]e±XX.
  std::array<char, 9> digits{};
  std::size_t digit_count = 0;
  const char* cursor = scientific.data();
  for (; *cursor != 'e'; ++cursor) {
    if (*cursor != '.') {
      digits[digit_count++] = *cursor;
    }
  }
  ++cursor;
  const bool exponent_negative = *cursor == '-';
  ++cursor;
  int exponent = 0;
  std::from_chars(cursor, scientific_end, exponent);

  const std::string_view significant(digits.data(), digit_count);
  // Digits before the decimal point.
  const std::int64_t point = (exponent_negative ? -exponent : exponent) + 1;
  const std::int64_t count = to_int64(digit_count);
  if (point >= count) {
    out = copy_text(significant, out);
    return fill_zeros(point - count, out);
  }
  if (point > 0) {
    const auto before_point = static_cast<std::size_t>(point);
    out = copy_text(significant.substr(0, before_point), out);
    *out++ = '.';
    return copy_text(significant.substr(before_point), out);
  }
  out = copy_text("0.", out);
  out = fill_zeros(-point, out);
  return copy_text(significant, out);
}

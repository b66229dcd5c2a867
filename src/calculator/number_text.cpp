#include "number_text.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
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

// Texts up to this length, the channel numbers people type, are converted as they stand;
// longer ones are first normalised, which costs a copy.
constexpr std::size_t short_text_length = 32;

constexpr float infinity = std::numeric_limits<float>::infinity();

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Lines can be any length, so runs of digits and zeros are scanned eight bytes at a time:
// the first eight of bytes, which holds at least eight.
std::uint64_t load_eight(std::string_view bytes) {
  std::uint64_t word;
  std::memcpy(&word, bytes.data(), sizeof word);
  return word;
}

constexpr std::uint64_t eight_zeros = 0x3030303030303030U;

// Each byte is 0x30 to 0x39: its high nibble is 3, and adding 6 does not carry into it.
bool are_eight_digits(std::uint64_t word) {
  constexpr std::uint64_t high_nibbles = 0xF0F0F0F0F0F0F0F0U;
  return ((word & high_nibbles) | (((word + 0x0606060606060606U) & high_nibbles) >> 4)) ==
         0x3333333333333333U;
}

std::size_t count_digits(std::string_view text, std::size_t from) {
  std::size_t end = from;
  while (text.size() - end >= 8 && are_eight_digits(load_eight(text.substr(end)))) {
    end += 8;
  }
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
  while (digits.size() >= 8 && load_eight(digits) == eight_zeros) {
    digits.remove_prefix(8);
  }
  const std::size_t first = digits.find_first_not_of('0');
  return first == std::string_view::npos ? std::string_view{} : digits.substr(first);
}

std::string_view drop_trailing_zeros(std::string_view digits) {
  while (digits.size() >= 8 && load_eight(digits.substr(digits.size() - 8)) == eight_zeros) {
    digits.remove_suffix(8);
  }
  const std::size_t last = digits.find_last_not_of('0');
  return last == std::string_view::npos ? std::string_view{} : digits.substr(0, last + 1);
}

std::int64_t to_int64(std::size_t count) {
  return static_cast<std::int64_t>(count);
}

// Whole numbers of up to seven digits lie below 2^24 and are exact in binary32, and so are
// the powers of ten up to 10^7: dividing one by the other rounds the decimal value once, to
// the nearest binary32, ties to even. Most channel numbers people type take this path.
constexpr std::size_t short_decimal_digits = 7;
constexpr std::array<float, short_decimal_digits + 1> short_decimal_scales = {
    1.0f, 10.0f, 100.0f, 1000.0f, 10000.0f, 100000.0f, 1000000.0f, 10000000.0f};

// Reads digits with at most one point, no exponent and no more than seven digits in all;
// gives nothing for every other text, which then takes the general path.
std::optional<float> read_short_decimal(std::string_view text) {
  if (text.size() > short_decimal_digits + 1) {
    return std::nullopt;
  }
  std::uint32_t digits = 0;
  std::size_t digit_count = 0;
  std::size_t fraction_count = 0;
  bool after_point = false;
  for (const char c : text) {
    if (is_digit(c)) {
      digits = digits * 10 + static_cast<std::uint32_t>(c - '0');
      ++digit_count;
      fraction_count += after_point ? 1 : 0;
    } else if (c == '.' && !after_point) {
      after_point = true;
    } else {
      return std::nullopt;
    }
  }
  if (digit_count == 0 || digit_count > short_decimal_digits) {
    return std::nullopt;
  }
  return static_cast<float>(digits) / short_decimal_scales[fraction_count];
}

// Rounds decimal text (digits with an optional point and exponent, no sign) to the nearest
// binary32. top_place settles which way a result beyond the binary32 range went.
float round_to_binary32(std::string_view decimal, std::int64_t top_place) {
  float value = 0.0f;
  const auto result = std::from_chars(decimal.data(), decimal.data() + decimal.size(), value);
  if (result.ec == std::errc::result_out_of_range) {
    // from_chars leaves value untouched when the rounded result is infinite or zero.
    value = top_place > 0 ? infinity : 0.0f;
  }
  return value;
}

// Rounds integer_digits.fraction_digits × 10^exponent to the nearest binary32. The digits
// are normalised (no leading or trailing zeros) and within the digit budget, so however
// many zeros or exponent digits the text had, the conversion sees at most the budget.
float round_normalised(std::string_view integer_digits, std::string_view fraction_digits,
                       std::int64_t exponent, std::int64_t top_place) {
  // Digits, 'e', sign and at most 20 exponent digits.
  std::array<char, digit_budget + 32> normalised;
  char* end = normalised.data();
  end = std::copy(integer_digits.begin(), integer_digits.end(), end);
  end = std::copy(fraction_digits.begin(), fraction_digits.end(), end);
  *end++ = 'e';
  end = std::to_chars(end, normalised.data() + normalised.size(),
                      exponent - to_int64(fraction_digits.size()))
            .ptr;
  return round_to_binary32({normalised.data(), end}, top_place);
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
  if (const std::optional<float> value = read_short_decimal(text)) {
    return negative ? -*value : *value;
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

  const float magnitude =
      text.size() <= short_text_length
          ? round_to_binary32(text, top_place)
          : round_normalised(integer_digits, fraction_digits, exponent, top_place);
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

// "00", "01", ..., "99": writing two digits per division halves the divisions.
constexpr std::array<char, 200> digit_pairs = [] {
  std::array<char, 200> pairs{};
  for (std::size_t i = 0; i < 100; ++i) {
    pairs[2 * i] = static_cast<char>('0' + i / 10);
    pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}();

// Numbers written here stay below 10^15 (a 24-bit significand times 5^10).
std::size_t count_decimal_digits(std::uint64_t number) {
  std::size_t count = 1;
  for (std::uint64_t limit = 10; count < 19 && number >= limit; limit *= 10) {
    ++count;
  }
  return count;
}

// Writes the decimal digits of number, at least one.
char* write_digits(std::uint64_t number, char* out) {
  char* const end = out + count_decimal_digits(number);
  char* cursor = end;
  while (number >= 10) {
    const std::size_t pair = 2 * static_cast<std::size_t>(number % 100);
    number /= 100;
    cursor -= 2;
    cursor[0] = digit_pairs[pair];
    cursor[1] = digit_pairs[pair + 1];
  }
  if (cursor != out) {
    *--cursor = static_cast<char>('0' + number);
  }
  return end;
}

// Writes digit_count digits as a number with point digits before the decimal point (zero or
// less when the value is below one): zeros fill up to the point, and "0." comes first when
// the value is below one.
char* place_point(const char* digits, std::int64_t digit_count, std::int64_t point, char* out) {
  if (point >= digit_count) {
    out = std::copy(digits, digits + digit_count, out);
    return fill_zeros(point - digit_count, out);
  }
  if (point > 0) {
    out = std::copy(digits, digits + point, out);
    *out++ = '.';
    return std::copy(digits + point, digits + digit_count, out);
  }
  out = copy_text("0.", out);
  out = fill_zeros(-point, out);
  return std::copy(digits, digits + digit_count, out);
}

constexpr std::uint32_t significand_bits = 23;
constexpr std::uint32_t exponent_bias = 127;
constexpr std::uint32_t sign_bit = 0x80000000U;
// Every bit pattern above it, sign aside, is a NaN.
constexpr std::uint32_t infinity_bits = 0x7F800000U;
// A normal binary32 is significand × 2^(biased exponent − unit_exponent_offset), with the
// significand's leading one included: 24-bit integers times a power of two.
constexpr std::int32_t unit_exponent_offset = exponent_bias + significand_bits;
// A value with k fraction bits is at least 2^-k, where binary32 values lie at least
// 2^(-k-23) apart; 10^-k exceeds half that spacing only while 5^k < 2^24, so for k up to 10.
constexpr std::int32_t most_exact_fraction_bits = 10;

constexpr std::array<std::uint64_t, most_exact_fraction_bits + 1> powers_of_five = [] {
  std::array<std::uint64_t, most_exact_fraction_bits + 1> powers{};
  powers[0] = 1;
  for (std::size_t i = 1; i < powers.size(); ++i) {
    powers[i] = powers[i - 1] * 5;
  }
  return powers;
}();

// Writes a positive normal value whose exact decimal expansion is also its shortest text, and
// returns nullptr for every other value.
//
// The value is an odd integer m times 2^-k; its exact expansion m × 5^k has k decimals and
// ends in its last place, 10^-k. Every other decimal with as many digits or fewer is a
// different multiple of 10^-k, so at least 10^-k away. When 10^-k exceeds half the spacing
// of binary32 values around the value, none of them reads back to it: the exact expansion
// is the one shortest text. This covers whole numbers below 2^24 and short binary
// fractions such as 14.5 or 510.25, most of what a channel dialogue prints.
char* format_exact(std::uint32_t bits, char* out) {
  const auto biased_exponent = static_cast<std::int32_t>(bits >> significand_bits);
  if (biased_exponent == 0) {
    return nullptr;
  }
  std::uint32_t significand = (bits & ((1U << significand_bits) - 1)) | (1U << significand_bits);
  const int trailing_zeros = std::countr_zero(significand);
  significand >>= trailing_zeros;
  const std::int32_t exponent = biased_exponent - unit_exponent_offset + trailing_zeros;
  if (exponent >= 0) {
    // A whole number below 2^24, where binary32 values are at most 1 apart; at and above
    // 2^24 the spacing reaches 2 and shorter digits may read back.
    if (biased_exponent > unit_exponent_offset) {
      return nullptr;
    }
    return write_digits(std::uint64_t{significand} << exponent, out);
  }
  const std::int32_t fraction_bits = -exponent;
  if (fraction_bits > most_exact_fraction_bits) {
    return nullptr;
  }
  // Half the spacing is 2^(biased exponent − unit_exponent_offset − 1), so the test
  // 10^-k > half spacing reads 10^k < 2^half_spacing_shift.
  const std::int32_t half_spacing_shift = unit_exponent_offset + 1 - biased_exponent;
  const std::uint64_t power_of_ten = powers_of_five[static_cast<std::size_t>(fraction_bits)]
                                     << fraction_bits;
  if (power_of_ten >= (std::uint64_t{1} << half_spacing_shift)) {
    return nullptr;
  }
  std::array<char, 20> digits;
  const char* const digits_end = write_digits(
      significand * powers_of_five[static_cast<std::size_t>(fraction_bits)], digits.data());
  const std::int64_t digit_count = digits_end - digits.data();
  return place_point(digits.data(), digit_count, digit_count - fraction_bits, out);
}

// Writes a positive finite value through the library's shortest round-trip conversion.
char* format_shortest(float value, char* out) {
  // The scientific form without a precision holds the shortest digits that read back to
  // value, the nearest of them to it, ties to an even last digit. The fixed form would not
  // do: for large values it writes every digit of the exact binary value.
  //
  // Its layout is d[.dddddddd]e±dd: at most nine digits, and always a two-digit exponent,
  // since binary32 values lie between 1e-46 and 1e39. It is written straight to out, and
  // for values of one and more the digits are then moved into place there.
  constexpr std::size_t scientific_capacity = 16;
  char* const end =
      std::to_chars(out, out + scientific_capacity, value, std::chars_format::scientific).ptr;
  char* const exponent_mark = end - 4;
  const std::int64_t exponent = (end[-2] - '0') * 10 + (end[-1] - '0');
  const std::int64_t point = (end[-3] == '-' ? -exponent : exponent) + 1;
  const std::int64_t digit_count = exponent_mark == out + 1 ? 1 : exponent_mark - out - 1;
  if (point <= 0) {
    std::array<char, 9> digits;
    digits[0] = out[0];
    if (digit_count > 1) {
      std::copy(out + 2, exponent_mark, digits.data() + 1);
    }
    return place_point(digits.data(), digit_count, point, out);
  }
  // The digits after the first move back over the point, up to where the point goes.
  const std::int64_t moved = std::min(point, digit_count);
  for (std::int64_t i = 1; i < moved; ++i) {
    out[i] = out[i + 1];
  }
  if (point < digit_count) {
    out[point] = '.';
    return exponent_mark;
  }
  return fill_zeros(point - digit_count, out + digit_count);
}

}  // namespace

char* format_value(float value, char* out) {
  const auto bits = std::bit_cast<std::uint32_t>(value);
  const std::uint32_t magnitude = bits & ~sign_bit;
  if (magnitude > infinity_bits) {
    return copy_text("NaN", out);
  }
  if ((bits & sign_bit) != 0) {
    *out++ = '-';
  }
  if (magnitude == infinity_bits) {
    return copy_text("inf", out);
  }
  if (magnitude == 0) {
    return copy_text("0", out);
  }
  if (char* const end = format_exact(magnitude, out)) {
    return end;
  }
  return format_shortest(std::bit_cast<float>(magnitude), out);
}

// parse_value against a second, independent reading (reference_reading.hpp) on texts made
// to be hard: the exact points halfway between neighbouring binary32 values and texts a
// hair either side of them, long digit strings at the edge of the digit budget, the
// overflow and underflow boundaries, and random texts near the grammar.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "case_name.hpp"
#include "exact_binary32.hpp"
#include "reference_reading.hpp"

namespace {

// Fixed, so that a failure can be reproduced.
constexpr std::uint64_t seed = 20261215;

class Texts {
 public:
  void check(const std::string& text) {
    ++checked_;
    if (const std::optional<std::string> why = reference::disagreement(text)) {
      if (++failed_ <= 10) {
        ADD_FAILURE() << case_name(text) << ": " << *why;
      }
    }
  }

  ~Texts() { EXPECT_EQ(failed_, 0U) << "of " << checked_ << " texts"; }

 private:
  std::size_t checked_ = 0;
  std::size_t failed_ = 0;
};

std::uint32_t uniform(std::mt19937_64& random, std::uint32_t low, std::uint32_t high) {
  return std::uniform_int_distribution<std::uint32_t>(low, high)(random);
}

// Adds delta (1 or -1) to the last digit of a positive positional decimal.
std::string step_last_digit(std::string text, int delta) {
  for (std::size_t i = text.size(); i-- > 0;) {
    if (text[i] == '.') {
      continue;
    }
    const char limit = delta > 0 ? '9' : '0';
    if (text[i] != limit) {
      text[i] = static_cast<char>(text[i] + delta);
      return text;
    }
    text[i] = delta > 0 ? '0' : '9';
  }
  return delta > 0 ? std::string("1") + text : text;
}

std::string with_more_digits(const std::string& text, std::string_view digits) {
  return text + (text.find('.') == std::string::npos ? "." : "") + std::string(digits);
}

// The same value with the point moved shift places to the left and an exponent to make up
// for it, written in one of the ways the grammar allows.
std::string with_exponent(const std::string& positional, int shift, std::mt19937_64& random) {
  std::string digits;
  std::int64_t point = 0;
  bool seen_point = false;
  for (const char c : positional) {
    if (c == '.') {
      seen_point = true;
      continue;
    }
    digits += c;
    point += seen_point ? 0 : 1;
  }
  std::int64_t new_point = point - shift;
  if (new_point < 0) {
    digits.insert(0, static_cast<std::size_t>(-new_point), '0');
    new_point = 0;
  }
  if (new_point > static_cast<std::int64_t>(digits.size())) {
    digits.append(static_cast<std::size_t>(new_point) - digits.size(), '0');
  }
  const auto at = static_cast<std::size_t>(new_point);
  std::string text = digits.substr(0, at) + "." + digits.substr(at);
  if (uniform(random, 0, 3) == 0) {
    text += "000";
  }
  text += uniform(random, 0, 1) == 0 ? "e" : "E";
  if (shift < 0) {
    text += "-";
  } else if (uniform(random, 0, 1) == 0) {
    text += "+";
  }
  if (uniform(random, 0, 3) == 0) {
    text += "00";
  }
  return text + std::to_string(shift < 0 ? -shift : shift);
}

// The text, a hair either side of it, one unit of the last digit either side, and the
// same written with an exponent and with signs.
void check_around(Texts& texts, const std::string& positional, std::mt19937_64& random) {
  const std::string lower = step_last_digit(positional, -1);
  const std::vector<std::string> variants = {
      positional,
      step_last_digit(positional, 1),
      lower,
      with_more_digits(positional, "1"),
      with_more_digits(positional, "000000000000000000001"),
      with_more_digits(lower, "9"),
      with_more_digits(lower, "99999999999999999999"),
  };
  for (const std::string& variant : variants) {
    texts.check(variant);
    texts.check(std::string("-") + variant);
    const int shift = static_cast<int>(uniform(random, 0, 90)) - 45;
    std::string with_sign = "+";
    with_sign += with_exponent(variant, shift, random);
    texts.check(with_sign);
  }
}

std::string halfway_above(std::uint32_t bits) {
  const exact::Binary value = exact::decompose(bits);
  return exact::positional(2 * std::uint64_t{value.significand} + 1, value.exponent - 1);
}

std::string halfway_below(std::uint32_t bits) {
  const exact::RoundingInterval interval = exact::rounding_interval(bits);
  return exact::positional(interval.lower, interval.exponent);
}

TEST(ParseValueAgreesWithStrtof, HalfwayBetweenNeighbours) {
  std::mt19937_64 random(seed);
  Texts texts;
  std::vector<std::uint32_t> patterns = {
      0x00000001,  // the smallest subnormal
      0x007FFFFF,  // the largest subnormal
      0x00800000,  // the smallest normal
      0x3F800000,  // 1
      0x4B800000,  // 2^24, where the spacing becomes 2
      0x7F7FFFFE,
      0x7F7FFFFF,  // the largest finite value: above it lies the overflow boundary
  };
  for (int i = 0; i < 3000; ++i) {
    patterns.push_back(uniform(random, 1, 0x7F7FFFFF));
    patterns.push_back(uniform(random, 1, 0x7FFFFF));             // subnormal
    patterns.push_back(uniform(random, 0x3F000000, 0x43FFFFFF));  // 0.5 to 512: channels
    patterns.push_back(uniform(random, 1, 0xFE) << 23);           // a power of two
  }
  for (const std::uint32_t bits : patterns) {
    check_around(texts, halfway_above(bits), random);
    check_around(texts, halfway_below(bits), random);
  }
  // Halfway between zero and the smallest subnormal: the underflow boundary.
  check_around(texts, halfway_above(0), random);
}

TEST(ParseValueAgreesWithStrtof, DigitStringsAtTheEdgeOfTheBudget) {
  std::mt19937_64 random(seed);
  Texts texts;
  for (int i = 0; i < 3000; ++i) {
    // n digits scaled by 10^-s cost n + s + 17; with the top place -48 to 40, budgets
    // near 375 need about 150 to 210 digits.
    const std::uint32_t n = uniform(random, 150, 210);
    const std::uint32_t budget = uniform(random, 368, 382);
    std::string digits(n, '0');
    for (char& digit : digits) {
      digit = static_cast<char>('0' + uniform(random, 0, 9));
    }
    digits.front() = static_cast<char>('1' + uniform(random, 0, 8));
    digits.back() = static_cast<char>('1' + uniform(random, 0, 8));
    // The digits as an integer times 10^-(budget - n - 17), written in several ways.
    const int scale = static_cast<int>(n) + 17 - static_cast<int>(budget);
    const std::string integer = digits;
    texts.check(integer + "e" + std::to_string(scale));
    texts.check(
        with_exponent(integer, static_cast<int>(uniform(random, 0, 60)) - 30 + scale, random));
    if (scale < 0 && static_cast<std::uint32_t>(-scale) <= n) {
      const std::size_t point = n - static_cast<std::size_t>(-scale);
      texts.check(integer.substr(0, point) + "." + integer.substr(point));
    }
    // Zeros around the digits cost nothing.
    texts.check(std::string("000") + integer + "00e" + std::to_string(scale - 2));
  }
}

TEST(ParseValueAgreesWithStrtof, RandomDecimals) {
  std::mt19937_64 random(seed);
  Texts texts;
  for (int i = 0; i < 20000; ++i) {
    std::string digits(uniform(random, 1, 40), '0');
    for (char& digit : digits) {
      digit = static_cast<char>('0' + uniform(random, 0, 9));
    }
    // Scales from far below the underflow boundary to far above the overflow one.
    const int scale = static_cast<int>(uniform(random, 0, 110)) - 70;
    texts.check(with_exponent(digits, scale, random));
    texts.check(std::string("-") + digits + "e" + std::to_string(scale));
  }
}

TEST(ParseValueAgreesWithStrtof, OverflowAndUnderflowBoundaries) {
  std::mt19937_64 random(seed);
  Texts texts;
  const std::string nines(200, '9');
  const std::string ones(200, '1');
  for (int scale = -260; scale <= 60; ++scale) {
    // Top places from -49 to 41 and beyond, with long and short digit strings.
    for (const std::string& digits : {nines, ones, std::string("1"), std::string("7"),
                                      std::string("35"), std::string("34028236")}) {
      texts.check(digits + "e" + std::to_string(scale));
      texts.check(std::string("0.") + digits + "e" + std::to_string(scale));
    }
  }
  // Eighteen exponent digits and more, leading zeros of the exponent aside.
  for (const char* exponent :
       {"99999999999999999", "999999999999999999", "000000000000000000001", "100000000000000000"}) {
    for (const std::string& digits :
         std::vector<std::string>{"1", "0", "0.000", nines, std::string("0.") + ones}) {
      texts.check(digits + "e" + exponent);
      texts.check(digits + "e-" + exponent);
      texts.check(std::string("-") + digits + "e+" + exponent);
    }
  }
  check_around(texts, "340282356779733661637539395458142568448", random);
}

TEST(ParseValueAgreesWithStrtof, TextsNearTheGrammar) {
  std::mt19937_64 random(seed);
  Texts texts;
  const std::vector<std::string> pieces = {"0", "1", "5",   "9",   ".",   "e",     "E",
                                           "+", "-", "inf", "nan", "INF", "inity", "in",
                                           "n", "x", " ",   "_",   ","};
  for (int i = 0; i < 100000; ++i) {
    std::string text;
    for (std::uint32_t count = uniform(random, 0, 6); count > 0; --count) {
      text += pieces[uniform(random, 0, static_cast<std::uint32_t>(pieces.size() - 1))];
    }
    texts.check(text);
  }
}

}  // namespace

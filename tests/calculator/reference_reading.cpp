/*
 * Reads a number text independently of parse_value and compares the two outcomes. A table-driven
 * state machine matches the decimal form and gathers its digits and signs; a text it refuses is
 * tried as a word for NaN or infinity. For a decimal, zero and values far out of range are settled
 * from digit counts alone, then the digit budget is applied, and what remains goes to the C
 * library's strtof under a fixed "C" locale. The comparison runs both readings on the same text
 * and describes a mismatch in words.
 */
#include "reference_reading.hpp"

#include <locale.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "number_text.hpp"

namespace reference {
namespace {

// The decimal form as a state machine over character classes.
enum State {
  start,
  signed_start,
  integer,
  bare_point,
  fraction,
  exponent_mark,
  exponent_sign,
  exponent_digits,
  rejected
};
// The order gives the columns of transitions, so the two must change together.
enum Class { digit, sign, point, mark, other };

Class classify(char c) {
  if (c >= '0' && c <= '9') {
    return digit;
  }
  switch (c) {
    case '+':
    case '-':
      return sign;
    case '.':
      return point;
    case 'e':
    case 'E':
      return mark;
    default:
      return other;
  }
}

// Indexed by State, then Class. There is no row for rejected, so a caller must stop on reaching
// it. "1." goes integer, fraction and may end there, while "." stops at bare_point, which needs a
// digit next.
constexpr State transitions[][5] = {
    //             digit            sign           point       mark           other
    /* start */ {integer, signed_start, bare_point, rejected, rejected},
    /* signed_start */ {integer, rejected, bare_point, rejected, rejected},
    /* integer */ {integer, rejected, fraction, exponent_mark, rejected},
    /* bare_point */ {fraction, rejected, rejected, rejected, rejected},
    /* fraction */ {fraction, rejected, rejected, exponent_mark, rejected},
    /* exponent_mark */ {exponent_digits, exponent_sign, rejected, rejected, rejected},
    /* exponent_sign */ {exponent_digits, rejected, rejected, rejected, rejected},
    /* exponent_digits */ {exponent_digits, rejected, rejected, rejected, rejected},
};

// What the state machine gathers from a text of the decimal form.
struct DecimalForm {
  bool negative = false;
  std::string digits;         // every digit before the exponent, the point left out
  std::int64_t fraction = 0;  // how many of them follow the point
  bool exponent_negative = false;
  std::string exponent;  // the exponent's digits
};

std::optional<DecimalForm> match_decimal(std::string_view text) {
  DecimalForm form;
  State state = start;
  for (const char c : text) {
    const Class kind = classify(c);
    state = transitions[state][kind];
    if (state == rejected) {
      return std::nullopt;
    }
    if (kind == digit && state == exponent_digits) {
      form.exponent += c;
    } else if (kind == digit) {
      form.digits += c;
      form.fraction += state == fraction ? 1 : 0;
    } else if (kind == sign && state == signed_start) {
      // Signs lead to signed_start or exponent_sign and nowhere else, so the next branch can take
      // any other sign as the exponent's.
      form.negative = c == '-';
    } else if (kind == sign) {
      form.exponent_negative = c == '-';
    }
  }
  // The other states are unfinished texts: nothing, a lone sign or point, or an exponent without
  // digits such as "1e" or "1e+".
  if (state != integer && state != fraction && state != exponent_digits) {
    return std::nullopt;
  }
  return form;
}

char lower(char c) {
  // Setting bit 0x20 turns an ASCII capital into its small letter ('I' 0x49 to 'i' 0x69), whatever
  // the locale.
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c | 0x20) : c;
}

std::optional<float> match_word(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  std::string folded;
  for (const char c : text) {
    folded += lower(c);
  }
  if (folded == "nan") {
    // The sign of a NaN is dropped, as disagreement accepts any NaN for another.
    return std::numeric_limits<float>::quiet_NaN();
  }
  if (folded == "inf" || folded == "infinity") {
    constexpr float infinity = std::numeric_limits<float>::infinity();
    return negative ? -infinity : infinity;
  }
  return std::nullopt;
}

float signed_value(bool negative, float magnitude) {
  return negative ? -magnitude : magnitude;
}

// The locale is made once and kept for the life of the process, so that the decimal point is '.'
// whatever locale is set. The copy supplies the terminating NUL that a string_view need not have.
float strtof_in_c_locale(std::string_view text) {
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t{});
  const std::string terminated(text);
  return strtof_l(terminated.c_str(), nullptr, c_locale);
}

}  // namespace

Reading read(std::string_view text) {
  if (text.empty()) {
    return Rejection::Empty;
  }
  const std::optional<DecimalForm> form = match_decimal(text);
  if (!form) {
    if (const std::optional<float> word = match_word(text)) {
      return *word;
    }
    return Rejection::Grammar;
  }
  constexpr float infinity = std::numeric_limits<float>::infinity();

  // Zero times any power of ten is zero, however long the exponent.
  const std::size_t first = form->digits.find_first_not_of('0');
  // Past this check a nonzero digit exists, so first and last below are valid positions.
  if (first == std::string::npos) {
    return signed_value(form->negative, 0.0f);
  }

  // An exponent of 18 or more digits (leading zeros aside) settles any other value before
  // its digits are looked at.
  const std::size_t exponent_start = form->exponent.find_first_not_of('0');
  const std::size_t exponent_length =
      exponent_start == std::string::npos ? 0 : form->exponent.size() - exponent_start;
  if (exponent_length >= 18) {
    return signed_value(form->negative, form->exponent_negative ? 0.0f : infinity);
  }

  // The digits as one integer times 10^scale, without leading or trailing zeros.
  const std::size_t last = form->digits.find_last_not_of('0');
  const auto n = static_cast<std::int64_t>(last - first + 1);
  // At most 17 significant digits are left here, so the exponent fits in 64 bits and strtoll
  // cannot saturate.
  const std::int64_t written_exponent =
      exponent_length == 0 ? 0 : std::strtoll(form->exponent.c_str(), nullptr, 10);
  // For "0120.50" the digits are 012050: n is 4, the fraction takes 2 off and the dropped trailing
  // zero gives 1 back, so scale is -1 and the value 1205 * 10^-1.
  const std::int64_t scale = (form->exponent_negative ? -written_exponent : written_exponent) -
                             form->fraction +
                             static_cast<std::int64_t>(form->digits.size() - 1 - last);

  // The value lies in [10^(top - 1), 10^top).
  const std::int64_t top = scale + n;
  // Above 40 the value is at least 10^40, past the largest float; below -48 it is under 10^-49,
  // less than half the smallest subnormal. Both checks precede the budget, so an overlong text out
  // of range still gives a value and not a rejection.
  if (top > 40) {
    return signed_value(form->negative, infinity);
  }
  if (top < -48) {
    return signed_value(form->negative, 0.0f);
  }
  // 35e3 costs 2 + 3 = 5, and 1205 * 10^-1 costs 4 + 1 + 17 = 22.
  const std::int64_t budget = scale >= 0 ? n + scale : n - scale + 17;
  if (budget > 375) {
    return Rejection::DigitBudget;
  }
  return strtof_in_c_locale(text);
}

std::optional<std::string> disagreement(std::string_view text) {
  const Reading expected = read(text);
  const ParseResult actual = parse_value(text);
  const auto describe = [](const auto& outcome) -> std::string {
    if (const float* value = std::get_if<float>(&outcome)) {
      char bits[16];
      std::snprintf(bits, sizeof bits, "0x%08X",
                    static_cast<unsigned>(std::bit_cast<std::uint32_t>(*value)));
      return bits;
    }
    using Kind = std::decay_t<decltype(std::get<1>(outcome))>;
    // The lambda is instantiated for both variants, and the type of the second alternative picks
    // the naming. The names must follow the order of Rejection's enumerators, which index them.
    if constexpr (std::is_same_v<Kind, Rejection>) {
      constexpr const char* names[] = {"Empty", "a grammar rejection", "over the digit budget"};
      return names[static_cast<int>(std::get<1>(outcome))];
    } else {
      return std::string(parse_failure_name(std::get<1>(outcome)));
    }
  };
  const float* expected_value = std::get_if<float>(&expected);
  const float* actual_value = std::get_if<float>(&actual);
  bool agree = false;
  if (expected_value != nullptr && actual_value != nullptr) {
    // Comparing bits tells -0 from 0, which == on floats would not.
    agree = std::isnan(*expected_value) ? std::isnan(*actual_value)
                                        : std::bit_cast<std::uint32_t>(*expected_value) ==
                                              std::bit_cast<std::uint32_t>(*actual_value);
  } else if (expected_value == nullptr && actual_value == nullptr) {
    const bool empty = std::get<Rejection>(expected) == Rejection::Empty;
    // Only emptiness has to match: a grammar rejection and an exceeded budget both agree with any
    // failure of parse_value other than Empty.
    agree = empty == (std::get<ParseFailure>(actual) == ParseFailure::Empty);
  }
  if (agree) {
    return std::nullopt;
  }
  return "parse_value gives " + describe(actual) + ", the reference " + describe(expected);
}

}  // namespace reference

// A second reading of number texts, written apart from parse_value, to check it against:
// the grammar as a state machine, the shortcuts and the digit budget counted on the
// digits as a whole, and the value from glibc's correctly rounded strtof.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace reference {

// Why a text is not a number.
enum class Rejection {
  Empty,        // no characters at all
  Grammar,      // neither the decimal form nor one of the words
  DigitBudget,  // the decimal form, but more digits than the budget allows
};

using Reading = std::variant<float, Rejection>;

Reading read(std::string_view text);

// How parse_value's reading of text differs from the reference reading, or nothing when
// they agree: the same bits (any NaN for a NaN), or a failure of the matching kind.
std::optional<std::string> disagreement(std::string_view text);

}  // namespace reference

// Reading and writing the single-precision numbers of the dialogue.
#pragma once

#include <cstddef>
#include <string_view>
#include <variant>

// Why a text is not a number.
enum class ParseFailure { Empty, Invalid };

using ParseResult = std::variant<float, ParseFailure>;

// Reads an already trimmed text as a binary32 value, rounded to nearest, ties to even.
// Accepts decimal numbers with an optional sign, point and exponent, and the words
// "nan", "inf" and "infinity" in any letter case.
ParseResult parse_value(std::string_view text);

// "Empty" or "Invalid".
std::string_view parse_failure_name(ParseFailure failure);

// The longest text format_value writes is a sign, "0.", 44 zeros and one digit (the
// smallest subnormal), or a sign, "0.", 37 zeros and nine digits (near the smallest normal).
inline constexpr std::size_t value_text_capacity = 64;

// Writes value in the shortest decimal that reads back to the same binary32 value, in
// positional notation, to out (which must have room for value_text_capacity bytes).
// Returns one past the last byte written.
char* format_value(float value, char* out);

// How a table row is named in test output: long texts are cut so that names stay readable.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstddef>
#include <string>
#include <string_view>

inline std::string case_name(std::string_view text) {
  constexpr std::size_t longest = 48;
  if (text.size() <= longest) {
    return testing::PrintToString(std::string(text));
  }
  return testing::PrintToString(std::string(text.substr(0, longest))) + "... (" +
         std::to_string(text.size()) + " bytes)";
}

// case_identifier(INDEX, TEXT): the row's place in its table, then the first words of TEXT
// (its letters and digits, articles dropped), joined by underscores, as many whole words as
// fit in 24 characters.
// ctest names each case Prefix/Suite.Test/ and this: the place keeps the names of one table
// apart and leads back to the row, and the words say what the row probes without putting
// the row's whole input, which may be thousands of digits, in every line ctest prints.
inline std::string case_identifier(std::size_t index, std::string_view text) {
  constexpr std::size_t longest_words = 24;
  std::string name = std::to_string(index);
  std::string words;
  std::string word;
  bool full = false;
  const auto add_word = [&] {
    const bool article = word == "a" || word == "an" || word == "the";
    if (!word.empty() && !article && !full) {
      // Whole words only, but for a first word longer than all the room: a run of digits.
      if (words.empty() || words.size() + 1 + word.size() <= longest_words) {
        words += '_' + word.substr(0, longest_words);
      } else {
        full = true;
      }
    }
    word.clear();
  };
  for (const char c : text) {
    if (std::isalnum(static_cast<unsigned char>(c)) != 0) {
      word += c;
    } else {
      add_word();
    }
  }
  add_word();
  return name + words;
}

// The name generator of a parameterised table: each row named by case_identifier from what
// the row prints as (its PrintTo: the reason of the row, or its text).
struct CaseNames {
  template <class Param>
  std::string operator()(const testing::TestParamInfo<Param>& info) const {
    return case_identifier(info.index, testing::PrintToString(info.param));
  }
};

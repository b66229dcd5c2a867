// How a table row is named in test output: long texts are cut so that names stay readable.
#pragma once

#include <gtest/gtest.h>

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

#include "line_layout.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "case_name.hpp"

namespace {

struct LayoutCase {
  std::vector<int> widths;
  std::size_t cursor;
  int columns;
  std::size_t row_start;
  const char* why;
};

void PrintTo(const LayoutCase& c, std::ostream* os) {
  *os << case_name(c.why);
}

class CursorRowStart : public testing::TestWithParam<LayoutCase> {};

TEST_P(CursorRowStart, FindsTheFirstCharacterOfTheCursorsRow) {
  EXPECT_EQ(cursor_row_start(GetParam().widths, GetParam().cursor, GetParam().columns),
            GetParam().row_start)
      << GetParam().why;
}

constexpr int lf = line_feed_width;

INSTANTIATE_TEST_SUITE_P(
    Lines, CursorRowStart,
    testing::Values(
        LayoutCase{{}, 0, 20, 0, "an empty line"},
        LayoutCase{{1, 1, 2}, 3, 20, 0, "a short line, the cursor at its end"},
        LayoutCase{{1, 1, 1, 1}, 4, 4, 4, "a row filled: the cursor at the end is on the next"},
        LayoutCase{{1, 1, 1, 1, 1}, 5, 4, 4, "the cursor after the first of the next row"},
        LayoutCase{{1, 1, 1, 2}, 3, 4, 3, "the cursor before a wide character that wraps"},
        LayoutCase{{1, 1, 1, 2}, 4, 4, 3, "the cursor after a wide character that wrapped"},
        LayoutCase{{1, 1, 1, 2, 1}, 2, 4, 0, "the cursor on the first row"},
        LayoutCase{{2, 2, 2, 1}, 3, 5, 2, "a wide character left a column empty"},
        LayoutCase{{1, lf, 1, 1}, 3, 20, 2, "a line feed ends a row"},
        LayoutCase{{1, lf}, 2, 20, 2, "the cursor after a line feed at the end"},
        LayoutCase{{1, 1, lf, 1}, 2, 2, 2, "a line feed after a filled row"}));

}  // namespace

// The layout of the line on the terminal's rows: where rows wrap as a terminal wraps them
// (at a wide character that does not fit, after a full row), what each character is drawn
// as, and where the end and the point fall. The drawing of a line on a real terminal is
// judged by the screen tests; these pin the layout itself.

#include <gtest/gtest.h>

#include <clocale>
#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>

#include "case_name.hpp"
#include "line_layout.hpp"

namespace {

// The sink a TerminalOutput writes through: drawn is the std::string each test passes along with
// it. It adds to the string and never replaces it, so a drawing handed over in several pieces
// still compares as one.
void append(std::string_view bytes, void* drawn) {
  static_cast<std::string*>(drawn)->append(bytes);
}

// One drawing and what must come of it: prompt, text, point and width go into draw_text, and
// bytes, end and point_place are what is expected back. The initializers below are positional, so
// a field added or moved here shifts every row of both tables.
struct LayoutCase {
  const char* why;
  std::string prompt;
  std::string text;
  std::size_t point;
  int width;
  std::string bytes;
  // Row and column, both from 0, the prompt included. The column can equal the width: "1234" at
  // width 4 ends at {0, 4}, because a full row keeps the cursor until something more is written.
  Place end;
  // Differs from end even for a point at the text's end when the row is full: there the point is
  // {1, 0} while the end stays {0, 4}.
  Place point_place;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// LayoutCase; without it a failure would print the struct as raw bytes.
void PrintTo(const LayoutCase& c, std::ostream* os) {
  *os << c.why;
}

// The layout reads characters in the C library's locale: each table runs in C.UTF-8, as the
// editor chooses it, and leaves C behind.
template <class Case>
class InUtf8Locale : public testing::TestWithParam<Case> {
 protected:
  // setlocale returns null where the system has no C.UTF-8, and the fatal assertion then keeps the
  // test's body from running with multibyte characters misread.
  void SetUp() override { ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr); }
  // The locale belongs to the whole process, so one left set would reach whichever test runs next.
  void TearDown() override { std::setlocale(LC_CTYPE, "C"); }
};

class Layout : public InUtf8Locale<LayoutCase> {};

TEST_P(Layout, DrawsTheTextAndTellsWhereItsEndAndPointFall) {
  const LayoutCase& c = GetParam();
  std::string drawn;
  DrawnText places;
  {
    // The inner block ends the output's life before drawn is compared, so that anything it still
    // holds back until its destruction has reached the string by then.
    TerminalOutput out(append, &drawn);
    places = draw_text(c.prompt, c.text, c.point, c.width, out);
  }
  EXPECT_EQ(drawn, c.bytes);
  EXPECT_EQ(places.end.row, c.end.row);
  EXPECT_EQ(places.end.column, c.end.column);
  EXPECT_EQ(places.point.row, c.point_place.row);
  EXPECT_EQ(places.point.column, c.point_place.column);
}

// Three bytes in UTF-8 but two columns on the terminal, which is what sets offsets in the text
// apart from places on the rows.
const std::string han = "\u4E2D";

// Where rows break. With width 4, "123" and a wide character leave column 3 blank: the character
// takes columns 0 and 1 of row 1, so the end is {1, 2} and a point on it is {1, 0}. A line feed
// after a full row goes down once, not twice: "12\n3" at width 2 ends at {1, 1}.
INSTANTIATE_TEST_SUITE_P(
    Rows, Layout,
    testing::Values(
        LayoutCase{"a line on one row", "", "14", 1, 10, "14", {0, 2}, {0, 1}},
        LayoutCase{"a row filled to its last column keeps the cursor's row; the point at the "
                   "end shows at the next row's start",
                   "",
                   "1234",
                   4,
                   4,
                   "1234",
                   {0, 4},
                   {1, 0}},
        LayoutCase{"a line over two rows", "", "123456", 5, 4, "123456", {1, 2}, {1, 1}},
        LayoutCase{"a wide character that does not fit at the last column starts the next row",
                   "",
                   "123" + han,
                   3,
                   4,
                   "123" + han,
                   {1, 2},
                   {1, 0}},
        LayoutCase{
            "a wide character after a full row", "", "12" + han, 2, 2, "12" + han, {1, 2}, {1, 0}},
        LayoutCase{"a wide character filling a row to its end",
                   "",
                   "12" + han + "3",
                   2,
                   4,
                   "12" + han + "3",
                   {1, 1},
                   {0, 2}},
        LayoutCase{"the prompt before the text, on its rows",
                   "(arg: 2) ",
                   "5",
                   1,
                   6,
                   "(arg: 2) 5",
                   {1, 4},
                   {1, 4}},
        LayoutCase{"a line feed ends its row", "", "7\n14", 1, 10, "7\n14", {1, 2}, {0, 1}},
        LayoutCase{"a line feed after a full row goes one row down",
                   "",
                   "12\n3",
                   4,
                   2,
                   "12\n3",
                   {1, 1},
                   {1, 1}}),
    CaseNames{});

// What characters are drawn as, and how those forms wrap. At width 10, "123456789012" and a tab
// reach column 2 of row 1; the tab counts from the line's start, 12 to 16, so it is four spaces
// and the 3 after it stands at {1, 6}. Literals such as "1\x01" "2" are split because a
// hexadecimal escape takes in every hex digit that follows it.
INSTANTIATE_TEST_SUITE_P(
    Characters, Layout,
    testing::Values(
        LayoutCase{"a control character shows as a caret and a letter",
                   "",
                   "1\x01"
                   "2",
                   2,
                   10,
                   "1^A2",
                   {0, 4},
                   {0, 3}},
        LayoutCase{"the point on a control character shows on its caret",
                   "",
                   "1\x01"
                   "2",
                   1,
                   10,
                   "1^A2",
                   {0, 4},
                   {0, 1}},
        LayoutCase{"a control character's form wraps as two characters at a row's end",
                   "",
                   "12\x01"
                   "3",
                   3,
                   3,
                   "12^A3",
                   {1, 2},
                   {1, 1}},
        LayoutCase{"an octal form wraps as four characters at a row's end",
                   "",
                   "12\u0085",
                   2,
                   4,
                   "12\\302\\205",
                   {2, 2},
                   {0, 2}},
        LayoutCase{"DEL shows as ^?", "", "\x7f", 0, 10, "^?", {0, 2}, {0, 0}},
        LayoutCase{"a tab, as spaces to the next multiple of 8",
                   "",
                   "1\t2",
                   2,
                   20,
                   "1       2",
                   {0, 9},
                   {0, 8}},
        LayoutCase{"a tab on the row after a wrap, to the next multiple of 8 from the line's "
                   "start",
                   "",
                   "123456789012\t3",
                   13,
                   10,
                   "123456789012    3",
                   {1, 7},
                   {1, 6}},
        LayoutCase{"a tab after a line feed, to the next multiple of 8 from the line feed",
                   "",
                   "123\n1\t2",
                   6,
                   20,
                   "123\n1       2",
                   {1, 9},
                   {1, 8}},
        LayoutCase{"a tab that runs past the row's end goes on at the next row's start",
                   "",
                   "12345678\t3",
                   8,
                   10,
                   "12345678        3",
                   {1, 7},
                   {0, 8}},
        LayoutCase{"a byte that begins no character shows as its octal value, in the columns "
                   "the cursor is counted by",
                   "",
                   "1\xff"
                   "2",
                   2,
                   10,
                   "1\\3772",
                   {0, 6},
                   {0, 5}},
        LayoutCase{"the octal form of a byte that begins no character wraps as four characters",
                   "",
                   "1\xff"
                   "2",
                   2,
                   3,
                   "1\\3772",
                   {1, 3},
                   {1, 2}},
        LayoutCase{"a C1 control shows as the octal value of its bytes",
                   "",
                   "\u0085"
                   "1",
                   2,
                   10,
                   "\\302\\2051",
                   {0, 9},
                   {0, 8}},
        LayoutCase{"a character of no width joins the one before it, even at a full row's end",
                   "",
                   "ab\u0301",
                   4,
                   2,
                   "ab\u0301",
                   {0, 2},
                   {1, 0}}),
    CaseNames{});

// A line taller than the window is drawn through a window of its rows: only the rows shown
// are written, from the start of the first, with no line feed past the last (which would
// scroll the screen), and the places are still counted from the line's first row.
struct WindowCase {
  const char* why;
  std::string text;
  std::size_t point;
  int width;
  // The first and last row to write, both included and counted from 0: {1, 2} of four rows writes
  // the second and third.
  ShownRows shown;
  std::string bytes;
  // Where the writing stopped, which is not the text's end when rows below are left out:
  // "aaaabbbb" at width 4 with {0, 0} shown stops at {0, 4}.
  Place shown_end;
  Place point_place;
};

void PrintTo(const WindowCase& c, std::ostream* os) {
  *os << c.why;
}

class Window : public InUtf8Locale<WindowCase> {};

TEST_P(Window, WritesOnlyTheRowsShown) {
  const WindowCase& c = GetParam();
  std::string drawn;
  DrawnText places;
  {
    TerminalOutput out(append, &drawn);
    // The extra last argument limits what is written and not how the text is laid out: rows above
    // the first one shown still have to be measured for the places to come out right.
    places = draw_text("", c.text, c.point, c.width, out, c.shown);
  }
  EXPECT_EQ(drawn, c.bytes);
  EXPECT_EQ(places.shown_end, c.shown_end);
  EXPECT_EQ(places.point, c.point_place);
}

// In "a\nb\nc\nd" with rows 1 and 2 shown, only the line feed between b and c is written. The one
// before b would move the cursor off the first row shown, and the one after c would go past the
// last.
INSTANTIATE_TEST_SUITE_P(
    TallLines, Window,
    testing::Values(
        WindowCase{
            "rows in the middle", "aaaabbbbccccdddd", 5, 4, {1, 2}, "bbbbcccc", {2, 4}, {1, 1}},
        WindowCase{"the last rows, the end among them",
                   "aaaabbbbcc",
                   10,
                   4,
                   {1, 2},
                   "bbbbcc",
                   {2, 2},
                   {2, 2}},
        WindowCase{"the first row only, the rest not written",
                   "aaaabbbb",
                   0,
                   4,
                   {0, 0},
                   "aaaa",
                   {0, 4},
                   {0, 0}},
        WindowCase{"a wide character that starts the first row shown",
                   "aaa" + han + "b",
                   4,
                   4,
                   {1, 1},
                   han + "b",
                   {1, 3},
                   {1, 2}},
        WindowCase{"line feeds only between the rows shown",
                   "a\nb\nc\nd",
                   4,
                   4,
                   {1, 2},
                   "b\nc",
                   {2, 1},
                   {2, 0}}));

// A plain TEST does not use the Layout fixture in spite of the shared name, so it sets the locale
// and puts it back itself.
TEST(Layout, TellsWhetherARowRanOntoTheNext) {
  ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  struct Case {
    const char* why;
    std::string text;
    int width;
    // True only where a row went on by wrapping: a line feed after a full row does not count, nor
    // does a full row with nothing after it.
    bool wrapped;
    // The columns taken by the widest row. A column left blank before a wide character is not
    // counted, so "123" and a wide character at width 4 give 3.
    int widest;
  };
  for (const Case& c : {
           Case{"a row shorter than the width", "123", 4, false, 3},
           Case{"a row filled to its last column, with nothing after it", "1234", 4, false, 4},
           Case{"a row that runs onto the next", "12345", 4, true, 4},
           Case{"a line feed that ends a full row", "1234\n12", 4, false, 4},
           Case{"a wide character that does not fit at the row's end", "123" + han, 4, true, 3},
       }) {
    // Gives the same kind of result as draw_text but takes no output, so there are no bytes to
    // compare here.
    const DrawnText laid_out = lay_out_text("", c.text, 0, c.width);
    // Cases in a loop have no test name of their own, so the reason is added to the message;
    // EXPECT lets the remaining cases run after a failure.
    EXPECT_EQ(laid_out.wrapped, c.wrapped) << c.why;
    EXPECT_EQ(laid_out.widest, c.widest) << c.why;
  }
  std::setlocale(LC_CTYPE, "C");
}

TEST(TerminalOutput, WritesMovementsAndEveryByteOfALongDrawing) {
  std::string drawn;
  {
    TerminalOutput out(append, &drawn);
    out.move(12, 'A');
    // A movement by 0 must write nothing: terminals take a count of 0 in such a sequence as 1, and
    // the cursor would move a row.
    out.move(0, 'B');
    out.put(std::string(10000, '7'));
  }
  // The movement comes first and no byte of the 10000 is lost or doubled, in however many pieces
  // they were handed to append.
  EXPECT_EQ(drawn, "\x1b[12A" + std::string(10000, '7'));
}

}  // namespace

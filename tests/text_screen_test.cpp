// The text screen: print items and their fitting test, the deferred wrap,
// the scrolling text area and row 25, control codes, colours, cursor
// positioning, clearing, and fill strings.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "console/console.h"
#include "tests/fake_platform.h"

namespace vellican {
namespace {

using testing::ErrorOf;
using testing::FakePlatform;
using testing::RowText;
using testing::Trimmed;

// Text with a recognisable character at every position: "0123456789012...".
std::string Ruler(int length) {
  // Position n, counted from 1, holds the digit (n - 1) % 10, so Ruler(62).substr(40), the part
  // wrapped off a 40-column row, starts with "0" again.
  std::string s;
  for (int i = 0; i < length; ++i) s.push_back(static_cast<char>('0' + i % 10));
  return s;
}

// One byte of text fills one cell, so these bars are exactly as long as a row of 80 or 40 columns
// and end in the wrap-pending state when printed from column 1.
const std::string kBar80(80, '\xB1');
const std::string kBar40(40, '\xB1');

class TextScreenTest : public ::testing::Test {
 protected:
  // Trailing blanks are dropped and leading ones kept, so a blank row reads as "" and text put at
  // column 10 comes back with nine blanks before it.
  std::string Row(int row) const { return Trimmed(RowText(con.screen.image(), row)); }
  // The column may be one more than the width, which is how a pending wrap shows: (1, 81) on an
  // 80-column screen.
  std::pair<int, int> Cursor() const { return {con.screen.cursorRow(), con.screen.cursorColumn()}; }
  // Rows 1 to 24 as "row 1" ... "row 24", cursor back at row 1, column 1.
  void FillTextArea() {
    // No line break is printed, since one on row 24 would scroll the area while it is being
    // filled. With the row's own number in each row, a scroll by one shows as "row 2" on row 1.
    for (int r = 1; r <= 24; ++r) {
      con.screen.MoveCursor(r, 1);
      con.screen.PrintText("row " + std::to_string(r), false);
    }
    con.screen.MoveCursor(1, 1);
  }

  // Must stay declared ahead of con, which is constructed from it: members are built in this order
  // and destroyed in reverse.
  FakePlatform p;
  Console con{p, "VELCAN80"};
};

// One screen scenario: what is done from a cleared screen, and every row
// afterwards (rows not listed must be blank).
struct ScreenCase {
  const char* name;
  int columns;
  std::function<void(TextScreen&)> act;
  // Rows count from 1. The text carries its leading blanks but no trailing ones, because it is
  // compared with a trimmed row.
  std::vector<std::pair<int, std::string>> rows;
  std::pair<int, int> cursor;  // row, column (columns + 1 = wrap pending)
  // A case that leaves this out therefore requires that no bell rang.
  int bells = 0;
};

// Each case gets its own platform and console, so colours, cursor, text and the bell count cannot
// leak from one to the next. The checks are EXPECTs, so one failing case does not keep the others
// from running.
void RunCases(const std::vector<ScreenCase>& cases) {
  for (const ScreenCase& c : cases) {
    SCOPED_TRACE(c.name);
    FakePlatform p;
    Console con{p, "VELCAN80"};
    con.screen.SetWidth(c.columns);
    c.act(con.screen);
    // Goes over the whole screen instead of the listed rows, so text that landed in a wrong row
    // fails the case too.
    for (int r = 1; r <= kScreenRows; ++r) {
      std::string expected;
      for (const auto& [row, text] : c.rows) {
        if (row == r) expected = text;
      }
      // Printed trailing blanks are invisible to this comparison; the cursor check below is what
      // catches them. " 12" with the cursor at column 5 means that a fourth character, a blank,
      // was written.
      EXPECT_EQ(Trimmed(RowText(con.screen.image(), r)), expected) << "row " << r;
    }
    EXPECT_EQ(con.screen.cursorRow(), c.cursor.first);
    EXPECT_EQ(con.screen.cursorColumn(), c.cursor.second);
    EXPECT_EQ(p.bells, c.bells);
  }
}

TEST(TextScreenPrint, FittingTestAndDeferredWrap) {
  const std::string files = "Text files for use with this program    include:";
  // The wrap expected below hangs on this length: 36 characters and four blanks fill the 40
  // columns exactly, and the eight of "include:" go to row 2, leaving the cursor at column 9.
  ASSERT_EQ(files.size(), 48u);
  RunCases({
      {"a full-width bar with a line break takes one row",
       80,
       [](TextScreen& s) {
         // The bar ends at column 81 with the wrap still pending, and the line break uses it up.
         // Wrapping at once would put the break on row 2 and "next" on row 3.
         s.PrintText(kBar80, true);
         s.PrintText("next", false);
       },
       {{1, kBar80}, {2, "next"}},
       {2, 5}},
      {"the same on 40 columns",
       40,
       [](TextScreen& s) {
         s.PrintText(kBar40, true);
         s.PrintText("next", false);
       },
       {{1, kBar40}, {2, "next"}},
       {2, 5}},
      {"a 48-character text from column 1 wraps at column 40",
       40,
       [&](TextScreen& s) { s.PrintText(files, false); },
       {{1, "Text files for use with this program"}, {2, "include:"}},
       {2, 9}},
      {"a text that does not fit the rest of its row starts on the next",
       40,
       [](TextScreen& s) {
         // From column 9 there are 32 cells left for 62 characters, so row 1 stays blank. The text
         // fills the 40 cells of row 2 and 22 of row 3, which puts the cursor at column 23.
         s.MoveCursor(1, 9);
         s.PrintText(Ruler(62), false);
       },
       {{2, Ruler(40)}, {3, Ruler(62).substr(40)}},
       {3, 23}},
      {"a text that fits exactly leaves the cursor wrap-pending",
       80,
       [](TextScreen& s) {
         // Columns 75 to 80 are six cells for six characters.
         s.MoveCursor(1, 75);
         s.PrintText("abcdef", false);
       },
       {{1, std::string(74, ' ') + "abcdef"}},
       {1, 81}},
      {"one character too many moves the whole text down",
       80,
       [](TextScreen& s) {
         // Columns 76 to 80 are five cells for six characters; the text is moved whole, not split.
         s.MoveCursor(1, 76);
         s.PrintText("abcdef", false);
       },
       {{2, "abcdef"}},
       {2, 7}},
      {"a text longer than a row from column 1 is not moved",
       80,
       [](TextScreen& s) {
         // Already at column 1, a text gains nothing by moving down, so it is split where the row
         // ends: 80 characters on row 3, 20 on row 4.
         s.MoveCursor(3, 1);
         s.PrintText(Ruler(100), false);
       },
       {{3, Ruler(80)}, {4, Ruler(100).substr(80)}},
       {4, 21}},
      {"the item after a wrap-pending one starts the next row",
       80,
       [](TextScreen& s) {
         s.MoveCursor(1, 75);
         s.PrintText("abcdef", false);
         s.PrintText("x", false);
       },
       {{1, std::string(74, ' ') + "abcdef"}, {2, "x"}},
       {2, 2}},
      {"an empty item at the wrap-pending position stays there",
       80,
       [](TextScreen& s) {
         // Row 25 is used because carrying out the wrap there would scroll the text area; an empty
         // item must not set that off.
         s.MoveCursor(25, 75);
         s.PrintText("abcdef", false);
         s.PrintText("", false);
       },
       {{25, std::string(74, ' ') + "abcdef"}},
       {25, 81}},
      {"an empty line after a wrap-pending item moves down one row",
       80,
       [](TextScreen& s) {
         // The pending wrap and the line break together make one move, to row 2 and not to row 3.
         s.MoveCursor(1, 75);
         s.PrintText("abcdef", false);
         s.PrintText("", true);
       },
       {{1, std::string(74, ' ') + "abcdef"}},
       {2, 1}},
      {"a number item that does not fit goes to the next row",
       80,
       [](TextScreen& s) {
         // The item is four characters, " 12 ", and columns 78 to 80 hold three.
         s.MoveCursor(1, 78);
         s.PrintInteger(12);
       },
       {{2, " 12"}},
       {2, 5}},
      {"a number item that fits exactly stays, trailing blank included",
       80,
       [](TextScreen& s) {
         // The minus sign takes the place of the leading blank, so "-3 " is three characters and
         // fills columns 78 to 80. The wrap is then pending, and "x" goes to row 2.
         s.MoveCursor(1, 78);
         s.PrintInteger(-3);
         s.PrintText("x", false);
       },
       {{1, std::string(77, ' ') + "-3"}, {2, "x"}},
       {2, 2}},
      {"number items bring their sign position and trailing blank",
       80,
       [](TextScreen& s) {
         s.PrintText("for a score of ", false);
         s.PrintSingle(85.0f);
         s.PrintText(" percent right!!!", false);
         s.LineBreak();
         // Written as a subtraction because 2147483648 does not fit a 32-bit int, so the lowest
         // value cannot be spelled as a negated int literal.
         s.PrintLong(-2147483647 - 1);
         s.PrintInteger(0);
         s.PrintInteger(-32768);
         s.PrintText("|", false);
       },
       {{1, "for a score of  85  percent right!!!"}, {2, "-2147483648  0 -32768 |"}},
       {2, 24}},
      {"a tab at column 3 of a printed text moves the rest to column 9",
       80,
       [](TextScreen& s) { s.PrintText("ab\tcd", false); },
       {{1, "ab      cd"}},
       {1, 11}},
      {"a form feed in a printed text clears rows 1 to 24 and goes on at the top",
       80,
       [](TextScreen& s) {
         s.MoveCursor(25, 1);
         s.PrintText("status", false);
         s.MoveCursor(5, 1);
         s.PrintText("old", false);
         // The literal is in two pieces because a hex escape takes in every hex digit after it:
         // "\x0Ccd" in one piece would be read as a single, too large character. The "ab" before
         // the form feed is cleared along with "old".
         s.PrintText(
             "ab\x0C"
             "cd",
             false);
       },
       {{1, "cd"}, {25, "status"}},
       {1, 3}},
      {"a bell in a printed text beeps and prints nothing",
       80,
       [](TextScreen& s) { s.PrintText("a\ab", true); },
       {{1, "ab"}},
       {2, 1},
       1},
  });
}

TEST(TextScreenControlCodes, WriteText) {
  auto at = [](int row, int column, std::string text) {
    // Captures by copy, since the returned function runs in RunCases, long after the parameters of
    // this call are gone.
    return [=](TextScreen& s) {
      s.MoveCursor(row, column);
      s.WriteText(text);
    };
  };
  // The length is given because the first byte is zero, at which a plain C string would end. Six
  // glyphs in six cells leave the cursor at column 7.
  const std::string glyphs("\x00\x01\x06\x08\x0E\x1B", 6);
  RunCases({
      {"tab to the next 8-column stop", 80, at(1, 1, "ab\tc"), {{1, "ab      c"}}, {1, 10}},
      {"a tab on a stop still writes a full stop of blanks",
       80,
       at(1, 1, "12345678\tX"),
       {{1, "12345678        X"}},
       {1, 18}},
      {"a tab on the last column ends wrap-pending", 80, at(1, 80, "\tX"), {{2, "X"}}, {2, 2}},
      {"a tab near the end of a 40-column row", 40, at(1, 38, "\tX"), {{2, "X"}}, {2, 2}},
      {"bell", 80, at(1, 1, "a\ab"), {{1, "ab"}}, {1, 3}, 1},
      {"line feed", 80, at(1, 1, "ab\ncd"), {{1, "ab"}, {2, "cd"}}, {2, 3}},
      {"carriage return", 80, at(1, 1, "ab\rcd"), {{1, "ab"}, {2, "cd"}}, {2, 3}},
      {"11 goes home without clearing", 80, at(5, 5, "x\x0By"), {{1, "y"}, {5, "    x"}}, {1, 2}},
      {"12 clears rows 1 to 24 only",
       80,
       [](TextScreen& s) {
         s.MoveCursor(25, 1);
         s.PrintText("status", false);
         s.MoveCursor(3, 1);
         s.PrintText("old", false);
         // Starts away from the top left corner, so that "z" on row 1 shows the code also moved
         // the cursor home.
         s.MoveCursor(10, 10);
         s.WriteText("\x0Cz");
       },
       {{1, "z"}, {25, "status"}},
       {1, 2}},
      {"28 moves right",
       80,
       at(1, 1,
          "a\x1C"
          "b"),
       {{1, "a b"}},
       {1, 4}},
      {"28 from the last column goes to the next row", 80, at(1, 80, "\x1C"), {}, {2, 1}},
      {"28 from the wrap-pending position goes to the next row",
       80,
       [](TextScreen& s) {
         // The cursor is at (1, 81) here. Code 28 turns the pending wrap into a move to row 2,
         // column 1, without a further step right, so "x" lands in the first column.
         s.PrintText(kBar80, false);
         s.WriteText(
             "\x1C"
             "x");
       },
       {{1, kBar80}, {2, "x"}},
       {2, 2}},
      {"28 stays on the last column of row 24", 80, at(24, 80, "\x1C"), {}, {24, 80}},
      {"28 stays on the last column of row 25", 80, at(25, 80, "\x1C"), {}, {25, 80}},
      {"29 moves left", 80, at(1, 5, "\x1D"), {}, {1, 4}},
      {"29 from column 1 goes to the end of the row above", 80, at(24, 1, "\x1D"), {}, {23, 80}},
      {"29 stays on row 1, column 1", 80, at(1, 1, "\x1D"), {}, {1, 1}},
      {"29 stays on row 25, column 1", 80, at(25, 1, "\x1D"), {}, {25, 1}},
      {"30 moves up", 80, at(2, 5, "\x1E"), {}, {1, 5}},
      {"30 stays on row 1", 80, at(1, 5, "\x1E"), {}, {1, 5}},
      {"30 stays on row 25", 80, at(25, 5, "\x1E"), {}, {25, 5}},
      {"31 moves down", 80, at(23, 5, "\x1F"), {}, {24, 5}},
      {"31 stays on row 24", 80, at(24, 5, "\x1F"), {}, {24, 5}},
      {"31 stays on row 25", 80, at(25, 5, "\x1F"), {}, {25, 5}},
      {"codes without an action are shown as glyphs", 80, at(1, 1, glyphs), {{1, glyphs}}, {1, 7}},
  });
}

TEST_F(TextScreenTest, TwentyFourLinesScrollOnceAtTheLastLineBreak) {
  con.screen.MoveCursor(25, 1);
  con.screen.PrintText("status", false);
  con.screen.MoveCursor(1, 1);
  // These lines fill rows 1 to 23, and the last break just moves to row 24, so nothing has
  // scrolled yet.
  for (int i = 1; i <= 23; ++i) con.screen.PrintText("line " + std::to_string(i), true);
  EXPECT_EQ(Row(1), "line 1");
  EXPECT_EQ(Row(23), "line 23");
  EXPECT_EQ(Cursor(), std::make_pair(24, 1));

  con.screen.PrintText("line 24", true);
  for (int r = 1; r <= 23; ++r) EXPECT_EQ(Row(r), "line " + std::to_string(r + 1));
  EXPECT_EQ(Row(24), "");
  EXPECT_EQ(Row(25), "status");
  EXPECT_EQ(Cursor(), std::make_pair(24, 1));
}

TEST_F(TextScreenTest, ScrolledInRowTakesTheCurrentColoursAndRowsKeepTheirs) {
  con.screen.MoveCursor(24, 1);
  con.screen.PrintText("x", false);
  con.screen.SetColours(14, 1);
  con.screen.LineBreak();
  // The "x" moved up from row 24 with the attribute it was written in, not the one set since.
  EXPECT_EQ(con.screen.cell(23, 1), (Cell{'x', 0x07}));
  for (int c = 1; c <= 80; ++c) {
    // 0x1E is foreground 14 on background 1. Row 25 takes no part in the scroll and keeps its old
    // attribute.
    EXPECT_EQ(con.screen.cell(24, c), (Cell{' ', 0x1E})) << "column " << c;
    EXPECT_EQ(con.screen.cell(25, c), (Cell{' ', 0x07})) << "column " << c;
  }
}

TEST_F(TextScreenTest, LineBreakOnRow25ScrollsTheTextAreaAndKeepsRow25) {
  FillTextArea();
  con.screen.MoveCursor(25, 10);
  con.screen.PrintText("status", false);
  // There is no row below 25, so the break leads to row 24, which is freed by scrolling rows 1 to
  // 24.
  con.screen.LineBreak();
  for (int r = 1; r <= 23; ++r) EXPECT_EQ(Row(r), "row " + std::to_string(r + 1));
  EXPECT_EQ(Row(24), "");
  EXPECT_EQ(Row(25), "         status");
  EXPECT_EQ(Cursor(), std::make_pair(24, 1));
}

TEST_F(TextScreenTest, NumberThatDoesNotFitOnRow25LandsOnRow24AfterAScroll) {
  FillTextArea();
  con.screen.MoveCursor(25, 78);
  // " 1234 " needs six cells and columns 78 to 80 give three. The move to the next row follows the
  // line break rule for row 25: scroll, then row 24, column 1.
  con.screen.PrintInteger(1234);
  EXPECT_EQ(Row(1), "row 2");
  EXPECT_EQ(Row(23), "row 24");
  EXPECT_EQ(Row(24), " 1234");
  EXPECT_EQ(Row(25), "");
  EXPECT_EQ(Cursor(), std::make_pair(24, 7));
}

TEST_F(TextScreenTest, TextEndingOnTheLastCellOfRow25ScrollsOnlyAtTheNextCharacter) {
  FillTextArea();
  const std::string status(80, 'S');
  con.screen.MoveCursor(25, 1);
  // Filling the last cell leaves the wrap pending, so "row 1" is still in place; the scroll waits
  // for the "x" below.
  con.screen.PrintText(status, false);
  EXPECT_EQ(Row(1), "row 1");
  EXPECT_EQ(Cursor(), std::make_pair(25, 81));

  con.screen.WriteText("x");
  EXPECT_EQ(Row(1), "row 2");
  EXPECT_EQ(Row(24), "x");
  EXPECT_EQ(Row(25), status);
  EXPECT_EQ(Cursor(), std::make_pair(24, 2));
}

TEST_F(TextScreenTest, WrapPendingCursorIsShownOnTheLastColumn) {
  con.screen.MoveCursor(3, 1);
  con.screen.PrintText(kBar80, false);
  // Column 81 does not exist on the display, so the platform is given column 80 while the screen
  // itself still keeps the wrap pending.
  con.screen.Present();
  EXPECT_EQ(p.shown.cursorRow, 3);
  EXPECT_EQ(p.shown.cursorColumn, 80);
  EXPECT_EQ(RowText(p.shown, 3), kBar80);
}

TEST_F(TextScreenTest, SetColours) {
  struct Case {
    int foreground, background;
    // The low four bits are the foreground modulo 16, the next three the background modulo 8, and
    // the top bit is set for foregrounds from 16 up. So 31 on 5 gives 0x80 + 0x50 + 0x0F = 0xDF,
    // and background 9 gives the same as 1.
    std::uint8_t attribute;
  } cases[] = {
      {15, 1, 0x1F}, {31, 5, 0xDF}, {15, 4, 0x4F}, {15, 9, 0x1F}, {16, 0, 0x80}, {0, 7, 0x70}, {7, 0, 0x07},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.foreground << " on " << c.background);
    con.screen.SetColours(c.foreground, c.background);
    EXPECT_EQ(con.screen.attribute(), c.attribute);
    con.screen.PrintText("a", false);
    // The letter just printed is one column left of the cursor; the few letters of this loop never
    // reach the end of the row.
    EXPECT_EQ(con.screen.cell(con.screen.cursorRow(), con.screen.cursorColumn() - 1).attr, c.attribute);
  }

  con.screen.SetColours(15, 4);
  // Foreground 32 and background 16 are just past their ranges, and 256 would pass for 0 if it
  // were cut to a byte before the check. After each refusal the attribute must still be the 0x4F
  // set above.
  for (auto [fg, bg] : {std::pair{32, 1}, {15, 16}, {-1, 0}, {0, -1}, {256, 0}}) {
    SCOPED_TRACE(::testing::Message() << fg << " on " << bg);
    EXPECT_EQ(ErrorOf([&] { con.screen.SetColours(fg, bg); }), err::kIllegalFunctionCall);
    EXPECT_EQ(con.screen.attribute(), 0x4F);
  }
}

TEST_F(TextScreenTest, ColoursSetBeforeAClearColourTheWholeScreen) {
  con.screen.PrintText("kept until the clear", false);
  con.screen.SetColours(31, 1);
  EXPECT_EQ(con.screen.cell(1, 1), (Cell{'k', 0x07}));  // cells already written keep theirs
  con.screen.ClearScreen();
  // Row 25 is included: ClearScreen blanks it too, unlike code 12. ASSERT stops at the first wrong
  // cell instead of reporting up to 2000 of them.
  for (int r = 1; r <= 25; ++r) {
    for (int c = 1; c <= 80; ++c) ASSERT_EQ(con.screen.cell(r, c), (Cell{' ', 0x9F})) << r << "," << c;
  }
  EXPECT_EQ(Cursor(), std::make_pair(1, 1));
}

TEST_F(TextScreenTest, MoveCursor) {
  con.screen.MoveCursor(25, 1);
  EXPECT_EQ(Cursor(), std::make_pair(25, 1));
  con.screen.MoveCursor(24, 80);
  EXPECT_EQ(Cursor(), std::make_pair(24, 80));
  // A refused position must leave the cursor where the last accepted call put it, at (24, 80).
  for (auto [row, column] : {std::pair{26, 1}, {0, 1}, {1, 0}, {1, 81}, {-1, 1}, {1, 256}}) {
    SCOPED_TRACE(::testing::Message() << row << "," << column);
    EXPECT_EQ(ErrorOf([&] { con.screen.MoveCursor(row, column); }), err::kIllegalFunctionCall);
    EXPECT_EQ(Cursor(), std::make_pair(24, 80));
  }

  // The column limit follows the current width: 41 is refused here, though it lies within an
  // 80-column row.
  con.screen.SetWidth(40);
  con.screen.MoveCursor(2, 40);
  EXPECT_EQ(ErrorOf([&] { con.screen.MoveCursor(2, 41); }), err::kIllegalFunctionCall);
  EXPECT_EQ(Cursor(), std::make_pair(2, 40));
}

TEST_F(TextScreenTest, MoveCursorEndsTheWrapPendingState) {
  con.screen.PrintText(kBar80, false);
  ASSERT_EQ(Cursor(), std::make_pair(1, 81));
  // Names the cell the cursor appears to be on already, yet has an effect: "x" now replaces the
  // last character of the bar instead of going to row 2, and leaves a wrap pending anew.
  con.screen.MoveCursor(1, 80);
  con.screen.PrintText("x", false);
  EXPECT_EQ(Row(1), std::string(79, '\xB1') + "x");
  EXPECT_EQ(Row(2), "");
  EXPECT_EQ(Cursor(), std::make_pair(1, 81));
}

TEST_F(TextScreenTest, SetWidth) {
  con.screen.SetColours(15, 1);
  con.screen.MoveCursor(5, 5);
  con.screen.PrintText("before", false);

  con.screen.SetWidth(80);  // no change: nothing happens
  EXPECT_EQ(Row(5), "    before");
  EXPECT_EQ(con.screen.attribute(), 0x1F);

  EXPECT_EQ(ErrorOf([&] { con.screen.SetWidth(60); }), err::kIllegalFunctionCall);
  EXPECT_EQ(con.screen.columns(), 80);

  // A real change of width starts afresh: the text is gone, the cursor is home, and the colours
  // are back to 0x07 from the 0x1F set above.
  con.screen.SetWidth(40);
  EXPECT_EQ(con.screen.columns(), 40);
  EXPECT_EQ(con.screen.attribute(), 0x07);
  EXPECT_EQ(Cursor(), std::make_pair(1, 1));
  EXPECT_EQ(Row(5), "");
  EXPECT_EQ(con.screen.cell(5, 5), (Cell{' ', 0x07}));
}

TEST(RepeatChar, Results) {
  EXPECT_EQ(RepeatChar(0, "x"), "");
  // Just the first character of the text is repeated, so an empty text with a count of 3 is
  // refused below, while a count of 0 is valid and gives "".
  EXPECT_EQ(RepeatChar(3, "ab"), "aaa");
  EXPECT_EQ(RepeatChar(80, "\xB1"), kBar80);
  EXPECT_EQ(ErrorOf([] { RepeatChar(-1, "x"); }), err::kIllegalFunctionCall);
  EXPECT_EQ(ErrorOf([] { RepeatChar(3, ""); }), err::kIllegalFunctionCall);
}

TEST_F(TextScreenTest, RepeatedBlanksOverTwoRowsLeaveTheCursorWrapPending) {
  con.screen.SetColours(15, 1);
  con.screen.MoveCursor(20, 1);
  // 160 blanks from column 1 fill rows 20 and 21 exactly. Blanks leave no text to look for, so the
  // attribute shows which cells were written, and row 22 must keep its old one.
  con.screen.PrintText(RepeatChar(160, " "), false);
  for (int c = 1; c <= 80; ++c) {
    EXPECT_EQ(con.screen.cell(20, c).attr, 0x1F);
    EXPECT_EQ(con.screen.cell(21, c).attr, 0x1F);
  }
  EXPECT_EQ(con.screen.cell(22, 1).attr, 0x07);
  EXPECT_EQ(Cursor(), std::make_pair(21, 81));
}

}  // namespace
}  // namespace vellican

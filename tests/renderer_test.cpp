// The renderer's bytes: nothing for an unchanged screen, only the cells that
// changed, one cursor move per run, attribute changes as deltas.
#include "console/terminal/renderer.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace vellican {
namespace {

// The printed text of terminal output, escape sequences and controls left out.
std::string PrintedText(const std::string& out) {
  std::string text;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (out[i] == '\x1b' && i + 1 < out.size() && out[i + 1] == '[') {
      i += 2;
      while (i < out.size() && (out[i] < 0x40 || out[i] > 0x7E)) ++i;
    } else if (static_cast<unsigned char>(out[i]) >= 0x20) {
      text += out[i];
    }
  }
  return text;
}

struct Change {
  int row, column;
  char ch;
  std::uint8_t attr = 0x07;
};

// A renderer that has drawn a blank 80-column grid, and the image it drew.
struct Drawn {
  explicit Drawn(TerminalTraits traits = {}) : renderer(traits) {
    std::string out;
    renderer.Render(image, out);
  }
  std::string Apply(const std::vector<Change>& changes) {
    for (const Change& c : changes) image.at(c.row, c.column) = Cell{static_cast<std::uint8_t>(c.ch), c.attr};
    std::string out;
    renderer.Render(image, out);
    return out;
  }
  Renderer renderer;
  ScreenImage image;
};

TEST(Renderer, FirstRenderClearsAndDrawsEveryCell) {
  for (int columns : {80, 40}) {
    Renderer renderer({});
    ScreenImage image;
    image.columns = columns;
    image.at(25, columns).ch = 'Z';
    image.cursorRow = 25;  // a hidden cursor's row is drawn last
    std::string out;
    renderer.Render(image, out);
    EXPECT_NE(out.find("\x1b[2J"), std::string::npos);
    EXPECT_EQ(PrintedText(out), std::string(25 * columns - 1, ' ') + 'Z');
  }
}

TEST(Renderer, NothingChangedWritesNothing) {
  struct Case {
    const char* name;
    int rows, columns;
    CursorShape cursor;
  };
  const Case cases[] = {
      {"cursor hidden", 25, 80, CursorShape::Hidden},
      {"cursor shown", 25, 80, CursorShape::Underline},
      {"larger terminal", 50, 132, CursorShape::Block},
      {"terminal too small", 20, 60, CursorShape::Block},
  };
  for (const Case& c : cases) {
    Renderer renderer({});
    renderer.Resize(c.rows, c.columns);
    ScreenImage image;
    image.at(3, 4) = Cell{0xB1, 0x9E};
    image.cursor = c.cursor;
    image.cursorRow = 10;
    image.cursorColumn = 30;
    std::string out;
    renderer.Render(image, out);
    ASSERT_FALSE(out.empty()) << c.name;
    out.clear();
    renderer.Render(image, out);
    EXPECT_EQ(out, "") << c.name;
  }
}

TEST(Renderer, WritesOnlyChangedCellsWithOneMovePerRun) {
  struct Case {
    std::vector<Change> changes;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {{{1, 1, 'X'}}, "\x1b[HX"},
      {{{1, 7, 'X'}}, "\x1b[;7HX"},
      {{{12, 1, 'X'}}, "\x1b[12HX"},
      {{{3, 5, 'H'}, {3, 6, 'E'}, {3, 7, 'L'}, {3, 8, 'L'}, {3, 9, 'O'}}, "\x1b[3;5HHELLO"},
      {{{3, 79, 'A'}, {3, 80, 'B'}, {4, 1, 'C'}, {4, 2, 'D'}}, "\x1b[3;79HAB\x1b[4HCD"},
      // A short gap in the pen's colours is written again rather than moved over.
      {{{7, 10, 'A'}, {7, 12, 'B'}, {9, 3, 'C'}}, "\x1b[7;10HA B\x1b[9;3HC"},
      {{{7, 10, 'A'}, {7, 15, 'B'}}, "\x1b[7;10HA\x1b[4CB"},
      {{{7, 10, 'A', 0x1E}, {7, 12, 'B', 0x1E}}, "\x1b[7;10H\x1b[93;44mA\x1b[CB"},
      // The next row by line feed.
      {{{7, 10, 'A'}, {8, 11, 'B'}}, "\x1b[7;10HA\nB"},
      {{{7, 10, 'A'}, {8, 1, 'B'}}, "\x1b[7;10HA\r\nB"},
      {{{25, 80, 'Z'}}, "\x1b[25;80HZ"},
  };
  for (const Case& c : cases) {
    Drawn drawn;
    EXPECT_EQ(drawn.Apply(c.changes), c.expected);
  }
}

// Where the terminal erases in the current background colour, runs of
// blanks are erased instead of written: to the end of the row, inside it,
// or the whole screen at once; but never past the grid's edge.
TEST(Renderer, ErasesRunsOfBlanksWhereTheTerminalErasesInTheBackground) {
  const TerminalTraits erasing{.backgroundErase = true};
  auto blanks = [](int row, int from, int to, std::uint8_t attr) {
    std::vector<Change> changes;
    for (int column = from; column <= to; ++column) changes.push_back({row, column, ' ', attr});
    return changes;
  };
  struct Case {
    const char* name;
    int terminalColumns;
    std::vector<Change> changes;
    std::string expected;
  };
  std::vector<Case> cases = {
      {"a whole row", 80, blanks(5, 1, 80, 0x4F), "\x1b[5H\x1b[97;41m\x1b[K"},
      {"inside a row", 80, blanks(5, 20, 29, 0x4F), "\x1b[5;20H\x1b[97;41m\x1b[10X"},
      {"too few to erase", 80, blanks(5, 20, 22, 0x4F), "\x1b[5;20H\x1b[97;41m   "},
      {"a wider terminal", 100, blanks(5, 1, 80, 0x4F), "\x1b[5H\x1b[97;41m\x1b[80X"},
  };
  Case more{"more on the row", 80, blanks(5, 20, 29, 0x4F), "\x1b[5;20H\x1b[97;41m\x1b[10X\x1b[20CX"};
  more.changes.push_back({5, 40, 'X', 0x4F});
  cases.push_back(more);
  for (const Case& c : cases) {
    Renderer renderer(erasing);
    renderer.Resize(25, c.terminalColumns);
    ScreenImage image;
    std::string out;
    renderer.Render(image, out);
    for (const Change& change : c.changes) {
      image.at(change.row, change.column) = Cell{static_cast<std::uint8_t>(change.ch), change.attr};
    }
    out.clear();
    renderer.Render(image, out);
    EXPECT_EQ(out, c.expected) << c.name;
  }

  // A blank screen, the first frame and a later one: one clear each.
  Renderer renderer(erasing);
  ScreenImage image;
  for (auto& row : image.cells) row.fill(Cell{' ', 0x1E});
  std::string out;
  renderer.Render(image, out);
  EXPECT_EQ(out, "\x1b[?7l\x1b[?25l\x1b[0;93;44m\x1b[2J");  // set up, cursor hidden once, no home before the clear
  for (auto& row : image.cells) row.fill(Cell{' ', 0x0F});
  image.at(12, 40).ch = 'X';
  out.clear();
  renderer.Render(image, out);
  EXPECT_EQ(out, "\x1b[97;40m\x1b[H\x1b[J\x1b[12;40HX");
}

TEST(Renderer, ChangesOnlyTheAttributesThatDiffer) {
  struct Case {
    const char* name;
    TerminalTraits traits;
    std::vector<std::uint8_t> attrs;  // of the cells 5,1 onwards, drawn over a 7-on-0 grid
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"xterm",
       {},
       {0x1E, 0x1E, 0x9E, 0x07},
       "\x1b[5H\x1b[93;44ma"
       "b"
       "\x1b[5mc"
       "\x1b[25;37;40md"},
      {"xterm colours", {}, {0x01, 0x04, 0x06, 0x08, 0x73}, "\x1b[5H\x1b[34ma\x1b[31mb\x1b[33mc\x1b[90md\x1b[36;47me"},
      {"linux console",
       {.linuxConsole = true},
       {0x0F, 0x07, 0x8C, 0x84},
       "\x1b[5H\x1b[1ma\x1b[22mb\x1b[1;5;31mc\x1b[22md"},
      {"true colour",
       {.trueColour = true},
       {0x06, 0x16, 0x8F},
       "\x1b[5H\x1b[38;2;170;85;0ma\x1b[48;2;0;0;170mb\x1b[5;38;2;255;255;255;48;2;0;0;0mc"},
  };
  for (const Case& c : cases) {
    Drawn drawn(c.traits);
    std::vector<Change> changes;
    for (std::size_t i = 0; i < c.attrs.size(); ++i) {
      changes.push_back({5, static_cast<int>(i) + 1, static_cast<char>('a' + i), c.attrs[i]});
    }
    EXPECT_EQ(drawn.Apply(changes), c.expected) << c.name;
  }
}

TEST(Renderer, ResizeAndInvalidateRedrawEverything) {
  const auto forget = {+[](Renderer& r) { r.Resize(25, 80); }, +[](Renderer& r) { r.Invalidate(); }};
  for (auto action : forget) {
    Drawn drawn;
    action(drawn.renderer);
    const std::string out = drawn.Apply({{2, 2, 'X'}});
    EXPECT_NE(out.find("\x1b[2J"), std::string::npos);
    EXPECT_EQ(PrintedText(out).size(), 25U * 80U);
  }
}

// The cursor is hidden while cells are drawn away from its row, and stays
// up for an echo: cells on its own row, with the cursor ending on it.
TEST(Renderer, CursorHiddenWhileCellsAreDrawnAwayFromItsRow) {
  struct Case {
    const char* name;
    std::vector<Change> changes;
    int cursorRow, cursorColumn;  // afterwards; before, 4,2
    std::string expected;
  };
  const Case cases[] = {
      {"an echo at the cursor", {{4, 2, 'x'}}, 4, 3, "x"},
      {"a backspace over 4,1", {{4, 1, ' '}}, 4, 1, "\r \r"},
      {"earlier on its row", {{4, 1, 'A'}}, 4, 2, "\rA"},
      {"on its row, in another colour", {{4, 9, 'A', 0x1E}}, 4, 2, "\x1b[7C\x1b[93;44mA\x1b[2G"},
      {"on another row", {{9, 5, 'B'}}, 4, 2, "\x1b[?25l\x1b[9;5HB\x1b[4;2H\x1b[?25h"},
      {"on its row and another", {{4, 2, 'x'}, {25, 1, '1'}}, 4, 3, "\x1b[?25lx\x1b[25H1\x1b[4;3H\x1b[?25h"},
      {"the cursor to the next row", {{4, 2, 'x'}}, 5, 1, "\x1b[?25lx\r\n\x1b[?25h"},
  };
  for (const Case& c : cases) {
    Drawn drawn;
    drawn.renderer.SetCursorReset("\x1b[2 q");
    drawn.image.cursor = CursorShape::Underline;
    drawn.image.cursorRow = 4;
    drawn.image.cursorColumn = 2;
    ASSERT_EQ(drawn.Apply({{4, 1, 'y'}}), "\x1b[4Hy\x1b[4 q\x1b[?25h") << c.name;
    drawn.image.cursorRow = c.cursorRow;
    drawn.image.cursorColumn = c.cursorColumn;
    EXPECT_EQ(drawn.Apply(c.changes), c.expected) << c.name;
  }
}

// The cursor's shapes as each terminal is told them. Where it is not known
// how to give the shape back, the line entry's underline is the terminal's
// own shape, and only the block of insert mode is set.
TEST(Renderer, CursorShapesForEachTerminal) {
  const struct {
    TerminalTraits traits;
    const char* reset;
    CursorShape shape;
    const char* sequence;
  } cases[] = {
      {{}, "\x1b[6 q", CursorShape::Underline, "\x1b[4 q"},
      {{}, "\x1b[6 q", CursorShape::Block, "\x1b[2 q"},
      {{}, "", CursorShape::Underline, ""},
      {{}, "", CursorShape::Block, "\x1b[2 q"},
      {{.linuxConsole = true}, "", CursorShape::Underline, "\x1b[?2c"},
      {{.linuxConsole = true}, "", CursorShape::Block, "\x1b[?4c"},  // the lower half of the cell
  };
  for (const auto& c : cases) {
    Drawn drawn(c.traits);
    drawn.renderer.SetCursorReset(c.reset);
    drawn.image.cursor = c.shape;
    drawn.image.cursorRow = 3;
    drawn.image.cursorColumn = 1;
    EXPECT_EQ(drawn.Apply({}), std::string("\x1b[3H") + c.sequence + "\x1b[?25h");
  }
}

// Images numbered as a screen model numbers them, each marking the cells
// it changed (and a few it did not): drawn by their marks, they must give
// the very bytes of drawing each compared whole, on terminals of every
// placement (the grid whole, a row left out, the notice) and with and
// without erasing.
TEST(Renderer, MarkedChangesDrawAsAWholeComparisonDoes) {
  const struct {
    TerminalTraits traits;
    int rows, columns, imageColumns;
  } terminals[] = {
      {{}, 25, 80, 80},
      {{.backgroundErase = true}, 25, 80, 80},
      {{.backgroundErase = true}, 25, 80, 40},
      {{.backgroundErase = true}, 24, 80, 80},
      {{}, 24, 80, 40},
      {{.backgroundErase = true}, 20, 60, 80},
  };
  for (const auto& t : terminals) {
    SCOPED_TRACE(testing::Message() << t.rows << " x " << t.columns << ", grid of " << t.imageColumns
                                    << (t.traits.backgroundErase ? ", erasing" : ""));
    Renderer marked(t.traits), whole(t.traits);
    marked.Resize(t.rows, t.columns);
    whole.Resize(t.rows, t.columns);
    std::mt19937 random(7);
    const auto below = [&random](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    const char glyphs[] = {' ', ' ', ' ', '-', 'a', 'b', 'Z'};
    const std::uint8_t attrs[] = {0x07, 0x07, 0x1E, 0x3F, 0x4F, 0x9E};
    ScreenImage image;
    image.columns = t.imageColumns;
    for (std::uint64_t frame = 1; frame <= 400; ++frame) {
      image.sequence = frame;
      image.changed.fill(ChangedColumns::None());
      if (frame == 1) image.changed = ScreenImage{}.changed;
      const int kind = below(20);
      if (kind == 0) {
        // A new screen: every cell one blank.
        const Cell blank{' ', attrs[below(6)]};
        for (auto& row : image.cells) row.fill(blank);
        for (auto& span : image.changed) span.Add(1, t.imageColumns);
      } else {
        for (int edits = 1 + below(kind == 1 ? 60 : 4); edits > 0; --edits) {
          const int row = 1 + below(kScreenRows);
          const int first = 1 + below(t.imageColumns);
          const int last = std::min(t.imageColumns, first + below(kind == 2 ? 80 : 8));
          const Cell cell{static_cast<std::uint8_t>(glyphs[below(7)]), attrs[below(6)]};
          for (int column = first; column <= last; ++column) image.at(row, column) = cell;
          // Marked a little wider than written, as a model may.
          image.changed[row - 1].Add(std::max(1, first - below(2)), last);
        }
      }
      image.cursor = below(3) == 0 ? CursorShape::Hidden : CursorShape::Underline;
      image.cursorRow = 1 + below(kScreenRows);
      image.cursorColumn = 1 + below(t.imageColumns);
      ScreenImage unnumbered = image;
      unnumbered.sequence = 0;
      std::string byMarks, byWhole;
      marked.Render(image, byMarks);
      whole.Render(unnumbered, byWhole);
      ASSERT_EQ(byMarks, byWhole) << "frame " << frame;
    }
  }
}

// Only the marked cells are compared, and only for the image that follows
// the one drawn last: after an image the renderer never saw, or a redraw,
// all of it is.
TEST(Renderer, ComparesOnlyMarkedCellsOfTheNextImage) {
  Renderer renderer({});
  ScreenImage image;
  image.sequence = 1;
  std::string out;
  renderer.Render(image, out);

  image.at(3, 5).ch = 'x';  // changed, but not marked
  image.sequence = 2;
  image.changed.fill(ChangedColumns::None());
  out.clear();
  renderer.Render(image, out);
  EXPECT_EQ(out, "");

  image.sequence = 4;  // number 3 was never drawn: compared whole
  out.clear();
  renderer.Render(image, out);
  EXPECT_EQ(PrintedText(out), "x");

  image.at(3, 6).ch = 'y';
  image.sequence = 5;
  image.changed[2].Add(6, 6);
  out.clear();
  renderer.Render(image, out);
  EXPECT_EQ(PrintedText(out), "y");

  // Drawn again after a resize, the same number: everything.
  renderer.Resize(25, 80);
  image.changed.fill(ChangedColumns::None());
  out.clear();
  renderer.Render(image, out);
  EXPECT_EQ(PrintedText(out).size(), 25u * 80u);
}

// The row of a hidden cursor is drawn last, so that the terminal's cursor
// is left where the program goes on writing: the next letter there costs
// a backspace, not a jump back from the status line.
TEST(Renderer, HiddenCursorsRowIsDrawnLast) {
  Drawn drawn;
  drawn.image.cursorRow = 3;
  drawn.image.cursorColumn = 11;
  const std::string out = drawn.Apply({{3, 10, '-', 0x3F}, {25, 16, '7', 0x1E}});
  EXPECT_EQ(PrintedText(out), "7-");
  drawn.image.at(3, 10) = Cell{'e', 0x1E};
  std::string echo;
  drawn.renderer.Render(drawn.image, echo);
  EXPECT_EQ(echo, "\b\x1b[93;44me");
}

}  // namespace
}  // namespace vellican

// The renderer's bytes played into libvterm, a real terminal emulator, and
// the emulated screen read back cell by cell: glyphs, colours, blink, cursor.
#include <gtest/gtest.h>
#include <vterm.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/cp437.h"
#include "console/terminal/cp437.h"
#include "console/terminal/renderer.h"

namespace vellican {
namespace {

// A terminal emulator of a given size, fed bytes, read back 1-based.
class Emulator {
 public:
  Emulator(int rows, int columns) : vt_(vterm_new(rows, columns)) {
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    callbacks_.settermprop = &Emulator::OnTermProp;
    vterm_screen_set_callbacks(screen_, &callbacks_, this);
    vterm_screen_reset(screen_, 1);
  }
  ~Emulator() { vterm_free(vt_); }
  Emulator(const Emulator&) = delete;
  Emulator& operator=(const Emulator&) = delete;

  void Feed(std::string_view bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }
  void Resize(int rows, int columns) { vterm_set_size(vt_, rows, columns); }

  VTermScreenCell CellAt(int row, int column) const {
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell);
    return cell;
  }
  // The code point shown, with never-written cells as 0.
  char32_t CharAt(int row, int column) const { return CellAt(row, column).chars[0]; }
  std::u32string Text(int row, int column, int count) const {
    std::u32string s;
    for (int i = 0; i < count; ++i) s += CharAt(row, column + i);
    return s;
  }
  std::pair<int, int> Cursor() const {
    VTermPos pos{};
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return {pos.row + 1, pos.col + 1};
  }
  bool cursorVisible() const { return cursorVisible_; }
  int cursorShape() const { return cursorShape_; }

 private:
  static int OnTermProp(VTermProp prop, VTermValue* value, void* user) {
    auto* self = static_cast<Emulator*>(user);
    if (prop == VTERM_PROP_CURSORVISIBLE) self->cursorVisible_ = value->boolean;
    if (prop == VTERM_PROP_CURSORSHAPE) self->cursorShape_ = value->number;
    return 1;
  }

  VTerm* vt_;
  VTermScreen* screen_ = nullptr;
  VTermScreenCallbacks callbacks_{};
  bool cursorVisible_ = true;
  int cursorShape_ = VTERM_PROP_CURSORSHAPE_BLOCK;
};

char32_t DecodeUtf8(std::string_view s) {
  const auto byte = [&s](std::size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(s[i])); };
  if (s.size() == 1) return byte(0);
  if (s.size() == 2) return (byte(0) & 0x1F) << 6 | (byte(1) & 0x3F);
  if (s.size() == 3) return (byte(0) & 0x0F) << 12 | (byte(1) & 0x3F) << 6 | (byte(2) & 0x3F);
  return (byte(0) & 0x07) << 18 | (byte(1) & 0x3F) << 12 | (byte(2) & 0x3F) << 6 | (byte(3) & 0x3F);
}

// What an xterm-like terminal is told for each PC colour, by name.
enum Ansi { kBlack, kRed, kGreen, kYellow, kBlue, kMagenta, kCyan, kWhite };
constexpr Ansi kAnsiOfPc[8] = {kBlack, kBlue, kGreen, kCyan, kRed, kMagenta, kYellow /* brown */, kWhite};

struct Rgb {
  int red, green, blue;
  friend bool operator==(Rgb, Rgb) = default;
};
constexpr Rgb kVga[16] = {
    {0, 0, 0},     {0, 0, 170},     {0, 170, 0},    {0, 170, 170},   {170, 0, 0},   {170, 0, 170},
    {170, 85, 0},  {170, 170, 170}, {85, 85, 85},   {85, 85, 255},   {85, 255, 85}, {85, 255, 255},
    {255, 85, 85}, {255, 85, 255},  {255, 255, 85}, {255, 255, 255},
};

// The fixed colour of the 256-colour palette nearest to each PC colour: the
// cube's levels are 0, 95, 135, 175, 215, 255, the grey ramp's 8 to 238 in
// steps of 10, so the VGA's 0x55 and 0xAA are 95 and 175 in the cube, and
// its two greys are nearer to the ramp's 88 and 168.
constexpr int kNearestFixed[16] = {16, 19, 34, 37, 124, 127, 130, 248, 240, 63, 83, 87, 203, 207, 227, 231};

std::string Describe(const VTermColor& c) {
  if (VTERM_COLOR_IS_INDEXED(&c)) return "index " + std::to_string(c.indexed.idx);
  if (VTERM_COLOR_IS_RGB(&c)) {
    return "rgb " + std::to_string(c.rgb.red) + "," + std::to_string(c.rgb.green) + "," + std::to_string(c.rgb.blue);
  }
  return "default";
}

bool IsIndex(const VTermColor& c, int index) { return VTERM_COLOR_IS_INDEXED(&c) && c.indexed.idx == index; }
bool IsRgb(const VTermColor& c, Rgb rgb) {
  return VTERM_COLOR_IS_RGB(&c) && Rgb{c.rgb.red, c.rgb.green, c.rgb.blue} == rgb;
}

// Whether the emulated cell shows the PC attribute as the traits want it shown.
testing::AssertionResult ShowsAttribute(const VTermScreenCell& cell, std::uint8_t attr, TerminalTraits traits) {
  const int foreground = attr & 0x0F;
  const int background = (attr >> 4) & 0x07;
  const bool blink = (attr & 0x80) != 0;
  bool colours;
  bool bold = false;
  if (traits.trueColour) {
    colours = IsRgb(cell.fg, kVga[foreground]) && IsRgb(cell.bg, kVga[background]);
  } else if (traits.palette256) {
    colours = IsIndex(cell.fg, kNearestFixed[foreground]) && IsIndex(cell.bg, kNearestFixed[background]);
  } else if (traits.linuxConsole) {
    colours = IsIndex(cell.fg, kAnsiOfPc[foreground & 7]) && IsIndex(cell.bg, kAnsiOfPc[background]);
    bold = foreground >= 8;
  } else {
    colours = IsIndex(cell.fg, kAnsiOfPc[foreground & 7] + (foreground >= 8 ? 8 : 0)) &&
              IsIndex(cell.bg, kAnsiOfPc[background]);
  }
  if (colours && cell.attrs.blink == blink && cell.attrs.bold == bold && !cell.attrs.reverse) {
    return testing::AssertionSuccess();
  }
  return testing::AssertionFailure() << "attr " << int{attr} << " shown as fg " << Describe(cell.fg) << ", bg "
                                     << Describe(cell.bg) << ", blink " << cell.attrs.blink << ", bold "
                                     << cell.attrs.bold << ", reverse " << cell.attrs.reverse;
}

// The character a code page 437 byte is in a cell: its glyph's, but for the
// control codes, which stand for their glyphs themselves.
char32_t Glyph(int byte) { return Cp437Char(static_cast<std::uint8_t>(byte)); }

// What the terminal shows for a cell's character: itself, the glyph a
// control code stands for, or in ASCII a stand-in.
char32_t ExpectedChar(char32_t ch, TerminalTraits traits) {
  if (ch < 0x20) {
    const auto code = static_cast<std::uint8_t>(ch);
    return traits.utf8 ? DecodeUtf8(Cp437ToUtf8(code)) : static_cast<char32_t>(Cp437ToAscii(code));
  }
  if (traits.utf8 || ch < 0x7F) return ch;
  const std::optional<std::uint8_t> byte = Cp437Byte(ch);
  return byte ? static_cast<char32_t>(Cp437ToAscii(*byte)) : U'?';
}

// Every cell of the image's first `rows` rows and `columns` columns is on the emulated screen.
void ExpectScreenShows(const Emulator& term, const ScreenImage& image, TerminalTraits traits, int rows = kScreenRows,
                       int columns = 0) {
  if (columns == 0) columns = image.columns;
  int faults = 0;
  for (int row = 1; row <= rows && faults < 5; ++row) {
    for (int column = 1; column <= columns && faults < 5; ++column) {
      const Cell want = image.at(row, column);
      const VTermScreenCell cell = term.CellAt(row, column);
      // An erased cell holds no character and shows as a blank.
      const bool sameChar = cell.chars[0] == ExpectedChar(want.ch, traits) || (want.ch == ' ' && cell.chars[0] == 0);
      const testing::AssertionResult attr = ShowsAttribute(cell, want.attr, traits);
      EXPECT_TRUE(sameChar) << "row " << row << " column " << column << ": ch U+" << std::hex
                            << static_cast<std::uint32_t>(want.ch) << " shown as U+" << cell.chars[0];
      EXPECT_TRUE(attr) << "row " << row << " column " << column;
      if (!sameChar || !attr) ++faults;
    }
  }
}

// Every byte value and every attribute somewhere on the grid, in no tidy order.
ScreenImage BusyImage(int columns) {
  ScreenImage image;
  image.columns = columns;
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= columns; ++column) {
      const int n = (row - 1) * columns + (column - 1);
      image.at(row, column) = Cell{Glyph(n % 256), static_cast<std::uint8_t>(n * 7 + row)};
    }
  }
  return image;
}

struct TraitsCase {
  const char* name;
  TerminalTraits traits;
};
const TraitsCase kTraitsCases[] = {
    {"Xterm", {}},
    {"LinuxConsole", {.linuxConsole = true}},
    {"TrueColour", {.trueColour = true}},
    {"Palette256", {.palette256 = true}},
    {"Ascii", {.utf8 = false}},
    {"XtermErasing", {.backgroundErase = true}},
};

void PrintTo(const TraitsCase& c, std::ostream* os) { *os << c.name; }

class RendererWithTraits : public testing::TestWithParam<TraitsCase> {
 protected:
  TerminalTraits traits() const { return GetParam().traits; }
};

TEST_P(RendererWithTraits, FullGridShowsEveryGlyphAndAttribute) {
  for (int columns : {80, 40}) {
    SCOPED_TRACE(columns);
    Emulator term(25, columns);
    Renderer renderer(traits());
    renderer.Resize(25, columns);
    const ScreenImage image = BusyImage(columns);
    std::string out;
    renderer.Render(image, out);
    if (!traits().utf8) {
      for (char c : out) ASSERT_LT(static_cast<unsigned char>(c), 0x80) << "not plain ASCII";
    }
    term.Feed(out);
    ExpectScreenShows(term, image, traits());
    EXPECT_FALSE(term.cursorVisible());
  }
}

// Frames that change a few cells at a time, some in runs, and move the cursor:
// after each, the screen is the frame.
TEST_P(RendererWithTraits, UpdatesKeepTheScreenEqualToTheImage) {
  Emulator term(25, 80);
  Renderer renderer(traits());
  renderer.Resize(25, 80);
  ScreenImage image = BusyImage(80);
  std::string out;
  renderer.Render(image, out);
  term.Feed(out);

  std::mt19937 random(2024);
  auto pick = [&random](int from, int to) { return std::uniform_int_distribution<int>(from, to)(random); };
  for (int frame = 0; frame < 40; ++frame) {
    SCOPED_TRACE(frame);
    for (int change = pick(1, 12); change > 0; --change) {
      const int row = pick(1, 25);
      const int column = pick(1, 80);
      const int length = std::min(pick(1, 6), 81 - column);
      const auto attr = static_cast<std::uint8_t>(pick(0, 255));
      for (int i = 0; i < length; ++i) {
        Cell& cell = image.at(row, column + i);
        cell.ch = Glyph(pick(0, 255));
        if (pick(0, 3) != 0) cell.attr = attr;
      }
    }
    image.cursor = static_cast<CursorShape>(pick(0, 2));
    image.cursorRow = pick(1, 25);
    image.cursorColumn = pick(1, 80);
    out.clear();
    renderer.Render(image, out);
    term.Feed(out);
    ExpectScreenShows(term, image, traits());
    EXPECT_EQ(term.cursorVisible(), image.cursor != CursorShape::Hidden);
    if (image.cursor != CursorShape::Hidden) {
      EXPECT_EQ(term.Cursor(), std::make_pair(image.cursorRow, image.cursorColumn));
    }
    if (HasFailure()) break;
  }
}

INSTANTIATE_TEST_SUITE_P(Traits, RendererWithTraits, testing::ValuesIn(kTraitsCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RendererInEmulator, CodePage437GlyphsAsUnicode) {
  struct Case {
    std::uint8_t ch;
    char32_t utf8;
    char ascii;
  };
  const Case cases[] = {
      {1, U'\u263A', '?'}, {177, U'\u2592', '#'}, {219, U'\u2588', '#'}, {'A', U'A', 'A'},
      {0, U' ', ' '},      {127, U'\u2302', '?'}, {205, U'\u2550', '='}, {224, U'\u03B1', 'a'},
  };
  for (bool utf8 : {true, false}) {
    ScreenImage image;
    for (int i = 0; i < static_cast<int>(std::size(cases)); ++i) image.at(3, 2 + 2 * i).ch = Glyph(cases[i].ch);
    Emulator term(25, 80);
    Renderer renderer({.utf8 = utf8});
    std::string out;
    renderer.Render(image, out);
    term.Feed(out);
    for (int i = 0; i < static_cast<int>(std::size(cases)); ++i) {
      EXPECT_EQ(term.CharAt(3, 2 + 2 * i), utf8 ? cases[i].utf8 : static_cast<char32_t>(cases[i].ascii))
          << "byte " << int{cases[i].ch} << (utf8 ? " in UTF-8" : " in ASCII");
    }
  }
}

// Characters beyond the code page as themselves in UTF-8, and in ASCII as
// the first letter of their spelling; no control code reaches the terminal.
TEST(RendererInEmulator, LettersBeyondTheCodePage) {
  const struct {
    char32_t ch;
    char ascii;
  } cases[] = {{U'\u0142', 'l'}, {U'\u0159', 'r'}, {U'\u0153', 'o'},
               {U'\u2014', '-'}, {U'\u0085', '?'}, {U'\u007F', '?'}};
  for (bool utf8 : {true, false}) {
    ScreenImage image;
    for (int i = 0; i < static_cast<int>(std::size(cases)); ++i) image.at(4, 2 + 2 * i).ch = cases[i].ch;
    Emulator term(25, 80);
    Renderer renderer({.utf8 = utf8});
    std::string out;
    renderer.Render(image, out);
    term.Feed(out);
    for (int i = 0; i < static_cast<int>(std::size(cases)); ++i) {
      const bool control = cases[i].ch == U'\u0085' || cases[i].ch == U'\u007F';
      EXPECT_EQ(term.CharAt(4, 2 + 2 * i), utf8 && !control ? cases[i].ch : static_cast<char32_t>(cases[i].ascii))
          << "U+" << std::hex << int(cases[i].ch) << (utf8 ? " in UTF-8" : " in ASCII");
    }
  }
}

TEST(RendererInEmulator, ColoursByName) {
  ScreenImage image;
  image.at(1, 1).attr = 0x06;  // brown on black
  image.at(1, 2).attr = 0x1E;  // yellow on blue
  image.at(1, 3).attr = 0xC9;  // blinking bright blue on red
  image.at(1, 4).attr = 0x70;  // black on white
  Emulator term(25, 80);
  Renderer renderer({});
  std::string out;
  renderer.Render(image, out);
  term.Feed(out);
  EXPECT_TRUE(IsIndex(term.CellAt(1, 1).fg, kYellow));
  EXPECT_TRUE(IsIndex(term.CellAt(1, 2).fg, 8 + kYellow));
  EXPECT_TRUE(IsIndex(term.CellAt(1, 2).bg, kBlue));
  EXPECT_TRUE(IsIndex(term.CellAt(1, 3).fg, 8 + kBlue));
  EXPECT_TRUE(IsIndex(term.CellAt(1, 3).bg, kRed));
  EXPECT_TRUE(term.CellAt(1, 3).attrs.blink);
  EXPECT_FALSE(term.CellAt(1, 4).attrs.blink);
  EXPECT_TRUE(IsIndex(term.CellAt(1, 4).fg, kBlack));
  EXPECT_TRUE(IsIndex(term.CellAt(1, 4).bg, kWhite));

  Emulator trueColour(25, 80);
  Renderer exact({.trueColour = true});
  out.clear();
  exact.Render(image, out);
  trueColour.Feed(out);
  EXPECT_TRUE(IsRgb(trueColour.CellAt(1, 1).fg, {0xAA, 0x55, 0x00})) << Describe(trueColour.CellAt(1, 1).fg);
  EXPECT_TRUE(IsRgb(trueColour.CellAt(1, 2).fg, {0xFF, 0xFF, 0x55}));
  EXPECT_TRUE(IsRgb(trueColour.CellAt(1, 2).bg, {0x00, 0x00, 0xAA}));
}

TEST(RendererInEmulator, WithoutColoursTheMeaningShowsInReverseAndUnderline) {
  struct Case {
    std::uint8_t attr;
    bool reverse, underline, blink;
  } cases[] = {
      {0x1E, false, false, false},  // text on the blue page
      {0x1A, false, false, false},  // the status line's hint
      {0x0F, false, false, false},  // the black title screen
      {0x3F, true, false, false},   // the walking cell
      {0x4F, true, true, false},    // the cell after a miss
      {0x2F, true, false, false},   // the title's bar
      {0xDF, true, false, true},    // "[R]" and "[Q]"
  };
  ScreenImage image;
  for (int i = 0; i < static_cast<int>(std::size(cases)); ++i) {
    image.at(2, 1 + i) = Cell{'x', cases[i].attr};
    image.at(3, 7 - i) = Cell{'y', cases[i].attr};  // the other way round: every change of pen
  }
  Emulator term(25, 80);
  Renderer renderer({.noColour = true});
  std::string out;
  renderer.Render(image, out);
  term.Feed(out);
  for (int i = 0; i < static_cast<int>(std::size(cases)); ++i) {
    for (int column : {1 + i, 7 - i}) {
      const int row = column == 1 + i ? 2 : 3;
      const VTermScreenCell cell = term.CellAt(row, column);
      SCOPED_TRACE(testing::Message() << "attr " << int{cases[i].attr} << " at row " << row);
      EXPECT_EQ(cell.attrs.reverse != 0, cases[i].reverse);
      EXPECT_EQ(cell.attrs.underline != 0, cases[i].underline);
      EXPECT_EQ(cell.attrs.blink != 0, cases[i].blink);
      EXPECT_TRUE(VTERM_COLOR_IS_DEFAULT_FG(&cell.fg));
      EXPECT_TRUE(VTERM_COLOR_IS_DEFAULT_BG(&cell.bg));
    }
  }
}

TEST(RendererInEmulator, CursorShownOnlyWhenAskedWithItsShape) {
  Emulator term(25, 80);
  Renderer renderer({});
  renderer.SetCursorReset("\x1b[2 q");
  ScreenImage image = BusyImage(80);
  std::string out;
  renderer.Render(image, out);
  term.Feed(out);
  EXPECT_FALSE(term.cursorVisible());

  struct Step {
    CursorShape shape;
    int row, column;
  };
  // Each step redraws 12,40 first, so the cursor starts its way at 12,41.
  const Step steps[] = {
      {CursorShape::Underline, 12, 41}, {CursorShape::Underline, 12, 40}, {CursorShape::Block, 12, 39},
      {CursorShape::Block, 12, 1},      {CursorShape::Underline, 12, 2},  {CursorShape::Underline, 12, 42},
      {CursorShape::Block, 12, 45},     {CursorShape::Block, 12, 80},     {CursorShape::Hidden, 12, 12},
      {CursorShape::Underline, 12, 12}, {CursorShape::Block, 11, 41},     {CursorShape::Block, 13, 1},
      {CursorShape::Underline, 1, 1},   {CursorShape::Underline, 1, 41},  {CursorShape::Block, 25, 80},
      {CursorShape::Hidden, 25, 80},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(std::to_string(step.row) + "," + std::to_string(step.column));
    image.cursor = step.shape;
    image.cursorRow = step.row;
    image.cursorColumn = step.column;
    image.at(12, 40).ch++;
    out.clear();
    renderer.Render(image, out);
    term.Feed(out);
    EXPECT_EQ(term.CharAt(12, 40), ExpectedChar(image.at(12, 40).ch, {}));
    EXPECT_EQ(term.cursorVisible(), step.shape != CursorShape::Hidden);
    if (step.shape == CursorShape::Hidden) continue;
    EXPECT_EQ(term.Cursor(), std::make_pair(step.row, step.column));
    EXPECT_EQ(term.cursorShape(),
              step.shape == CursorShape::Underline ? VTERM_PROP_CURSORSHAPE_UNDERLINE : VTERM_PROP_CURSORSHAPE_BLOCK);
  }
}

// Screens made mostly of blanks, as the program's are, drawn with erases on
// a terminal that erases in the background colour: each shows as its image,
// and on a terminal larger than the grid nothing beside or below it is touched.
TEST(RendererInEmulator, ErasedBlanksShowTheirColours) {
  const TerminalTraits erasing{.backgroundErase = true};
  std::vector<ScreenImage> frames;
  auto blank = [](std::uint8_t attr) {
    ScreenImage image;
    for (auto& row : image.cells) row.fill(Cell{' ', attr});
    return image;
  };
  auto write = [](ScreenImage& image, int row, int column, std::string_view text, std::uint8_t attr) {
    for (char c : text) image.at(row, column++) = Cell{static_cast<std::uint8_t>(c), attr};
  };
  frames.push_back(blank(0x1E));
  ScreenImage title = blank(0x0F);
  write(title, 11, 25, "      V E L L I C A N      ", 0x1F);
  write(title, 12, 25, std::string(27, ' '), 0x2F);
  write(title, 24, 24, "  Press RETURN to continue.  ", 0x0F);
  frames.push_back(title);
  ScreenImage board = blank(0x1E);
  for (int row = 1; row <= 23; ++row) write(board, row, 1, "T-m s-t on the m-t.    A b-rd s-ng.", 0x1E);
  write(board, 25, 1, "Letters found: 0", 0x1E);
  write(board, 25, 32, "Press <F10> to exit", 0x1A);
  frames.push_back(board);
  ScreenImage stripes = blank(0x07);
  for (int row = 1; row <= 25; ++row) {
    for (int column = row; column <= 80; ++column)
      stripes.at(row, column) = Cell{' ', static_cast<std::uint8_t>(row * 16 + 0x8F)};
  }
  frames.push_back(stripes);
  std::mt19937 random(7);
  auto pick = [&random](int from, int to) { return std::uniform_int_distribution<int>(from, to)(random); };
  ScreenImage runs = frames.back();
  for (int frame = 0; frame < 20; ++frame) {
    for (int change = pick(1, 8); change > 0; --change) {
      const int row = pick(1, 25);
      const int column = pick(1, 80);
      const auto attr = static_cast<std::uint8_t>(pick(0, 255));
      for (int c = column; c <= std::min(80, column + pick(0, 40)); ++c) runs.at(row, c) = Cell{' ', attr};
      if (pick(0, 2) == 0) runs.at(row, column) = Cell{'x', attr};
    }
    frames.push_back(runs);
  }
  frames.push_back(blank(0x4F));
  for (const auto& [rows, columns] : {std::pair{25, 80}, std::pair{30, 100}}) {
    SCOPED_TRACE(std::to_string(rows) + "x" + std::to_string(columns));
    Emulator term(rows, columns);
    Renderer renderer(erasing);
    renderer.Resize(rows, columns);
    std::string out;
    for (std::size_t i = 0; i < frames.size(); ++i) {
      SCOPED_TRACE(i);
      renderer.Render(frames[i], out);
      term.Feed(out);
      out.clear();
      ExpectScreenShows(term, frames[i], erasing);
      for (int row = 1; row <= rows; ++row) {
        for (int column = row > kScreenRows ? 1 : 81; column <= columns; ++column) {
          const VTermScreenCell cell = term.CellAt(row, column);
          ASSERT_TRUE(cell.chars[0] == 0 && VTERM_COLOR_IS_DEFAULT_BG(&cell.bg))
              << "touched beside the grid at " << row << "," << column;
        }
      }
      if (HasFailure()) return;
    }
  }
}

TEST(RendererInEmulator, LastCellOfTheLastRowDoesNotScroll) {
  for (int columns : {80, 40}) {
    SCOPED_TRACE(columns);
    Emulator term(25, columns);
    Renderer renderer({});
    renderer.Resize(25, columns);
    ScreenImage image = BusyImage(columns);
    std::string out;
    renderer.Render(image, out);
    image.at(25, columns) = Cell{'Z', 0x4E};
    renderer.Render(image, out);
    term.Feed(out);
    ExpectScreenShows(term, image, {});
    EXPECT_EQ(term.CharAt(25, columns), U'Z');

    const Cell belowRight = image.at(2, 1);
    term.Feed("\x1b[1;" + std::to_string(columns) + "Hab");  // autowrap is off while drawing
    EXPECT_EQ(term.CharAt(1, columns), U'b');
    EXPECT_EQ(term.CharAt(2, 1), ExpectedChar(belowRight.ch, {}));
  }
}

// A terminal smaller than the grid shows what fits and a notice on its last
// row; grown back, it shows the whole grid.
TEST(RendererInEmulator, SmallTerminalGetsNoticeThenFullRedraw) {
  struct Case {
    int rows, columns, gridColumns;
    std::u32string notice;
  };
  const Case cases[] = {
      {20, 60, 80, U"Enlarge this window to 80 x 25"},
      {30, 50, 80, U"Enlarge this window to 80 x 25"},
      {25, 79, 80, U"Enlarge this window to 80 x 25"},
      {24, 40, 40, U"Enlarge this window to 40 x 25"},
      {25, 20, 80, U"Enlarge to 80 x 25"},
      {12, 10, 40, U"40 x 25"},
      {3, 5, 80, U"80 x "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rows) + "x" + std::to_string(c.columns));
    Emulator term(c.rows, c.columns);
    Renderer renderer({});
    renderer.Resize(c.rows, c.columns);
    ScreenImage image = BusyImage(c.gridColumns);
    image.cursor = CursorShape::Block;
    image.cursorRow = 2;
    image.cursorColumn = 3;
    std::string out;
    renderer.Render(image, out);
    term.Feed(out);

    const int gridRows = std::min(25, c.rows - 1);
    const int gridColumns = std::min(c.gridColumns, c.columns);
    ExpectScreenShows(term, image, {}, gridRows, gridColumns);
    for (int row = 1; row <= gridRows; ++row) {
      for (int column = gridColumns + 1; column <= c.columns; ++column) {
        ASSERT_EQ(term.CharAt(row, column), 0U) << "written beside the grid at " << row << "," << column;
      }
    }
    EXPECT_EQ(term.Text(c.rows, 1, static_cast<int>(c.notice.size())), c.notice);
    EXPECT_TRUE(term.CellAt(c.rows, 1).attrs.reverse);
    const int noticeLength = static_cast<int>(c.notice.size());
    if (noticeLength < c.columns) {
      EXPECT_EQ(term.CharAt(c.rows, noticeLength + 1), 0U);
    }
    EXPECT_EQ(term.cursorVisible(), c.rows > 2 && c.columns >= 3);

    // Changes inside the part shown are drawn; the notice stays.
    image.at(1, 1) = Cell{'Q', 0x2F};
    image.cursorRow = 25;  // beside or below what is shown: hidden
    image.cursorColumn = c.gridColumns;
    out.clear();
    renderer.Render(image, out);
    term.Feed(out);
    EXPECT_EQ(term.CharAt(1, 1), U'Q');
    EXPECT_EQ(term.Text(c.rows, 1, static_cast<int>(c.notice.size())), c.notice);
    EXPECT_FALSE(term.cursorVisible());

    term.Resize(26, c.gridColumns);
    renderer.Resize(26, c.gridColumns);
    out.clear();
    renderer.Render(image, out);
    term.Feed(out);
    ExpectScreenShows(term, image, {});
    EXPECT_EQ(term.CharAt(26, 1), 0U) << "notice left behind";
    EXPECT_TRUE(term.cursorVisible());
    EXPECT_EQ(term.Cursor(), std::make_pair(25, c.gridColumns));
  }
}

// An erased cell holds no character and shows as a blank.
bool ShowsChar(char32_t shown, std::uint8_t ch, TerminalTraits traits) {
  return shown == ExpectedChar(ch, traits) || (ch == ' ' && shown == 0);
}

// A page of blanks in `page`, with a line of its own on each row not named
// blank.
ScreenImage Page(int columns, std::uint8_t page, std::vector<int> blankRows) {
  ScreenImage image;
  image.columns = columns;
  for (int row = 1; row <= kScreenRows; ++row) {
    image.cells[row - 1].fill(Cell{' ', page});
    if (std::find(blankRows.begin(), blankRows.end(), row) != blankRows.end()) continue;
    const std::string text = "line " + std::to_string(row) + " of the grid";
    for (std::size_t i = 0; i < text.size(); ++i) {
      image.at(row, 2 + static_cast<int>(i)).ch = static_cast<std::uint8_t>(text[i]);
    }
  }
  return image;
}

// A terminal one row short of the grid: each frame shows with one blank
// row left out and the rows below it one higher, or, with no row to spare,
// with the notice; the cursor follows the rows; at the end nothing of the
// notice stays, and the last frame scrolls up one line for the shell.
TEST(RendererInEmulator, OneRowShortLeavesOutABlankRow) {
  struct Frame {
    ScreenImage image;
    int leftOut;  // 0: the notice instead
  };
  struct Case {
    const char* name;
    std::vector<Frame> frames;
  };
  for (int columns : {80, 40}) {
    auto cursorAt = [](ScreenImage image, int row, int column) {
      image.cursor = CursorShape::Underline;
      image.cursorRow = row;
      image.cursorColumn = column;
      return image;
    };
    auto with = [](ScreenImage image, int row, int column, Cell cell) {
      image.at(row, column) = cell;
      return image;
    };
    const ScreenImage board = Page(columns, 0x1E, {24});  // 23 lines of text, the status line on 25
    const ScreenImage title =
        Page(columns, 0x0F, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 25});
    const ScreenImage full = Page(columns, 0x1E, {});
    const std::vector<Case> cases = {
        {"row 25 blank", {{title, 25}}},
        {"row 24 blank", {{board, 24}}},
        {"an inner blank row", {{Page(columns, 0x1E, {9}), 9}}},
        {"the lowest of two inner blank rows", {{Page(columns, 0x1E, {5, 12}), 12}}},
        {"no blank row: the notice", {{full, 0}}},
        {"a blank row in a colour of its own stays",
         {{[&] {
             ScreenImage image = Page(columns, 0x1E, {7});
             image.cells[24].fill(Cell{' ', 0x4F});
             return image;
           }(),
           7}}},
        {"a blank row beside rows that mostly show another colour stays",
         {{[&] {
             ScreenImage image = Page(columns, 0x1E, {10, 24, 25});
             image.cells[23].fill(Cell{' ', 0x0F});  // a black band between two blue rows
             return image;
           }(),
           10}}},
        {"one cell of another colour beside it does not count", {{with(board, 23, 1, Cell{'-', 0x3F}), 24}}},
        {"a space of another colour is not blank", {{with(board, 24, 5, Cell{' ', 0x4F}), 0}}},
        {"the line-entry cursor below the row left out",
         {{cursorAt(Page(columns, 0x1E, {9}), 20, 30), 9}, {cursorAt(Page(columns, 0x1E, {9}), 20, 31), 9}}},
        {"the cursor's own row is not left out", {{cursorAt(Page(columns, 0x1E, {24, 25}), 25, 3), 24}}},
        {"a blank row used between two frames and back", {{board, 24}, {full, 0}, {board, 24}, {full, 0}}},
        {"the row left out moves and back",
         {{title, 25}, {board, 24}, {Page(columns, 0x1E, {3}), 3}, {title, 25}, {board, 24}}},
    };
    for (const TerminalTraits traits : {TerminalTraits{}, TerminalTraits{.backgroundErase = true}}) {
      for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(columns) + " columns" +
                     (traits.backgroundErase ? ", erasing" : ""));
        Emulator term(24, columns);
        Renderer renderer(traits);
        renderer.Resize(24, columns);
        std::string out;
        for (std::size_t i = 0; i < c.frames.size(); ++i) {
          SCOPED_TRACE("frame " + std::to_string(i + 1));
          const Frame& frame = c.frames[i];
          out.clear();
          renderer.Render(frame.image, out);
          term.Feed(out);
          const int gridRowsShown = frame.leftOut == 0 ? 23 : 24;
          for (int row = 1; row <= gridRowsShown; ++row) {
            const int gridRow = frame.leftOut != 0 && row >= frame.leftOut ? row + 1 : row;
            for (int column = 1; column <= columns; ++column) {
              const Cell want = frame.image.at(gridRow, column);
              const VTermScreenCell cell = term.CellAt(row, column);
              ASSERT_TRUE(ShowsChar(cell.chars[0], want.ch, traits))
                  << "terminal row " << row << " column " << column << " is not grid row " << gridRow;
              ASSERT_TRUE(ShowsAttribute(cell, want.attr, traits)) << "terminal row " << row << " column " << column;
            }
          }
          const std::u32string notice =
              columns == 80 ? U"Enlarge this window to 80 x 25" : U"Enlarge this window to 40 x 25";
          if (frame.leftOut == 0) {
            EXPECT_EQ(term.Text(24, 1, static_cast<int>(notice.size())), notice);
            EXPECT_TRUE(term.CellAt(24, 1).attrs.reverse);
            EXPECT_EQ(term.CharAt(24, static_cast<int>(notice.size()) + 1), 0U) << "grid left beside the notice";
          }
          const ScreenImage& image = frame.image;
          if (image.cursor != CursorShape::Hidden) {
            EXPECT_TRUE(term.cursorVisible());
            const int row = image.cursorRow > frame.leftOut ? image.cursorRow - 1 : image.cursorRow;
            EXPECT_EQ(term.Cursor(), std::make_pair(row, image.cursorColumn));
          } else {
            EXPECT_FALSE(term.cursorVisible());
          }
          out.clear();
          renderer.Render(frame.image, out);
          EXPECT_EQ(out, "") << "the same frame again";
        }

        // Given back, the terminal keeps the last frame as shown, scrolled
        // up one line to make room for the shell's prompt; or, under a
        // notice, the rows above it with the prompt where the notice was.
        const Frame& last = c.frames.back();
        term.Feed(renderer.End(true));
        EXPECT_EQ(term.Cursor(), std::make_pair(24, 1));
        EXPECT_EQ(term.Text(24, 1, columns), std::u32string(static_cast<std::size_t>(columns), 0));
        const int kept = last.leftOut == 0 ? 23 : 22;  // rows of the grid still on the terminal
        const int shift = last.leftOut == 0 ? 0 : 1;
        for (int row = 1; row <= kept; ++row) {
          const int shownRow = row + shift;
          const int gridRow = last.leftOut != 0 && shownRow >= last.leftOut ? shownRow + 1 : shownRow;
          ASSERT_TRUE(ShowsChar(term.CharAt(row, 2), last.image.at(gridRow, 2).ch, traits)) << "row " << row;
        }
      }
    }
  }
}

TEST(RendererInEmulator, InvalidateAndNarrowerGridRedrawEverything) {
  Emulator term(25, 80);
  Renderer renderer({});
  ScreenImage image = BusyImage(80);
  std::string out;
  renderer.Render(image, out);
  term.Feed(out);

  term.Feed("\x1b[44m\x1b[2J\x1b[5;5Hjunk");  // someone else drew on the terminal
  renderer.Invalidate();
  out.clear();
  renderer.Render(image, out);
  term.Feed(out);
  ExpectScreenShows(term, image, {});

  const ScreenImage narrow = BusyImage(40);
  out.clear();
  renderer.Render(narrow, out);
  term.Feed(out);
  ExpectScreenShows(term, narrow, {});
  for (int row = 1; row <= 25; ++row) ASSERT_EQ(term.CharAt(row, 41), 0U) << "wide grid left on row " << row;
}

// The cursor's shape at the end is the one found at the start (a steady bar
// here): given back by the reset where one is known, and otherwise never
// changed but for insert mode's block, after which the terminal's default
// is the best guess.
TEST(RendererInEmulator, TheCursorsShapeIsGivenBackAsFound) {
  enum Look { kOwn, kUnderline, kBlock, kDefault };
  struct Frame {
    CursorShape shape;
    Look shown;
  };
  struct Case {
    const char* what;
    const char* reset;  // before the frames
    std::vector<Frame> frames;
    const char* resetLater;  // known after the first frame; nullptr: no change
    Look atEnd;
  };
  const Case cases[] = {
      {"reset known", "\x1b[6 q", {{CursorShape::Underline, kUnderline}, {CursorShape::Block, kBlock}}, nullptr, kOwn},
      {"reset known, never shown", "\x1b[6 q", {{CursorShape::Hidden, kOwn}}, nullptr, kOwn},
      {"no reset, overwrite only", "", {{CursorShape::Underline, kOwn}, {CursorShape::Underline, kOwn}}, nullptr, kOwn},
      {"no reset, insert mode",
       "",
       {{CursorShape::Underline, kOwn}, {CursorShape::Block, kBlock}, {CursorShape::Underline, kDefault}},
       nullptr,
       kDefault},
      {"the answer comes late",
       "",
       {{CursorShape::Underline, kOwn}, {CursorShape::Underline, kUnderline}},
       "\x1b[6 q",
       kOwn},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Emulator term(25, 80);
    term.Feed("\x1b[6 q");  // the user's steady bar
    const int found = term.cursorShape();
    Renderer renderer({});
    renderer.SetCursorReset(c.reset);
    ScreenImage image = BusyImage(80);
    image.cursorRow = 3;
    image.cursorColumn = 5;
    for (std::size_t i = 0; i < c.frames.size(); ++i) {
      SCOPED_TRACE(i);
      if (i == 1 && c.resetLater) renderer.SetCursorReset(c.resetLater);
      image.cursor = c.frames[i].shape;
      std::string out;
      renderer.Render(image, out);
      term.Feed(out);
      const int expected[] = {found, VTERM_PROP_CURSORSHAPE_UNDERLINE, VTERM_PROP_CURSORSHAPE_BLOCK,
                              VTERM_PROP_CURSORSHAPE_BLOCK};
      EXPECT_EQ(term.cursorShape(), expected[c.frames[i].shown]);
    }
    term.Feed(renderer.End(true));
    EXPECT_EQ(term.cursorShape(), c.atEnd == kOwn ? found : VTERM_PROP_CURSORSHAPE_BLOCK);
  }
}

TEST(RendererInEmulator, EndGivesTheTerminalBackBelowTheGrid) {
  struct Case {
    int rows;
    bool belowGrid;
    std::pair<int, int> cursor;
    int firstGridRowShown;  // the grid row on terminal row 1
  };
  const Case cases[] = {
      {30, true, {26, 1}, 1},
      {26, true, {26, 1}, 1},
      {25, true, {25, 1}, 2},  // the grid scrolled up one line to make room
      {30, false, {7, 9}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rows) + (c.belowGrid ? " below" : " in place"));
    Emulator term(c.rows, 80);
    Renderer renderer({});
    renderer.Resize(c.rows, 80);
    ScreenImage image = BusyImage(80);
    image.cursor = CursorShape::Underline;
    image.cursorRow = 7;
    image.cursorColumn = 9;
    std::string out;
    renderer.Render(image, out);
    out += renderer.End(c.belowGrid);
    term.Feed(out);

    EXPECT_TRUE(term.cursorVisible());
    EXPECT_EQ(term.cursorShape(), VTERM_PROP_CURSORSHAPE_BLOCK);  // the terminal's own
    EXPECT_EQ(term.Cursor(), c.cursor);
    for (int column = 1; column <= 80; ++column) {
      ASSERT_EQ(term.CharAt(1, column), ExpectedChar(image.at(c.firstGridRowShown, column).ch, {}));
    }
    term.Feed("x\x1b[1;80Hab");  // attributes reset, and autowrap back on
    const VTermScreenCell typed = term.CellAt(c.cursor.first, c.cursor.second);
    EXPECT_EQ(typed.chars[0], U'x');
    EXPECT_TRUE(VTERM_COLOR_IS_DEFAULT_FG(&typed.fg));
    EXPECT_TRUE(VTERM_COLOR_IS_DEFAULT_BG(&typed.bg));
    EXPECT_FALSE(typed.attrs.blink);
    EXPECT_EQ(term.CharAt(2, 1), U'b');
  }
}

}  // namespace
}  // namespace vellican

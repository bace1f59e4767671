// Screen images to terminal bytes: a front buffer of what the terminal shows,
// compared cell by cell with each new image; changed cells are written with
// the cheapest cursor move and the smallest attribute change.
#include "console/terminal/renderer.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include "console/cp437.h"
#include "console/terminal/cp437.h"
#include "console/unicode.h"

namespace vellican {
namespace {

constexpr std::string_view kAutowrapOff = "\x1b[?7l";
constexpr std::string_view kHideCursor = "\x1b[?25l";
constexpr std::string_view kShowCursor = "\x1b[?25h";

// PC colour numbers run blue-green-red in their low bits, ANSI numbers red-green-blue.
constexpr int kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

struct Rgb {
  int red, green, blue;
};
// The PC text palette as the VGA draws it; 6 is brown, not dark yellow.
constexpr Rgb kPalette[16] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
};

// The index of the colour nearest to `c` among the fixed colours of the
// 256-colour palette: the 6 x 6 x 6 cube (16 to 231) and the grey ramp (232
// to 255), as xterm defines them and the others follow.
int NearestFixedColour(Rgb c) {
  constexpr int kLevels[6] = {0, 95, 135, 175, 215, 255};
  const auto distance = [&c](int red, int green, int blue) {
    return (red - c.red) * (red - c.red) + (green - c.green) * (green - c.green) + (blue - c.blue) * (blue - c.blue);
  };
  int best = 16;
  int bestDistance = distance(0, 0, 0);
  const auto consider = [&](int index, int d) {
    if (d < bestDistance) best = index, bestDistance = d;
  };
  for (int r = 0; r < 6; ++r) {
    for (int g = 0; g < 6; ++g) {
      for (int b = 0; b < 6; ++b) consider(16 + 36 * r + 6 * g + b, distance(kLevels[r], kLevels[g], kLevels[b]));
    }
  }
  for (int k = 0; k < 24; ++k) consider(232 + k, distance(8 + 10 * k, 8 + 10 * k, 8 + 10 * k));
  return best;
}

std::string IndexedCode(int selector, int colour) {
  static const auto kIndices = [] {
    std::array<int, 16> indices{};
    for (int pc = 0; pc < 16; ++pc) indices[pc] = NearestFixedColour(kPalette[pc]);
    return indices;
  }();
  return std::to_string(selector) + ";5;" + std::to_string(kIndices[colour]);
}

std::string RgbCode(int selector, int colour) {
  const Rgb& c = kPalette[colour];
  return std::to_string(selector) + ";2;" + std::to_string(c.red) + ';' + std::to_string(c.green) + ';' +
         std::to_string(c.blue);
}

// Cursor position, leaving out parameters that are 1.
std::string CursorPosition(int row, int column) {
  std::string s = "\x1b[";
  if (row != 1) s += std::to_string(row);
  if (column != 1) s += ';' + std::to_string(column);
  return s + 'H';
}

// The notice for a terminal too small for the grid, the longest that fits.
std::string Notice(int gridColumns, int width) {
  const std::string size = std::to_string(gridColumns) + " x " + std::to_string(kScreenRows);
  for (const std::string& text : {"Enlarge this window to " + size, "Enlarge to " + size, size}) {
    if (static_cast<int>(text.size()) <= width) return text;
  }
  return size.substr(0, static_cast<std::size_t>(width));
}

int Background(Cell cell) { return (cell.attr >> 4) & 0x07; }

// Whether `background` is what a grid row mostly shows: no other background
// has more of its cells.
bool MostlyShows(const ScreenImage& image, int columns, int row, int background) {
  std::array<int, 8> count{};
  for (int column = 1; column <= columns; ++column) ++count[Background(image.at(row, column))];
  return count[background] == *std::max_element(count.begin(), count.end());
}

// Whether leaving a grid row out loses nothing a learner can see: every
// cell a space, all in one background, the background that the rows beside
// it mostly show, and no cursor on it.
bool Blank(const ScreenImage& image, int columns, int row) {
  if (image.cursor != CursorShape::Hidden && image.cursorRow == row) return false;
  const int background = Background(image.at(row, 1));
  for (int column = 1; column <= columns; ++column) {
    const Cell cell = image.at(row, column);
    if (cell.ch != ' ' || Background(cell) != background) return false;
  }
  for (int beside : {row - 1, row + 1}) {
    if (beside >= 1 && beside <= kScreenRows && !MostlyShows(image, columns, beside, background)) return false;
  }
  return true;
}

// How many cells the image's marks cover: a frame drawn from them changes
// no more than that.
int MarkedCells(const ScreenImage& image, int columns) {
  int cells = 0;
  for (const ChangedColumns span : image.changed) {
    if (!span.empty()) cells += std::max(0, std::min<int>(span.last, columns) - span.first + 1);
  }
  return cells;
}

// The grid row to leave out where the terminal is one row short: row 25
// when it is blank, else row 24, else the lowest blank row above; 0 for none.
int RowToLeaveOut(const ScreenImage& image, int columns) {
  for (int row = kScreenRows; row >= 1; --row) {
    if (Blank(image, columns, row)) return row;
  }
  return 0;
}

}  // namespace

Renderer::Renderer(TerminalTraits traits) : traits_(traits) {}

void Renderer::Resize(int rows, int columns) {
  rows_ = std::max(rows, 1);
  columns_ = std::max(columns, 1);
  fullRedraw_ = true;
}

void Renderer::Invalidate() {
  fullRedraw_ = true;
  setUp_ = false;
  front_ = Front{};
}

void Renderer::SetCursorReset(std::string reset) {
  if (reset == cursorReset_) return;
  cursorReset_ = std::move(reset);
  front_.cursorShape = CursorShape::Hidden;  // what it stands for has changed
}

std::string Renderer::End(bool belowGrid) const {
  std::string s = "\x1b[0m\x1b[?7h";
  if (traits_.linuxConsole) {
    s += "\x1b[?0c";
  } else if (front_.shapeChanged) {
    // DECSCUSR 0 is the terminal's default shape, the user's choice in most.
    s += cursorReset_.empty() ? "\x1b[0 q" : cursorReset_;
  }
  if (belowGrid) {
    if (noticeShown_) s += CursorPosition(rows_, 1) + "\x1b[2K";
    if (rows_ > placement_.rows) {
      s += CursorPosition(placement_.rows + 1, 1);
    } else {
      // No line under the grid: a line feed on the last row scrolls one up.
      s += CursorPosition(rows_, 1) + "\r\n";
    }
  }
  s += kShowCursor;
  return s;
}

Renderer::Placement Renderer::PlaceGrid(const ScreenImage& image, int imageColumns) const {
  const bool wideEnough = columns_ >= imageColumns;
  if (wideEnough && rows_ >= kScreenRows) return {};
  if (wideEnough && rows_ == kScreenRows - 1) {
    if (const int row = RowToLeaveOut(image, imageColumns)) return {.rows = rows_, .leftOut = row};
  }
  // Too small: the notice takes the terminal's last row.
  return {.rows = std::min(kScreenRows, rows_ - 1), .notice = true};
}

int Renderer::GridRow(int terminalRow) const {
  return placement_.leftOut != 0 && terminalRow >= placement_.leftOut ? terminalRow + 1 : terminalRow;
}

int Renderer::TerminalRow(int gridRow) const {
  if (gridRow == placement_.leftOut) return 0;
  const int row = placement_.leftOut != 0 && gridRow > placement_.leftOut ? gridRow - 1 : gridRow;
  return row >= 1 && row <= placement_.rows ? row : 0;
}

void Renderer::Render(const ScreenImage& image, std::string& out) {
  const int imageColumns = std::clamp(image.columns, 1, kMaxColumns);
  // The rows that move when the row left out changes are different cells
  // on the terminal from then on, and are drawn as any others are.
  const Placement before = std::exchange(placement_, PlaceGrid(image, imageColumns));
  // The image that follows the one drawn last, its rows where they were:
  // what it leaves unmarked, the terminal shows already.
  const bool successor = image.sequence != 0 && image.sequence == lastSequence_ + 1 && placement_ == before;
  lastSequence_ = image.sequence;
  if (!placement_.notice) noticeShown_ = false;  // the rows drawn below take its place
  const int gridColumns = std::min(imageColumns, columns_);
  // Clearing the whole terminal to a colour is only right when all of it is grid.
  const bool clearable = traits_.backgroundErase && placement_.rows == rows_ && columns_ == imageColumns;

  if (!setUp_) {
    out += kAutowrapOff;
    setUp_ = true;
  }
  // Whether the cursor may stay shown while the cells are drawn: it is not
  // known where it is, until it is seen to stay on its row.
  const int echoRow = front_.cursorColumn != 0 ? front_.cursorRow : 0;
  front_.leftCursorRow = echoRow == 0;

  std::string body;
  const bool full = fullRedraw_ || imageColumns != imageColumns_;
  if (full) {
    front_.leftCursorRow = true;
    fullRedraw_ = false;
    imageColumns_ = imageColumns;
    noticeShown_ = false;
    for (auto& row : front_.cells) row.fill(Shown{});
    const int blank = clearable ? CommonestBlank(image, gridColumns) : -1;
    if (blank >= 0) {
      front_.pen = Pen{};  // the colour change starts with a reset
      ClearTo(static_cast<std::uint8_t>(blank), true, gridColumns, body);
    } else {
      body += "\x1b[0m\x1b[2J";
      front_.pen = Pen{.known = true};
      front_.cursorRow = front_.cursorColumn = 0;  // where it was, which is not known
    }
    DrawCells(image, gridColumns, false, body);
  } else if (clearable && (!successor || MarkedCells(image, gridColumns) >= gridColumns)) {
    // What the terminal showed before, in case clearing it proves shorter.
    spare_ = front_;
    const int changed = DrawCells(image, gridColumns, successor, body);
    const int blank = changed >= gridColumns ? CommonestBlank(image, gridColumns) : -1;
    if (blank >= 0) {
      // A new screen, most likely: try clearing it to its commonest blank
      // first, and keep whichever way is shorter.
      swap(front_, spare_);
      std::string cleared;
      ClearTo(static_cast<std::uint8_t>(blank), false, gridColumns, cleared);
      DrawCells(image, gridColumns, false, cleared);
      if (cleared.size() < body.size()) {
        body = std::move(cleared);
      } else {
        swap(front_, spare_);
      }
    }
  } else {
    DrawCells(image, gridColumns, successor, body);
  }
  if (placement_.notice && !noticeShown_) DrawNotice(imageColumns, full, body);

  // An echo at the cursor leaves it where it belongs, or moves it along its
  // row: hiding and showing it again around that would only make it flicker.
  const bool echo = front_.cursorVisible == Visibility::Shown && !front_.leftCursorRow &&
                    image.cursor != CursorShape::Hidden && TerminalRow(image.cursorRow) == echoRow;
  if (!body.empty() && front_.cursorVisible != Visibility::Hidden && !echo) {
    out += kHideCursor;
    front_.cursorVisible = Visibility::Hidden;
  }
  out += body;
  UpdateCursor(image, gridColumns, out);
}

const Cell& Renderer::CellAt(const ScreenImage& image, int row, int column) const {
  return image.at(GridRow(row), column);
}

bool Renderer::Changed(const ScreenImage& image, int row, int column) const {
  const Shown& shown = front_.cells[row - 1][column - 1];
  return !shown.valid || shown.cell != CellAt(image, row, column);
}

int Renderer::CommonestBlank(const ScreenImage& image, int gridColumns) const {
  std::array<int, 256> count{};
  for (int row = 1; row <= placement_.rows; ++row) {
    for (int column = 1; column <= gridColumns; ++column) {
      const Cell cell = CellAt(image, row, column);
      if (cell.ch == ' ') ++count[cell.attr];
    }
  }
  const auto most = std::max_element(count.begin(), count.end());
  return *most == 0 ? -1 : static_cast<int>(most - count.begin());
}

int Renderer::DrawCells(const ScreenImage& image, int gridColumns, bool marked, std::string& out) {
  int changed = 0;
  // A hidden cursor's row comes last, so that the terminal's cursor is left
  // near where the program writes next (an echo where it stands).
  const int lastRow = image.cursor == CursorShape::Hidden ? TerminalRow(image.cursorRow) : 0;
  for (int step = 1; step <= placement_.rows; ++step) {
    const int row = lastRow == 0 ? step : step < lastRow ? step : step == placement_.rows ? lastRow : step + 1;
    const int gridRow = GridRow(row);
    const auto& source = image.cells[gridRow - 1];
    int first = 1;
    int last = gridColumns;
    if (marked) {
      const ChangedColumns span = image.changed[gridRow - 1];
      if (span.empty()) continue;
      first = span.first;
      last = std::min<int>(span.last, gridColumns);
    }
    for (int column = first; column <= last; ++column) {
      const Shown& shown = front_.cells[row - 1][column - 1];
      if (shown.valid && shown.cell == source[column - 1]) continue;
      ++changed;
      const Cell cell = CellAt(image, row, column);
      if (traits_.backgroundErase && cell.ch == ' ') {
        if (const int erased = EraseBlanks(image, row, column, gridColumns, last, out)) {
          column += erased - 1;
          changed += erased - 1;
          continue;
        }
      }
      MoveTo(row, column, out);
      SetAttribute(cell.attr, out);
      PutGlyph(cell.ch, out);
      Advance(1);
      front_.cells[row - 1][column - 1] = Shown{cell, true};
    }
  }
  return changed;
}

int Renderer::EraseBlanks(const ScreenImage& image, int row, int column, int gridColumns, int lastCompared,
                          std::string& out) {
  const Cell blank = CellAt(image, row, column);
  // The stretch of cells that are to show this same blank, and the last
  // changed one in it: erasing goes that far.
  int end = column;
  int last = column;
  while (end < gridColumns && CellAt(image, row, end + 1) == blank) {
    ++end;
    if (end <= lastCompared && Changed(image, row, end)) last = end;
  }
  const int count = last - column + 1;
  // Erasing to the end of the line stops at the terminal's edge: right only
  // when that is the grid's edge and the stretch reaches it.
  const bool toEdge = end == gridColumns && gridColumns == columns_;
  const int eraseLength = toEdge || count == 1 ? 3 : count < 10 ? 4 : 5;  // ESC [ K, ESC [ n X
  if (eraseLength >= count) return 0;
  // Written blanks leave the cursor after them, an erase at its start: a
  // change further on in the row then costs a move more.
  bool more = false;
  for (int c = last + 1; c <= lastCompared && !more; ++c) more = Changed(image, row, c);
  if (eraseLength + (more ? 3 : 0) >= count) return 0;
  const std::string erase = toEdge ? "\x1b[K" : "\x1b[" + std::to_string(count) + 'X';
  MoveTo(row, column, out);
  SetAttribute(blank.attr, out);
  out += erase;
  const int through = toEdge ? gridColumns : last;
  for (int c = column; c <= through; ++c) front_.cells[row - 1][c - 1] = Shown{blank, true};
  return through - column + 1;
}

void Renderer::ClearTo(std::uint8_t attr, bool first, int gridColumns, std::string& out) {
  SetAttribute(attr, out);
  // The first frame clears as before, with the terminal's own clear (which
  // some terminals keep in their history), and leaves the cursor where it
  // was, so that the first cell drawn places it; later ones erase from the
  // top, so that a new screen leaves no old one in the history.
  out += first ? "\x1b[2J" : "\x1b[H\x1b[J";
  front_.cursorRow = front_.cursorColumn = first ? 0 : 1;
  front_.leftCursorRow = true;
  for (int row = 1; row <= placement_.rows; ++row) {
    std::fill_n(front_.cells[row - 1].begin(), gridColumns, Shown{Cell{' ', attr}, true});
  }
}

bool Renderer::PenIs(std::uint8_t attr) const {
  const Pen& pen = front_.pen;
  return pen.known && pen.foreground == (attr & 0x0F) && pen.background == ((attr >> 4) & 0x07) &&
         pen.blink == ((attr & 0x80) != 0);
}

void Renderer::PutGlyph(char32_t ch, std::string& out) const {
  if (ch < 0x20) {
    const auto code = static_cast<std::uint8_t>(ch);
    if (traits_.utf8) {
      out += Cp437ToUtf8(code);
    } else {
      out += Cp437ToAscii(code);
    }
    return;
  }
  // No control code reaches the terminal.
  if (ch == 0x7F || (ch >= 0x80 && ch < 0xA0)) ch = U'?';
  if (traits_.utf8) {
    AppendUtf8(ch, out);
    return;
  }
  if (ch < 0x80) {
    out += static_cast<char>(ch);
  } else if (const std::optional<std::uint8_t> byte = Cp437Byte(ch)) {
    out += Cp437ToAscii(*byte);
  } else {
    // A character of no glyph of the code page: the first of its ASCII spelling.
    if (!speller_) speller_ = std::make_unique<AsciiSpeller>();
    const std::string_view spelt = speller_->Spell(ch);
    out += !spelt.empty() && spelt[0] >= 0x20 && spelt[0] < 0x7F ? spelt[0] : '?';
  }
}

void Renderer::UpdateCursor(const ScreenImage& image, int gridColumns, std::string& out) {
  const int row = image.cursor != CursorShape::Hidden ? TerminalRow(image.cursorRow) : 0;
  const bool visible = row != 0 && image.cursorColumn >= 1 && image.cursorColumn <= gridColumns;
  if (!visible) {
    if (front_.cursorVisible != Visibility::Hidden) out += kHideCursor;
    front_.cursorVisible = Visibility::Hidden;
    return;
  }
  MoveTo(row, image.cursorColumn, out);
  if (front_.cursorShape != image.cursor) {
    const bool underline = image.cursor == CursorShape::Underline;
    if (traits_.linuxConsole) {
      out += underline ? "\x1b[?2c" : "\x1b[?4c";  // the console's underline and lower half
    } else if (!cursorReset_.empty()) {
      out += underline ? "\x1b[4 q" : "\x1b[2 q";
      front_.shapeChanged = true;
    } else if (!underline) {
      out += "\x1b[2 q";
      front_.shapeChanged = true;
    } else if (front_.cursorShape == CursorShape::Block) {
      out += "\x1b[0 q";  // back to the terminal's own, as far as it can be told
    }
    front_.cursorShape = image.cursor;
  }
  if (front_.cursorVisible != Visibility::Shown) out += kShowCursor;
  front_.cursorVisible = Visibility::Shown;
}

[[gnu::cold]] void Renderer::DrawNotice(int imageColumns, bool cleared, std::string& out) {
  const std::string text = Notice(imageColumns, columns_);
  MoveTo(rows_, 1, out);
  // A row that showed part of the grid is erased in the terminal's own colours first.
  out += cleared ? "\x1b[0;7m" : "\x1b[0m\x1b[2K\x1b[7m";
  out += text;
  front_.pen = Pen{};
  Advance(static_cast<int>(text.size()));
  // The grid's cells are no longer there: a row that comes back is drawn whole.
  if (rows_ <= kScreenRows) front_.cells[rows_ - 1].fill(Shown{});
  noticeShown_ = true;
}

void Renderer::Advance(int printed) {
  front_.cursorColumn += printed;
  // With autowrap off the cursor sticks at the right edge; where exactly is
  // not worth trusting, so the next cell is positioned afresh.
  if (front_.cursorColumn > columns_) front_.cursorRow = front_.cursorColumn = 0;
}

void Renderer::MoveTo(int row, int column, std::string& out) {
  if (row == front_.cursorRow && column == front_.cursorColumn) return;
  if (row != front_.cursorRow || front_.cursorColumn == 0) front_.leftCursorRow = true;
  std::string move = CursorPosition(row, column);
  auto consider = [&move](std::string candidate) {
    if (candidate.size() < move.size()) move = std::move(candidate);
  };
  if (row == front_.cursorRow + 1 && front_.cursorRow != 0 && front_.cursorColumn != 0) {
    // Output processing is off: a line feed only moves down.
    if (column == front_.cursorColumn) consider("\n");
    if (column == 1) consider("\r\n");
  }
  if (row == front_.cursorRow && front_.cursorColumn != 0) {
    if (column == 1) consider("\r");
    if (column == front_.cursorColumn - 1) consider("\b");
    if (column > front_.cursorColumn) {
      const int distance = column - front_.cursorColumn;
      consider(distance == 1 ? "\x1b[C" : "\x1b[" + std::to_string(distance) + 'C');
    }
    consider("\x1b[" + std::to_string(column) + 'G');
    if (column > front_.cursorColumn && column - front_.cursorColumn < static_cast<int>(move.size())) {
      // Writing the cells in between again, as they are shown: cheaper than
      // a move over a short gap in the pen's own colours.
      std::string same;
      bool unchanged = true;
      for (int c = front_.cursorColumn; c < column && unchanged; ++c) {
        const Shown& shown = front_.cells[row - 1][c - 1];
        unchanged = shown.valid && PenIs(shown.cell.attr);
        PutGlyph(shown.cell.ch, same);
      }
      if (unchanged) consider(std::move(same));
    }
  }
  out += move;
  front_.cursorRow = row;
  front_.cursorColumn = column;
}

std::string Renderer::ForegroundCode(int colour) const {
  if (colour < 0) return {};
  if (traits_.trueColour) return RgbCode(38, colour);
  if (traits_.palette256) return IndexedCode(38, colour);
  const int ansi = kAnsiColour[colour & 7];
  if (colour >= 8 && !traits_.linuxConsole) return std::to_string(90 + ansi);
  return std::to_string(30 + ansi);
}

std::string Renderer::BackgroundCode(int colour) const {
  if (colour < 0) return {};
  if (traits_.trueColour) return RgbCode(48, colour);
  if (traits_.palette256) return IndexedCode(48, colour);
  return std::to_string(40 + kAnsiColour[colour]);
}

void Renderer::SetAttribute(std::uint8_t attr, std::string& out) {
  if (PenIs(attr)) return;
  const int foreground = attr & 0x0F;
  const int background = (attr >> 4) & 0x07;
  const bool blink = (attr & 0x80) != 0;
  const bool mono = traits_.noColour;
  // The Linux console shows bold as bright, and has no other bright foreground.
  const bool bold = !mono && traits_.linuxConsole && !traits_.trueColour && !traits_.palette256 && foreground >= 8;
  // Without colours, a cell on anything but the black or blue page stands
  // out in reverse video, and one on red (a miss) is underlined as well.
  const bool reverse = mono && background > 1;
  const bool underline = mono && background == 4;

  std::string parameters;
  auto add = [&parameters](std::string_view parameter) {
    if (!parameters.empty()) parameters += ';';
    parameters += parameter;
  };
  if (!front_.pen.known) {
    add("0");
    front_.pen = Pen{.known = true};
  }
  if (front_.pen.bold != bold) add(bold ? "1" : "22");
  if (front_.pen.blink != blink) add(blink ? "5" : "25");
  if (front_.pen.reverse != reverse) add(reverse ? "7" : "27");
  if (front_.pen.underline != underline) add(underline ? "4" : "24");
  if (!mono) {
    const std::string foregroundCode = ForegroundCode(foreground);
    if (ForegroundCode(front_.pen.foreground) != foregroundCode) add(foregroundCode);
    const std::string backgroundCode = BackgroundCode(background);
    if (BackgroundCode(front_.pen.background) != backgroundCode) add(backgroundCode);
  }
  front_.pen = Pen{.known = true,
                   .foreground = foreground,
                   .background = background,
                   .blink = blink,
                   .bold = bold,
                   .reverse = reverse,
                   .underline = underline};
  if (!parameters.empty()) out += "\x1b[" + parameters + 'm';
}

}  // namespace vellican

// Turns screen images into the bytes that bring a terminal up to date. The
// renderer keeps what the terminal shows and writes only the cells that
// changed, with the shortest cursor moves and attribute changes it knows.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "console/platform.h"
#include "console/unicode.h"

namespace vellican {

struct TerminalTraits {
  bool utf8 = true;         // characters as UTF-8; plain ASCII stand-ins otherwise
  bool trueColour = false;  // the exact PC palette as 24-bit colours
  // The PC palette as the nearest of the 256-colour palette's fixed colours
  // (its cube and grey ramp), which a theme of the terminal leaves alone;
  // otherwise the sixteen colours, which are the terminal's own.
  bool palette256 = false;
  bool linuxConsole = false;  // bright foregrounds as bold, as the Linux console wants
  // Erasing fills cells with the current background colour (terminfo's
  // bce), so runs of blanks can be erased instead of written.
  bool backgroundErase = false;
  // No colour at all (NO_COLOR): what the colours mean is shown by reverse
  // video and underlining instead.
  bool noColour = false;
};

class Renderer {
 public:
  explicit Renderer(TerminalTraits traits);

  // The terminal's size; a change forces a full redraw at the next Render.
  void Resize(int rows, int columns);
  // Forget what the terminal shows and how it is set up (after it was
  // given away and taken back): the next Render sets it up and redraws.
  void Invalidate();

  // Appends to `out` what brings the terminal from what it shows to `image`,
  // the first time since the terminal was taken with what sets it up for
  // drawing (autowrap off, cursor hidden). Appends nothing when nothing
  // changed. The cursor is hidden while cells are drawn, unless they are
  // all on its row and it stays there (an echo). A terminal one row short of the
  // grid shows it with one blank row left out; one smaller still, or with
  // too few columns, or with no row to spare, gets what fits and a notice to
  // enlarge it.
  void Render(const ScreenImage& image, std::string& out);

  // What gives the cursor back the shape it had before the start (the
  // terminal's answer to the question, or terminfo's Se); empty while none
  // is known, and then the cursor keeps the terminal's own shape except for
  // the block of insert mode.
  void SetCursorReset(std::string reset);

  // What gives the terminal back: attributes reset, autowrap on, cursor shown
  // in its own shape. belowGrid takes the notice away and puts the cursor on
  // the line under the grid as last drawn.
  std::string End(bool belowGrid) const;

 private:
  // A cell as the terminal shows it; not valid until written since the last clear.
  struct Shown {
    Cell cell;
    bool valid = false;
  };
  // The terminal's graphic rendition as far as it is known.
  struct Pen {
    bool known = false;   // false: anything may be set, so the next change starts with a reset
    int foreground = -1;  // PC colour 0 to 15; -1 the terminal's own
    int background = -1;  // PC colour 0 to 7; -1 the terminal's own
    bool blink = false;
    bool bold = false;
    bool reverse = false;
    bool underline = false;
  };
  enum class Visibility : std::uint8_t { Unknown, Hidden, Shown };
  // What is known of the terminal: what it shows, its pen, its cursor. One
  // value, so that trying two ways of drawing a frame copies all of it.
  struct Front {
    std::array<std::array<Shown, kMaxColumns>, kScreenRows> cells{};  // by terminal row
    Pen pen;
    int cursorRow = 0;  // where the terminal's cursor is; 0 when not known
    int cursorColumn = 0;
    Visibility cursorVisible = Visibility::Unknown;
    // The shape last set; Hidden: not known. While no reset is known,
    // Underline stands for the terminal's own shape.
    CursorShape cursorShape = CursorShape::Hidden;
    bool shapeChanged = false;   // a shape was set since the terminal was taken
    bool leftCursorRow = false;  // this frame has moved the cursor off its row

    // Exchanged part by part: std::swap would hold a whole one, 16 KiB,
    // in a temporary on the stack. A member added above goes here too.
    friend void swap(Front& a, Front& b) noexcept {
      a.cells.swap(b.cells);
      std::swap(a.pen, b.pen);
      std::swap(a.cursorRow, b.cursorRow);
      std::swap(a.cursorColumn, b.cursorColumn);
      std::swap(a.cursorVisible, b.cursorVisible);
      std::swap(a.cursorShape, b.cursorShape);
      std::swap(a.shapeChanged, b.shapeChanged);
      std::swap(a.leftCursorRow, b.leftCursorRow);
    }
  };
  // How the grid sits on the terminal: its first `rows` rows, less the
  // row `leftOut` (0: none) whose place the rows below it take, and the
  // notice on the terminal's last row.
  struct Placement {
    int rows = kScreenRows;
    int leftOut = 0;
    bool notice = false;
    friend bool operator==(const Placement&, const Placement&) = default;
  };

  Placement PlaceGrid(const ScreenImage& image, int imageColumns) const;
  // The grid row shown on a terminal row, and the terminal row that shows a
  // grid row (0: none).
  int GridRow(int terminalRow) const;
  int TerminalRow(int gridRow) const;

  // The changed cells of the grid, terminal row by terminal row; how many
  // there were. `marked`: only the columns the image marks as changed are
  // compared, as the terminal shows the image before it everywhere else.
  // Rows and columns from here on are the terminal's.
  int DrawCells(const ScreenImage& image, int gridColumns, bool marked, std::string& out);
  // Erases the run of blanks that starts at a changed cell, when that is
  // shorter than writing it; the cells it took care of, or 0. No cell
  // after `lastCompared` in the row has changed.
  int EraseBlanks(const ScreenImage& image, int row, int column, int gridColumns, int lastCompared, std::string& out);
  // The whole terminal cleared to blanks of `attr` (only when it is exactly
  // the grid); `first`: the first frame since the terminal was taken.
  void ClearTo(std::uint8_t attr, bool first, int gridColumns, std::string& out);
  // The attribute of the most blanks shown; -1 when there is no blank.
  int CommonestBlank(const ScreenImage& image, int gridColumns) const;
  const Cell& CellAt(const ScreenImage& image, int row, int column) const;
  bool Changed(const ScreenImage& image, int row, int column) const;
  // The pen draws exactly this attribute.
  bool PenIs(std::uint8_t attr) const;
  void PutGlyph(char32_t ch, std::string& out) const;
  void MoveTo(int row, int column, std::string& out);
  void SetAttribute(std::uint8_t attr, std::string& out);
  // `cleared`: the terminal's row is blank already.
  void DrawNotice(int imageColumns, bool cleared, std::string& out);
  void UpdateCursor(const ScreenImage& image, int gridColumns, std::string& out);
  void Advance(int printed);
  std::string ForegroundCode(int colour) const;
  std::string BackgroundCode(int colour) const;

  int rows_ = 25;
  int columns_ = 80;
  TerminalTraits traits_;
  std::string cursorReset_;
  Front front_;
  Front spare_;  // a second way of drawing a frame is tried on
  bool fullRedraw_ = true;
  int imageColumns_ = 0;            // the width of the grid last drawn
  Placement placement_;             // the grid as last drawn
  std::uint64_t lastSequence_ = 0;  // the number of the image last drawn
  bool noticeShown_ = false;
  bool setUp_ = false;  // the terminal is set up for drawing
  // The ASCII spellings of characters a terminal that is not UTF-8 cannot show.
  mutable std::unique_ptr<AsciiSpeller> speller_;
};

}  // namespace vellican

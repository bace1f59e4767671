// The text screen model. Every printed character goes through WriteChar or,
// for text that fits in the rest of its row and holds no control code, one
// bulk copy; both give the same grid.
#include "console/text_screen.h"

#include <algorithm>
#include <cstring>

#include "console/cp437.h"
#include "console/error.h"
#include "console/key_codes.h"
#include "console/number_format.h"

namespace vellican {

namespace {

// Keeps a grid of cells, a cursor and a colour attribute in memory, and records for each row which
// columns changed. Text arrives as code page 437 bytes or as characters; bytes are turned into
// characters first and then take the same path. Apart from the bell, writing reaches the platform
// only when Present hands over the image and empties the change record, so each write to the cells
// needs a matching mark. The cursor column may stand one past the right edge, and the next
// printable character then breaks the line before it is stored.
constexpr int kTextAreaBottom = 24;
constexpr int kStatusRow = 25;

bool InByteRange(int v) { return v >= 0 && v <= 255; }

}  // namespace

TextScreen::TextScreen(Platform& platform) : platform_(platform) {
  for (auto& row : image_.cells) row.fill(Cell{' ', attribute_});
}

void TextScreen::SelectTextMode(int colourSwitch, int page) {
  // The display was found in a text mode, so selecting one changes nothing
  // visible; one display page is all a terminal offers.
  if (!InByteRange(colourSwitch) || page != 0) RaiseError(err::kIllegalFunctionCall);
}

// Asking for the width already in force leaves text, colours and modeChanged_ as they are.
void TextScreen::SetWidth(int columns) {
  if (columns != 40 && columns != 80) RaiseError(err::kIllegalFunctionCall);
  if (columns != image_.columns) ChangeMode(columns);
}

void TextScreen::ChangeMode(int columns) {
  modeChanged_ = true;
  image_.columns = columns;
  // Reset before the fill, so that the blanks take 7 on 0 and not the program's last colours.
  attribute_ = 0x07;
  for (auto& row : image_.cells) row.fill(Cell{' ', attribute_});
  MarkRows(1, kScreenRows);
  image_.cursorRow = 1;
  cursorColumn_ = 1;
}

void TextScreen::SetColours(int foreground, int background) {
  if (foreground < 0 || foreground > 31 || background < 0 || background > 15) {
    RaiseError(err::kIllegalFunctionCall);
  }
  // Bit 7 comes from a foreground of 16 or more alone; backgrounds 8 to 15 fold onto 0 to 7.
  // Foreground 31 on background 9 gives 0x80 + 16 + 15 = 0x9F.
  attribute_ = static_cast<std::uint8_t>((foreground >= 16 ? 0x80 : 0) + 16 * (background % 8) + foreground % 16);
}

void TextScreen::MoveCursor(int row, int column) {
  if (row < 1 || row > kStatusRow || column < 1 || column > image_.columns) RaiseError(err::kIllegalFunctionCall);
  image_.cursorRow = row;
  cursorColumn_ = column;
}

// Out-of-range values are pulled to the nearest edge. Column columns + 1 is let through, so a
// saved wrap-pending position can be put back.
void TextScreen::PlaceCursor(int row, int column) {
  image_.cursorRow = std::clamp(row, 1, kScreenRows);
  cursorColumn_ = std::clamp(column, 1, image_.columns + 1);
}

// Blanks the columns of the current width in the current colours, not in the default ones.
void TextScreen::FillRow(int row) {
  std::fill_n(image_.cells[row - 1].begin(), image_.columns, Cell{' ', attribute_});
  Mark(row, 1, image_.columns);
}

void TextScreen::MarkRows(int firstRow, int lastRow) {
  for (int row = firstRow; row <= lastRow; ++row) Mark(row, 1, kMaxColumns);
}

void TextScreen::ClearScreen() {
  for (int r = 1; r <= kStatusRow; ++r) FillRow(r);
  image_.cursorRow = 1;
  cursorColumn_ = 1;
}

void TextScreen::ScrollTextArea() {
  // 24 rows of at most 80 cells: one move of under 16 KiB.
  std::memmove(&image_.cells[0], &image_.cells[1], sizeof(image_.cells[0]) * (kTextAreaBottom - 1));
  // Every row that received another's cells counts as changed; FillRow marks the last one itself.
  MarkRows(1, kTextAreaBottom - 1);
  FillRow(kTextAreaBottom);
  ++scrollCount_;
}

void TextScreen::LineBreak() {
  cursorColumn_ = 1;
  // A break on row 25 acts as one on row 24: the text area scrolls, row 25 keeps its text, and the
  // cursor ends on row 24.
  if (image_.cursorRow == kStatusRow) image_.cursorRow = kTextAreaBottom;
  if (image_.cursorRow == kTextAreaBottom) {
    ScrollTextArea();
  } else {
    ++image_.cursorRow;
  }
}

// The wrap waits for the next character: at 80 columns, one stored in column 80 leaves the cursor
// at 81. A line break that follows moves down one row, not two, and a full row 24 does not scroll
// early.
void TextScreen::PutPrintable(char32_t ch) {
  if (cursorColumn_ > image_.columns) LineBreak();  // the deferred wrap
  image_.at(image_.cursorRow, cursorColumn_) = Cell{ch, attribute_};
  Mark(image_.cursorRow, cursorColumn_, cursorColumn_);
  ++cursorColumn_;
}

void TextScreen::WriteChar(char32_t ch) {
  const int columns = image_.columns;
  int& row = image_.cursorRow;
  switch (ch) {
    case ascii::kBell: platform_.Bell(); return;
    // At least one space is written, then more until the cursor stands on column 1, 9, 17 and so
    // on: from column 8 one space, from column 9 eight.
    case ascii::kTab: do { PutPrintable(' ');
      } while ((cursorColumn_ - 1) % 8 != 0);
      return;
    case ascii::kLineFeed:
    case ascii::kReturn: LineBreak(); return;
    case ascii::kCursorHome:
      row = 1;
      cursorColumn_ = 1;
      return;
    case ascii::kClearText:
      // Row 25 is left alone here, whereas ClearScreen blanks it too.
      for (int r = 1; r <= kTextAreaBottom; ++r) FillRow(r);
      row = 1;
      cursorColumn_ = 1;
      return;
    case ascii::kCursorRight:
      if (cursorColumn_ < columns) {
        ++cursorColumn_;
      } else if (row <= 23) {
        ++row;
        cursorColumn_ = 1;
      }
      return;
    case ascii::kCursorLeft:
      if (cursorColumn_ > columns) cursorColumn_ = columns;  // a wrap-pending cursor stands on the last column
      if (cursorColumn_ > 1) {
        --cursorColumn_;
      } else if (row >= 2 && row <= kTextAreaBottom) {
        --row;
        cursorColumn_ = columns;
      }
      return;
    case ascii::kCursorUp:
      // Row 25 is outside the text area, so the cursor cannot climb out of it this way.
      if (row >= 2 && row <= kTextAreaBottom) --row;
      return;
    case ascii::kCursorDown:
      if (row <= 23) ++row;
      return;
    // DEL stands for its glyph, as in code page 437.
    case ascii::kDelete: PutPrintable(kCp437Glyphs[ascii::kDelete]); return;
    default: PutPrintable(ch);
  }
}

// The view points into chars_, so the next call overwrites what it shows. Use it up before
// converting another text.
std::u32string_view TextScreen::Characters(std::string_view text) {
  chars_.resize(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) chars_[i] = Cp437Char(static_cast<std::uint8_t>(text[i]));
  return chars_;
}

void TextScreen::WriteText(std::string_view text) { WriteText(Characters(text)); }

void TextScreen::WriteText(std::u32string_view text) {
  for (char32_t ch : text) WriteChar(ch);
}

void TextScreen::WriteGlyphs(std::string_view text) { WriteGlyphs(Characters(text)); }

void TextScreen::WriteGlyphs(std::u32string_view text) {
  // PutPrintable for each character, a row's worth at a time.
  while (!text.empty()) {
    if (cursorColumn_ > image_.columns) LineBreak();  // the deferred wrap
    // At least 1 after the wrap above, so the loop always advances. Ten characters from column 75
    // of 80 go as 6, then 4 on the next row.
    const auto n = std::min(text.size(), static_cast<std::size_t>(image_.columns - cursorColumn_ + 1));
    Cell* out = &image_.at(image_.cursorRow, cursorColumn_);
    for (std::size_t i = 0; i < n; ++i) {
      const char32_t ch = text[i];
      out[i] = Cell{ch == ascii::kDelete ? kCp437Glyphs[ascii::kDelete] : ch, attribute_};
    }
    Mark(image_.cursorRow, cursorColumn_, cursorColumn_ + static_cast<int>(n) - 1);
    cursorColumn_ += static_cast<int>(n);
    text.remove_prefix(n);
  }
}

void TextScreen::PrintItem(std::u32string_view item) {
  const int free = image_.columns - cursorColumn_ + 1;
  const int length = static_cast<int>(item.size());
  // An item that does not fit starts a new row: at column 78 of 80 there are 3 cells free, so 4
  // characters move down. At column 1 a break would gain no room, so a longer item is written from
  // there and wraps.
  if (length > free && cursorColumn_ != 1) LineBreak();

  const bool plain = std::none_of(item.begin(), item.end(), [](char32_t c) { return c < 32 || c == ascii::kDelete; });
  // An empty item writes nothing; at the wrap-pending position there is no cell to start from.
  if (length == 0) return;
  // The room is worked out again because the break above may have moved the cursor. Control codes
  // and items longer than a row take the slow path through WriteText.
  if (plain && length <= image_.columns - cursorColumn_ + 1) {
    Cell* out = &image_.at(image_.cursorRow, cursorColumn_);
    for (char32_t ch : item) *out++ = Cell{ch, attribute_};
    Mark(image_.cursorRow, cursorColumn_, cursorColumn_ + length - 1);
    cursorColumn_ += length;
    return;
  }
  WriteText(item);
}

void TextScreen::PrintText(std::string_view text, bool lineBreak) { PrintText(Characters(text), lineBreak); }

void TextScreen::PrintText(std::u32string_view text, bool lineBreak) {
  PrintItem(text);
  if (lineBreak) LineBreak();
}

// The trailing space is part of the item and counts in the fitting test: a number of 4 characters
// needs 5 free cells to stay on the row.
void TextScreen::PrintInteger(std::int16_t value) { PrintItem(Characters(FormatNumber(std::int64_t{value}) + " ")); }
void TextScreen::PrintSingle(float value) { PrintItem(Characters(FormatNumber(value) + " ")); }
void TextScreen::PrintLong(std::int64_t value) { PrintItem(Characters(FormatNumber(value) + " ")); }

void TextScreen::Present() {
  // A wrap-pending cursor is shown on the last column; cursorColumn_ itself keeps the pending
  // state.
  image_.cursorColumn = std::min(cursorColumn_, image_.columns);
  ++image_.sequence;
  platform_.Present(image_);
  // Emptied only after the platform has had the image, or the changes would be lost to it.
  image_.changed.fill(ChangedColumns::None());
}

void TextScreen::RestoreDisplay() {
  // Set ahead of Present, so that the final image carries the hidden cursor.
  image_.cursor = CursorShape::Hidden;
  // Without a mode change the last screen stays up: make sure it is all shown.
  if (!modeChanged_) Present();
  platform_.ReleaseDisplay();
}

std::string RepeatChar(int count, std::string_view text) {
  // A count of zero is allowed and gives an empty string, but the text must still have a first
  // byte.
  if (count < 0 || text.empty()) RaiseError(err::kIllegalFunctionCall);
  return std::string(static_cast<std::size_t>(count), text.front());
}

}  // namespace vellican

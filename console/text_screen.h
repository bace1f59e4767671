// The text screen: a 25-row grid of 40 or 80 columns with a cursor, the
// colour attribute, and the print items with their fitting test, deferred
// wrap at the right edge, line breaks and the scrolling text area of rows
// 1 to 24. Row 25 never scrolls.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "console/platform.h"

namespace vellican {

class TextScreen {
 public:
  // Takes over the display as found: 80 columns, colours 7 on 0, cursor at row 1, column 1.
  explicit TextScreen(Platform& platform);

  // The 40-column program's display set-up. Either call clears the screen
  // and resets the colours when it changes the mode.
  void SelectTextMode(int colourSwitch, int page);
  void SetWidth(int columns);

  void SetColours(int foreground, int background);
  void MoveCursor(int row, int column);
  void ClearScreen();

  // Print items. Text is code page 437 bytes, or characters.
  void PrintText(std::string_view text, bool lineBreak);
  void PrintText(std::u32string_view text, bool lineBreak);
  void PrintInteger(std::int16_t value);
  void PrintSingle(float value);
  void PrintLong(std::int64_t value);

  // Characters one after another, without the fitting test.
  void WriteText(std::string_view text);
  void WriteText(std::u32string_view text);
  // The same, but every byte shown as its glyph, control codes included
  // (the echo of a line entry).
  void WriteGlyphs(std::string_view text);
  void WriteGlyphs(std::u32string_view text);
  void LineBreak();

  // Gives the display back at the end of the program.
  void RestoreDisplay();

  // Brings the display up to date; called when the program waits.
  void Present();

  int columns() const { return image_.columns; }
  // False once the program has changed the display mode: the end then
  // gives back the screen found at start instead of leaving this one up.
  bool keepsDisplay() const { return !modeChanged_; }
  int cursorRow() const { return image_.cursorRow; }
  // 1 to columns + 1; columns + 1 is the wrap-pending position.
  int cursorColumn() const { return cursorColumn_; }
  std::uint8_t attribute() const { return attribute_; }
  const ScreenImage& image() const { return image_; }
  Cell cell(int row, int column) const { return image_.at(row, column); }
  // How often the text area has scrolled; the line entry follows its text with it.
  unsigned long scrollCount() const { return scrollCount_; }

  // For the line entry: the cursor shape shown while it waits, and a cursor
  // placement inside the grid without the argument checks of MoveCursor.
  void SetCursorShape(CursorShape shape) { image_.cursor = shape; }
  void PlaceCursor(int row, int column);
  void Bell() { platform_.Bell(); }

 private:
  void WriteChar(char32_t ch);
  void PutPrintable(char32_t ch);
  void PrintItem(std::u32string_view item);
  // Code page 437 bytes as their characters, in a buffer kept for it.
  std::u32string_view Characters(std::string_view text);
  // Records that cells of a row changed, for the next Present.
  void Mark(int row, int first, int last) { image_.changed[row - 1].Add(first, last); }
  void MarkRows(int firstRow, int lastRow);
  void ScrollTextArea();
  void FillRow(int row);
  void ChangeMode(int columns);

  Platform& platform_;
  ScreenImage image_;
  int cursorColumn_ = 1;
  std::uint8_t attribute_ = 0x07;
  bool modeChanged_ = false;
  unsigned long scrollCount_ = 0;
  std::u32string chars_;
};

// count copies of the first byte of text; error 5 for a negative count or an empty text.
std::string RepeatChar(int count, std::string_view text);

}  // namespace vellican

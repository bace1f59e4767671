// The line entry: an edit buffer of up to 255 characters echoed at the
// cursor, with overwrite and insert mode and the editing keys. The entry's
// text runs on from its start cell across rows; when the echo scrolls the
// text area, the start moves up with it (an entry begun on row 25 keeps its
// first row there and continues on row 24, which scrolls like any other).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "console/platform.h"

namespace vellican {

class KeyInput;
class TextScreen;
class ErrorTrap;

class LineEntry {
 public:
  // The most characters an entry holds.
  static constexpr std::size_t kLimit = 255;

  // Begins at the cursor, or at the start of the next row when the cursor
  // is wrap-pending. Takes its keys from `keys`, which the caller has given
  // to a line entry; a Ctrl+C among them is the break of `trap`.
  LineEntry(KeyInput& keys, TextScreen& screen, ErrorTrap& trap);
  LineEntry(const LineEntry&) = delete;
  LineEntry& operator=(const LineEntry&) = delete;

  // Edits until RETURN and gives the text typed.
  std::string Run(bool lineBreakAfter);

 private:
  // False when the entry ends.
  bool Act(Key key);
  // Characters typed while more keys already wait go in together.
  void TypeGathered(Key first);
  void Type(std::string_view chars);
  void Backspace();
  void Erase(std::size_t from, std::size_t to);
  void MoveLeft();
  void MoveRight();
  void WordLeft();
  void WordRight();
  // Rewrites the entry from `from` up to `to`, and blanks where it became shorter.
  void Redraw(std::size_t from, std::size_t oldSize, std::size_t to);
  // The screen scrolled under the entry: the rows of the text area moved up.
  void Follow();
  // The cursor to the cell of entry index i, scrolling the text area when
  // that cell lies below row 24.
  void PlaceAt(std::size_t i);
  void ShowCursor();
  // Ctrl+C: the program ends with the break's report.
  void BreakOff();

  KeyInput& keys_;
  TextScreen& screen_;
  ErrorTrap& trap_;
  std::string text_;
  std::size_t index_ = 0;
  bool insert_ = false;
  int startRow_;
  int startColumn_;
  // Begun on row 25, which never scrolls: the rest of the entry lies in the
  // text area from nextRow_ on (25 until the first wrap has scrolled it).
  bool onStatusRow_ = false;
  int nextRow_ = 25;
  unsigned long scrolls_;
};

}  // namespace vellican

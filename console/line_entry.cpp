// The line entry's editing: keys taken one by one (typed characters in
// groups), each edit redrawn where it changed the entry.
#include "console/line_entry.h"

#include <algorithm>
#include <optional>

#include "console/cp437.h"
#include "console/error_trap.h"
#include "console/key_codes.h"
#include "console/key_input.h"
#include "console/text_screen.h"

namespace vellican {

namespace {

constexpr std::size_t kGatherLimit = 16;

// The byte a typed character is kept as in the entry, which is code page
// 437: none for a character that has no byte there. The control codes that
// do not edit are typed as themselves.
std::optional<char> EntryByte(char32_t c) {
  if (c < 0x20 || c == ascii::kDelete) return static_cast<char>(c);
  if (const std::optional<std::uint8_t> byte = Cp437Byte(c)) return static_cast<char>(*byte);
  return std::nullopt;
}

bool IsWordChar(std::uint8_t c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool IsFunctionKey(std::uint8_t code) {
  return (code >= scan::kF1 && code <= scan::kF10) || code == scan::kF11 || code == scan::kF12;
}

// Control characters that edit; every other character is typed.
bool IsEditingChar(char32_t c) {
  using ascii::Ctrl;
  switch (c) {
    case Ctrl('B'):
    case Ctrl('C'):
    case Ctrl('E'):
    case Ctrl('F'):
    case Ctrl('G'):
    case Ctrl('H'):
    case Ctrl('I'):
    case Ctrl('J'):
    case Ctrl('K'):
    case Ctrl('L'):
    case Ctrl('M'):
    case Ctrl('N'):
    case Ctrl('R'):
    case Ctrl('T'):
    case Ctrl('U'):
    case Ctrl('['):
    case Ctrl('\\'):
    case Ctrl(']'): return true;
    default: return false;
  }
}

}  // namespace

LineEntry::LineEntry(KeyInput& keys, TextScreen& screen, ErrorTrap& trap) : keys_(keys), screen_(screen), trap_(trap) {
  if (screen_.cursorColumn() > screen_.columns()) screen_.LineBreak();
  startRow_ = screen_.cursorRow();
  onStatusRow_ = startRow_ == 25;
  startColumn_ = screen_.cursorColumn();
  scrolls_ = screen_.scrollCount();
}

std::string LineEntry::Run(bool lineBreakAfter) {
  for (;;) {
    ShowCursor();
    const Key key = keys_.WaitForKey();
    if (key == Key::PasteStart()) {
      // Typed as one group: no key of it edits, and RETURN is never among them.
      if (const std::string text = keys_.TakePaste(); !text.empty()) Type(text);
      continue;
    }
    if (!key.extended() && !IsEditingChar(key.ch)) {
      if (EntryByte(key.ch)) TypeGathered(key);
      continue;
    }
    if (!Act(key)) break;
  }
  // Back where the cursor stood when RETURN was pressed, then the line break.
  PlaceAt(index_);
  screen_.SetCursorShape(CursorShape::Hidden);
  if (lineBreakAfter) screen_.LineBreak();
  return text_;
}

bool LineEntry::Act(Key key) {
  if (key.extended()) {
    switch (key.scan) {
      case scan::kHome:
        insert_ = false;
        index_ = 0;
        return true;
      case scan::kEnd:
        insert_ = false;
        index_ = text_.size();
        return true;
      case scan::kLeft:
        insert_ = false;
        MoveLeft();
        return true;
      case scan::kRight:
        insert_ = false;
        MoveRight();
        return true;
      case scan::kCtrlLeft:
        insert_ = false;
        WordLeft();
        return true;
      case scan::kCtrlRight:
        insert_ = false;
        WordRight();
        return true;
      case scan::kCtrlEnd:
        insert_ = false;
        Erase(index_, text_.size());
        return true;
      case scan::kDel:
        if (index_ < text_.size()) Erase(index_, index_ + 1);
        return true;
      case scan::kIns: insert_ = !insert_; return true;
      default:
        if (!IsFunctionKey(key.scan)) keys_.Beep();
        return true;
    }
  }
  // Each editing key has a Ctrl twin: RETURN is Ctrl+M, Backspace Ctrl+H,
  // Tab Ctrl+I, Esc Ctrl+[; the others are named by their letter.
  using ascii::Ctrl;
  switch (key.ch) {
    case ascii::kReturn: insert_ = false; return false;
    case ascii::kBackspace: Backspace(); return true;
    case ascii::kTab: Type(std::string(8 - index_ % 8, ' ')); return true;
    case Ctrl(']'):
      insert_ = false;
      MoveLeft();
      return true;
    case Ctrl('\\'):
      insert_ = false;
      MoveRight();
      return true;
    case Ctrl('K'):
      insert_ = false;
      index_ = 0;
      return true;
    case Ctrl('N'):
      insert_ = false;
      index_ = text_.size();
      return true;
    case Ctrl('B'):
      insert_ = false;
      WordLeft();
      return true;
    case Ctrl('F'):
      insert_ = false;
      WordRight();
      return true;
    case Ctrl('E'):
      insert_ = false;
      Erase(index_, text_.size());
      return true;
    case ascii::kEsc:
    case Ctrl('U'):
      insert_ = false;
      Erase(0, text_.size());
      index_ = 0;
      return true;
    case Ctrl('R'): insert_ = !insert_; return true;
    case Ctrl('T'): return true;  // no key-label line: it would take row 25 from the screens after
    case Ctrl('C'):
      insert_ = false;
      BreakOff();
      return true;
    case Ctrl('J'): insert_ = false; return true;
    default: keys_.Beep(); return true;  // Ctrl+G, Ctrl+L
  }
}

void LineEntry::TypeGathered(Key first) {
  std::string group(1, *EntryByte(first.ch));
  while (group.size() < kGatherLimit) {
    const std::optional<Key> next = keys_.PeekKey();
    if (!next || next->extended() || IsEditingChar(next->ch) || !EntryByte(next->ch)) break;
    keys_.WaitForKey();  // the key just looked at
    group.push_back(*EntryByte(next->ch));
  }
  Type(group);
}

void LineEntry::Type(std::string_view chars) {
  const std::size_t grown = insert_ ? text_.size() + chars.size() : std::max(text_.size(), index_ + chars.size());
  if (grown > kLimit) {
    keys_.Beep();
    return;
  }
  const std::size_t oldSize = text_.size();
  if (insert_) {
    text_.insert(index_, chars);
  } else {
    text_.replace(index_, std::min(chars.size(), text_.size() - index_), chars);
  }
  const std::size_t from = index_;
  index_ += chars.size();
  Redraw(from, oldSize, insert_ ? text_.size() : index_);
}

void LineEntry::Backspace() {
  if (text_.empty()) return;
  if (index_ == 0) {
    Erase(0, 1);
    return;
  }
  --index_;
  Erase(index_, index_ + 1);
}

void LineEntry::Erase(std::size_t from, std::size_t to) {
  if (from >= to) return;
  const std::size_t oldSize = text_.size();
  text_.erase(from, to - from);
  index_ = std::min(index_, text_.size());
  Redraw(from, oldSize, text_.size());
}

void LineEntry::MoveLeft() {
  if (index_ > 0) --index_;
}

void LineEntry::MoveRight() {
  if (index_ < text_.size()) {
    ++index_;
  } else {
    Type(" ");
  }
}

void LineEntry::WordLeft() {
  while (index_ > 0 && !IsWordChar(static_cast<std::uint8_t>(text_[index_ - 1]))) --index_;
  while (index_ > 0 && IsWordChar(static_cast<std::uint8_t>(text_[index_ - 1]))) --index_;
}

void LineEntry::WordRight() {
  while (index_ < text_.size() && IsWordChar(static_cast<std::uint8_t>(text_[index_]))) ++index_;
  while (index_ < text_.size() && !IsWordChar(static_cast<std::uint8_t>(text_[index_]))) ++index_;
}

void LineEntry::Redraw(std::size_t from, std::size_t oldSize, std::size_t to) {
  PlaceAt(from);
  screen_.WriteGlyphs(std::string_view(text_).substr(from, to - from));
  Follow();
  if (oldSize > text_.size()) {
    PlaceAt(text_.size());
    screen_.WriteGlyphs(std::string(oldSize - text_.size(), ' '));
    Follow();
  }
}

void LineEntry::Follow() {
  const unsigned long now = screen_.scrollCount();
  const int moved = static_cast<int>(now - scrolls_);
  if (onStatusRow_) {
    nextRow_ -= moved;
  } else {
    startRow_ -= moved;
  }
  scrolls_ = now;
}

void LineEntry::PlaceAt(std::size_t i) {
  const int columns = screen_.columns();
  const int offset = startColumn_ - 1 + static_cast<int>(i);
  const int segment = offset / columns;
  const int column = offset % columns + 1;
  int row = !onStatusRow_ ? startRow_ + segment : segment == 0 ? 25 : nextRow_ + segment - 1;
  while (row > 24 && !(onStatusRow_ && segment == 0)) {
    screen_.PlaceCursor(24, 1);
    screen_.LineBreak();
    Follow();
    --row;
  }
  screen_.PlaceCursor(row, column);
}

void LineEntry::ShowCursor() {
  PlaceAt(index_);
  screen_.SetCursorShape(insert_ ? CursorShape::Block : CursorShape::Underline);
}

void LineEntry::BreakOff() {
  PlaceAt(text_.size());
  screen_.SetCursorShape(CursorShape::Hidden);
  trap_.Break();
}

}  // namespace vellican

// The line entry's editing: keys taken one by one (typed characters in
// groups), each edit redrawn where it changed the entry.
#include "console/line_entry.h"

#include <algorithm>
#include <iterator>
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

// The control codes that edit, each as the key it acts as. A twin stands
// for its key without a character (Ctrl+K for Home); RETURN, Backspace,
// Tab and Esc are Ctrl+M, Ctrl+H, Ctrl+I and Ctrl+[ already, and the rest
// act as themselves. Every other character is typed.
struct EditingChar {
  char32_t ch;
  Key key;
};
constexpr Key Itself(char32_t c) { return Key::Char(c); }
constexpr Key Named(std::uint8_t scanCode) { return Key::Extended(scanCode); }
using ascii::Ctrl;
constexpr EditingChar kEditingChars[] = {
    {ascii::kReturn, Itself(ascii::kReturn)}, {ascii::kBackspace, Itself(ascii::kBackspace)},
    {ascii::kTab, Itself(ascii::kTab)},       {ascii::kEsc, Itself(ascii::kEsc)},
    {Ctrl('U'), Itself(ascii::kEsc)},         {Ctrl(']'), Named(scan::kLeft)},
    {Ctrl('\\'), Named(scan::kRight)},        {Ctrl('K'), Named(scan::kHome)},
    {Ctrl('N'), Named(scan::kEnd)},           {Ctrl('B'), Named(scan::kCtrlLeft)},
    {Ctrl('F'), Named(scan::kCtrlRight)},     {Ctrl('E'), Named(scan::kCtrlEnd)},
    {Ctrl('R'), Named(scan::kIns)},           {Ctrl('C'), Itself(Ctrl('C'))},
    {Ctrl('J'), Itself(Ctrl('J'))},           {Ctrl('T'), Itself(Ctrl('T'))},
    {Ctrl('G'), Itself(Ctrl('G'))},           {Ctrl('L'), Itself(Ctrl('L'))},
};

const EditingChar* FindEditingChar(char32_t c) {
  const auto* found =
      std::find_if(std::begin(kEditingChars), std::end(kEditingChars), [c](const EditingChar& e) { return e.ch == c; });
  return found == std::end(kEditingChars) ? nullptr : found;
}

bool IsEditingChar(char32_t c) { return FindEditingChar(c) != nullptr; }

// The key an editing key acts as: a key without a character as itself, a
// control code as the key of its row.
Key EditingKey(Key key) {
  if (key.extended()) return key;
  const EditingChar* e = FindEditingChar(key.ch);
  return e ? e->key : key;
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

bool LineEntry::Act(Key pressed) {
  const Key key = EditingKey(pressed);
  switch (key.code()) {
    case Itself(ascii::kReturn).code(): insert_ = false; return false;
    case Itself(ascii::kBackspace).code(): Backspace(); return true;
    case Itself(ascii::kTab).code(): Type(std::string(8 - index_ % 8, ' ')); return true;
    case Named(scan::kHome).code():
      insert_ = false;
      index_ = 0;
      return true;
    case Named(scan::kEnd).code():
      insert_ = false;
      index_ = text_.size();
      return true;
    case Named(scan::kLeft).code():
      insert_ = false;
      MoveLeft();
      return true;
    case Named(scan::kRight).code():
      insert_ = false;
      MoveRight();
      return true;
    case Named(scan::kCtrlLeft).code():
      insert_ = false;
      WordLeft();
      return true;
    case Named(scan::kCtrlRight).code():
      insert_ = false;
      WordRight();
      return true;
    case Named(scan::kCtrlEnd).code():
      insert_ = false;
      Erase(index_, text_.size());
      return true;
    case Itself(ascii::kEsc).code():
      insert_ = false;
      Erase(0, text_.size());
      index_ = 0;
      return true;
    case Named(scan::kDel).code():
      if (index_ < text_.size()) Erase(index_, index_ + 1);
      return true;
    case Named(scan::kIns).code(): insert_ = !insert_; return true;
    case Itself(Ctrl('T')).code(): return true;  // no key-label line: it would take row 25 from the screens after
    case Itself(Ctrl('C')).code():
      insert_ = false;
      BreakOff();
      return true;
    case Itself(Ctrl('J')).code(): insert_ = false; return true;
    default:
      // Ctrl+G, Ctrl+L and the keys without a character that do not edit,
      // but for the function keys, which do nothing.
      if (!key.extended() || !IsFunctionKey(key.scan)) keys_.Beep();
      return true;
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
  keys_.DiscardTypeahead();
  trap_.Break();
}

}  // namespace vellican

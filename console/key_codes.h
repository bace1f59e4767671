// The keys of the PC keyboard: the one form a key press has from the
// terminal's decoder to the exercise, which keys the program never sees,
// and names for the codes of the keyboard and the screen: the scan codes of
// the keys without a character, and the control codes that keys give and
// that the screen acts on when they are printed.
#pragma once

#include <cstdint>

#include "console/cp437.h"

namespace vellican {

// Scan codes: what a key without a character gives after its code 0.
namespace scan {

inline constexpr std::uint8_t kCtrl2 = 3;
inline constexpr std::uint8_t kShiftTab = 15;

// Alt with a letter gives the letter key's own scan code, row by row of the
// keyboard: Q to P, A to L, Z to M.
inline constexpr std::uint8_t kAltQ = 16;
inline constexpr std::uint8_t kAltP = 25;
inline constexpr std::uint8_t kAltA = 30;
inline constexpr std::uint8_t kAltL = 38;
inline constexpr std::uint8_t kAltZ = 44;
inline constexpr std::uint8_t kAltM = 50;

// F1 to F10, and each ten again with Shift, Ctrl and Alt.
inline constexpr std::uint8_t kF1 = 59;
inline constexpr std::uint8_t kF10 = 68;
inline constexpr std::uint8_t kShiftF1 = 84;
inline constexpr std::uint8_t kShiftF10 = 93;
inline constexpr std::uint8_t kCtrlF1 = 94;
inline constexpr std::uint8_t kCtrlF10 = 103;
inline constexpr std::uint8_t kAltF1 = 104;
inline constexpr std::uint8_t kAltF10 = 113;
// F11 and F12 came later and have codes of their own.
inline constexpr std::uint8_t kF11 = 133;
inline constexpr std::uint8_t kF12 = 134;
inline constexpr std::uint8_t kShiftF11 = 135;
inline constexpr std::uint8_t kShiftF12 = 136;
inline constexpr std::uint8_t kCtrlF11 = 137;
inline constexpr std::uint8_t kCtrlF12 = 138;
inline constexpr std::uint8_t kAltF11 = 139;
inline constexpr std::uint8_t kAltF12 = 140;

// The cursor and editing keys (the grey ones give the same).
inline constexpr std::uint8_t kHome = 71;
inline constexpr std::uint8_t kUp = 72;
inline constexpr std::uint8_t kPgUp = 73;
inline constexpr std::uint8_t kLeft = 75;
inline constexpr std::uint8_t kRight = 77;
inline constexpr std::uint8_t kEnd = 79;
inline constexpr std::uint8_t kDown = 80;
inline constexpr std::uint8_t kPgDn = 81;
inline constexpr std::uint8_t kIns = 82;
inline constexpr std::uint8_t kDel = 83;
inline constexpr std::uint8_t kCtrlPrtSc = 114;
inline constexpr std::uint8_t kCtrlLeft = 115;
inline constexpr std::uint8_t kCtrlRight = 116;
inline constexpr std::uint8_t kCtrlEnd = 117;
inline constexpr std::uint8_t kCtrlPgDn = 118;
inline constexpr std::uint8_t kCtrlHome = 119;
inline constexpr std::uint8_t kCtrlPgUp = 132;

// Alt with the keys of the top row: 1 to 9, 0, - and =.
inline constexpr std::uint8_t kAlt1 = 120;
inline constexpr std::uint8_t kAltEquals = 131;

// Function key n, 1 to 12, alone and with Shift, Ctrl or Alt.
constexpr std::uint8_t F(int n) { return static_cast<std::uint8_t>(n <= 10 ? kF1 + n - 1 : kF11 + n - 11); }
constexpr std::uint8_t ShiftF(int n) {
  return static_cast<std::uint8_t>(n <= 10 ? kShiftF1 + n - 1 : kShiftF11 + n - 11);
}
constexpr std::uint8_t CtrlF(int n) { return static_cast<std::uint8_t>(n <= 10 ? kCtrlF1 + n - 1 : kCtrlF11 + n - 11); }
constexpr std::uint8_t AltF(int n) { return static_cast<std::uint8_t>(n <= 10 ? kAltF1 + n - 1 : kAltF11 + n - 11); }

}  // namespace scan

// Control codes, as keys give them and as the screen takes them.
namespace ascii {

inline constexpr std::uint8_t kBell = 7;
inline constexpr std::uint8_t kBackspace = 8;
inline constexpr std::uint8_t kTab = 9;
inline constexpr std::uint8_t kLineFeed = 10;
inline constexpr std::uint8_t kReturn = 13;
inline constexpr std::uint8_t kEsc = 27;
inline constexpr std::uint8_t kDelete = 127;

// Ctrl with a letter (either case) gives 1 to 26; with @, [, \, ], ^ and _
// it gives 0 and 27 to 31.
constexpr std::uint8_t Ctrl(char key) { return static_cast<std::uint8_t>(key & 0x1F); }

// What the screen does with the codes that are not drawn as glyphs, beyond
// the bell, the tab and the line breaks of 10 and 13.
inline constexpr std::uint8_t kCursorHome = 11;  // the cursor to row 1, column 1
inline constexpr std::uint8_t kClearText = 12;   // the text area cleared, the cursor home
inline constexpr std::uint8_t kCursorRight = 28;
inline constexpr std::uint8_t kCursorLeft = 29;
inline constexpr std::uint8_t kCursorUp = 30;
inline constexpr std::uint8_t kCursorDown = 31;

}  // namespace ascii

// A key as the PC keyboard gives it, and as the program compares it: a
// character (ch != 0; the control codes as the PC has them), or a key
// without one (ch == 0) and its scan code. The key poll's result in the PC's
// own terms is one character, or code 0 and the scan code: the same fields.
struct Key {
  // What a character is: a Unicode code point.
  using Character = char32_t;

  Character ch = 0;
  std::uint8_t scan = 0;

  static constexpr Key Char(Character c) { return Key{c, 0}; }
  static constexpr Key Extended(std::uint8_t scanCode) { return Key{0, scanCode}; }
  // Not keys: the marks the terminal puts around pasted text, which comes
  // between them as characters. Their codes are none of the PC keyboard's.
  static constexpr Key PasteStart() { return Extended(0xF0); }
  static constexpr Key PasteEnd() { return Extended(0xF1); }
  constexpr bool extended() const { return ch == 0; }
  // Every key as one number, for a switch over keys: a character as its
  // code, a key without one as its scan code past every character.
  constexpr std::uint32_t code() const { return extended() ? 0x110000u + scan : static_cast<std::uint32_t>(ch); }
  friend bool operator==(Key, Key) = default;
};

// Whether a key reaches the program at all: the PC keyboard hands over no
// key without a character outside the table of scan codes above, and takes
// the codes 240 and 253 typed (≡ and ²) for keys without one.
constexpr bool ReachesProgram(Key key) {
  using namespace scan;
  if (!key.extended()) return key.ch != kCp437Glyphs[240] && key.ch != kCp437Glyphs[253];
  const int s = key.scan;
  const auto in = [s](int first, int last) { return s >= first && s <= last; };
  return s == kCtrl2 || s == kShiftTab || in(kAltQ, kAltP) || in(kAltA, kAltL) || in(kAltZ, kAltM) || in(kF1, kF10) ||
         in(kHome, kPgUp) || s == kLeft || s == kRight || in(kEnd, kDel) || in(kShiftF1, kAltF10) ||
         in(kCtrlPrtSc, kCtrlHome) || in(kAlt1, kAltEquals) || s == kCtrlPgUp || in(kF11, kAltF12);
}

}  // namespace vellican

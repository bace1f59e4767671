// Key sequences of xterm and the terminals that follow it, rxvt, the Linux
// console, tmux and screen, folded into the keys of the PC keyboard.
#include "console/terminal/key_decoder.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <iconv.h>

#include "console/cp437.h"
#include "console/key_codes.h"
#include "console/unicode.h"

namespace vellican {
namespace {

using Charset = KeyDecoder::Charset;

constexpr char kEsc = '\x1b';
constexpr Key kEscKey = Key::Char(ascii::kEsc);
constexpr Key kF10 = Key::Extended(scan::kF10);
// Bracketed paste (xterm and nearly all terminals since): the marks sent
// around pasted text while the program has the mode on.
constexpr std::string_view kPasteStart = "\x1b[200~";
constexpr std::string_view kPasteEnd = "\x1b[201~";

// Modifier bits as xterm counts them: its modifier parameter is 1 plus these.
constexpr std::uint8_t kShift = 1;
constexpr std::uint8_t kAlt = 2;
constexpr std::uint8_t kCtrl = 4;

// A key without a character: its PC scan code alone and with Shift, Ctrl
// and Alt, 0 where the PC keyboard gives nothing for the combination.
struct PcKey {
  std::uint8_t plain, shift, ctrl, alt;
};

constexpr PcKey F(int n) {  // F1 to F12
  return {scan::F(n), scan::ShiftF(n), scan::CtrlF(n), scan::AltF(n)};
}
// Shift leaves the cursor and editing keys as they are on the PC.
constexpr PcKey kHome{scan::kHome, scan::kHome, scan::kCtrlHome, 0};
constexpr PcKey kUp{scan::kUp, scan::kUp, 0, 0};
constexpr PcKey kPgUp{scan::kPgUp, scan::kPgUp, scan::kCtrlPgUp, 0};
constexpr PcKey kLeft{scan::kLeft, scan::kLeft, scan::kCtrlLeft, 0};
constexpr PcKey kRight{scan::kRight, scan::kRight, scan::kCtrlRight, 0};
constexpr PcKey kEnd{scan::kEnd, scan::kEnd, scan::kCtrlEnd, 0};
constexpr PcKey kDown{scan::kDown, scan::kDown, 0, 0};
constexpr PcKey kPgDn{scan::kPgDn, scan::kPgDn, scan::kCtrlPgDn, 0};
constexpr PcKey kIns{scan::kIns, scan::kIns, 0, 0};
constexpr PcKey kDel{scan::kDel, scan::kDel, 0, 0};
constexpr PcKey kBackTab{scan::kShiftTab, scan::kShiftTab, 0, 0};

// What a sequence stands for: a key and its modifiers, or a character.
struct Meaning {
  PcKey key{};
  std::uint8_t mods = 0;
  std::uint8_t ch = 0;  // the keypad in application mode sends its characters
};

// The PC gives Alt before Ctrl before Shift when several are held.
std::optional<Key> Resolve(const Meaning& m) {
  if (m.ch != 0) return Key::Char(m.ch);
  const std::uint8_t scan = (m.mods & kAlt)     ? m.key.alt
                            : (m.mods & kCtrl)  ? m.key.ctrl
                            : (m.mods & kShift) ? m.key.shift
                                                : m.key.plain;
  if (scan == 0) return std::nullopt;
  return Key::Extended(scan);
}

// A final letter: ESC [ x (cursor keys in normal mode) and ESC O x
// (application mode; F1 to F4 always), with modifiers as ESC [ 1 ; m x
// (xterm and its followers, tmux, screen) or ESC O m x (older xterm, konsole).
struct Letter {
  char last;
  PcKey key;
  bool plainCsi;
};
constexpr Letter kLetters[] = {{'A', kUp, true},   {'B', kDown, true}, {'C', kRight, true}, {'D', kLeft, true},
                               {'H', kHome, true}, {'F', kEnd, true},  {'P', F(1), false},  {'Q', F(2), false},
                               {'R', F(3), false}, {'S', F(4), false}};

// ESC [ n ~ (VT220 style, sent by all of them), with modifiers as
// ESC [ n ; m ~ (xterm) or with $ for Shift, ^ for Ctrl, @ for both (rxvt).
struct Tilde {
  int n;
  PcKey key;
  int mods;
};
// Rows of keys as the terminals number them.
// clang-format off
constexpr Tilde kTildes[] = {
    {1, kHome, 0},  {2, kIns, 0},   {3, kDel, 0},   {4, kEnd, 0},    {5, kPgUp, 0},  {6, kPgDn, 0},
    {7, kHome, 0},  {8, kEnd, 0},  // rxvt
    {11, F(1), 0},  {12, F(2), 0},  {13, F(3), 0},  {14, F(4), 0},   {15, F(5), 0},  {17, F(6), 0},
    {18, F(7), 0},  {19, F(8), 0},  {20, F(9), 0},  {21, F(10), 0},  {23, F(11), 0}, {24, F(12), 0},
    // rxvt and the Linux console send Shift+F1 to Shift+F10 as F11 to F20;
    // 23 and 24 are read as F11 and F12, the rest as the shifted keys.
    {25, F(3), kShift}, {26, F(4), kShift}, {28, F(5), kShift}, {29, F(6), kShift},
    {31, F(7), kShift}, {32, F(8), kShift}, {33, F(9), kShift}, {34, F(10), kShift},
};
// clang-format on

struct Entry {
  std::string bytes;
  Meaning meaning;
};

std::vector<Entry> BuildTable() {
  std::vector<Entry> table;
  // Room for every sequence below (16 for a letter, 11 for a number, 32
  // more) and for a terminfo entry's own keys (WithEntryKeys: 45 at most),
  // so that the table is allocated once.
  table.reserve(std::size(kLetters) * 16 + std::size(kTildes) * 11 + 32 + 64);
  const auto add = [&table](std::string bytes, PcKey key, int mods) {
    table.push_back({kEsc + bytes, {key, static_cast<std::uint8_t>(mods), 0}});
  };

  for (const auto& [last, key, plainCsi] : kLetters) {
    if (plainCsi) add(std::string("[") + last, key, 0);
    add(std::string("O") + last, key, 0);
    for (int m = 2; m <= 8; ++m) {
      add("[1;" + std::to_string(m) + last, key, m - 1);
      add("O" + std::to_string(m) + last, key, m - 1);
    }
  }

  for (const auto& [n, key, mods] : kTildes) {
    const std::string start = "[" + std::to_string(n);
    add(start + "~", key, mods);
    add(start + "$", key, mods | kShift);
    add(start + "^", key, mods | kCtrl);
    add(start + "@", key, mods | kShift | kCtrl);
    for (int m = 2; m <= 8; ++m) add(start + ";" + std::to_string(m) + "~", key, mods | (m - 1));
  }

  // The Linux console: F1 to F5.
  for (int i = 0; i < 5; ++i) add(std::string("[[") + static_cast<char>('A' + i), F(i + 1), 0);
  // rxvt: Shift with the arrows as ESC [ a to d, Ctrl with them as ESC O a to d.
  const std::pair<char, PcKey> rxvtArrows[] = {{'a', kUp}, {'b', kDown}, {'c', kRight}, {'d', kLeft}};
  for (const auto& [last, key] : rxvtArrows) {
    add(std::string("[") + last, key, kShift);
    add(std::string("O") + last, key, kCtrl);
  }
  add("[Z", kBackTab, 0);

  // The keypad in application mode (xterm, rxvt): its characters.
  const std::pair<char, char> keypad[] = {{'p', '0'}, {'q', '1'}, {'r', '2'}, {'s', '3'}, {'t', '4'},  {'u', '5'},
                                          {'v', '6'}, {'w', '7'}, {'x', '8'}, {'y', '9'}, {'M', '\r'}, {'j', '*'},
                                          {'k', '+'}, {'l', ','}, {'m', '-'}, {'n', '.'}, {'o', '/'},  {'X', '='}};
  for (const auto& [last, ch] : keypad) {
    table.push_back({std::string{kEsc, 'O', last}, {{}, 0, static_cast<std::uint8_t>(ch)}});
  }

  std::sort(table.begin(), table.end(), [](const Entry& a, const Entry& b) { return a.bytes < b.bytes; });
  return table;
}

enum class Match { Found, NotFound, NeedMore };
struct Lookup {
  Match match;
  std::size_t length = 0;
  Meaning meaning{};
};

// Whether one of two sequences begins the other: a table holding both
// could not tell them apart.
bool Overlap(std::string_view a, std::string_view b) { return a.starts_with(b) || b.starts_with(a); }

// The keys a terminfo entry names, as capability and key. Shift leaves
// them as they are on the PC, as it does in the table above.
struct CapabilityKey {
  const char* capability;
  PcKey key;
  std::uint8_t mods;
};
// clang-format off
constexpr CapabilityKey kCapabilityKeys[] = {
    {"kcuu1", kUp, 0},         {"kcud1", kDown, 0},      {"kcub1", kLeft, 0},      {"kcuf1", kRight, 0},
    {"khome", kHome, 0},       {"kend", kEnd, 0},        {"kpp", kPgUp, 0},        {"knp", kPgDn, 0},
    {"kich1", kIns, 0},        {"kdch1", kDel, 0},       {"kcbt", kBackTab, 0},
    {"kri", kUp, kShift},      {"kind", kDown, kShift},  {"kLFT", kLeft, kShift},  {"kRIT", kRight, kShift},
    {"kHOM", kHome, kShift},   {"kEND", kEnd, kShift},   {"kPRV", kPgUp, kShift},  {"kNXT", kPgDn, kShift},
    {"kIC", kIns, kShift},     {"kDC", kDel, kShift},
};
// clang-format on

// The built-in table with the keys of a terminfo entry. A sequence of the
// entry replaces every built-in one it overlaps. kf13 to kf24 are taken as
// Shift with F1 to F12, as most entries number them, only where the table
// has no reading of its own: rxvt's and the Linux console's entries number
// the keys on from F12 (their kf13 is Shift+F3), which the table knows.
std::vector<Entry> WithEntryKeys(std::vector<Entry> table, const TerminfoEntry& entry) {
  std::vector<Entry> own;
  const auto take = [&](std::string_view capability, PcKey key, std::uint8_t mods, bool overrides) {
    const std::string_view bytes = entry.String(capability);
    // A key's sequence begins with Esc; a single byte (DEL for kdch1 in some
    // entries) is left to be the character it is, and what holds another
    // control code is no key's.
    if (bytes.size() < 2 || bytes.size() > 32 || bytes[0] != kEsc ||
        std::any_of(bytes.begin() + 1, bytes.end(), [](char c) { return c < 0x20 || c == 0x7F; })) {
      return;
    }
    const auto overlaps = [bytes](const Entry& e) { return Overlap(e.bytes, bytes); };
    if (std::any_of(own.begin(), own.end(), overlaps)) return;  // the first the entry names stays
    if (!overrides && std::any_of(table.begin(), table.end(), overlaps)) return;
    own.push_back({std::string(bytes), {key, mods, 0}});
  };
  for (const CapabilityKey& k : kCapabilityKeys) take(k.capability, k.key, k.mods, true);
  for (int n = 1; n <= 12; ++n) take("kf" + std::to_string(n), F(n), 0, true);
  for (int n = 13; n <= 24; ++n) take("kf" + std::to_string(n), F(n - 12), kShift, false);
  std::erase_if(table, [&own](const Entry& e) {
    return std::any_of(own.begin(), own.end(), [&e](const Entry& o) { return Overlap(e.bytes, o.bytes); });
  });
  table.insert(table.end(), own.begin(), own.end());
  std::sort(table.begin(), table.end(), [](const Entry& a, const Entry& b) { return a.bytes < b.bytes; });
  return table;
}

// The table is prefix-free, so the first entry that a prefix of the bytes
// matches exactly is the sequence.
Lookup FindSequence(const std::vector<Entry>& table, std::string_view bytes) {
  for (std::size_t n = 2; n <= bytes.size(); ++n) {
    const std::string_view prefix = bytes.substr(0, n);
    const auto it = std::lower_bound(table.begin(), table.end(), prefix,
                                     [](const Entry& e, std::string_view p) { return e.bytes < p; });
    if (it == table.end() || !std::string_view(it->bytes).starts_with(prefix)) return {Match::NotFound};
    if (it->bytes == prefix) return {Match::Found, n, it->meaning};
  }
  return {Match::NeedMore};
}

// Alt with a printable character, where the PC has a form for it.
std::optional<Key> AltForm(char c) {
  constexpr std::string_view kLetterRows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
  constexpr std::uint8_t kRowStarts[] = {scan::kAltQ, scan::kAltA, scan::kAltZ};
  const char lower = AsciiLower(c);
  for (std::size_t row = 0; row < 3; ++row) {
    if (auto at = kLetterRows[row].find(lower); at != std::string_view::npos) {
      return Key::Extended(static_cast<std::uint8_t>(kRowStarts[row] + at));
    }
  }
  if (auto at = std::string_view("1234567890-=").find(c); at != std::string_view::npos) {
    return Key::Extended(static_cast<std::uint8_t>(scan::kAlt1 + at));
  }
  if (c == ' ') return Key::Char(' ');
  return std::nullopt;
}

// What the front of the held bytes makes: the bytes it takes (0: more bytes
// are needed to tell) and the key, if any. With flush it always takes some.
struct Step {
  // What the terminal answered to a query: no key.
  enum class Reply : std::uint8_t { None, CursorStyle, DeviceAttributes };
  Step(std::size_t n = 0, std::optional<Key> k = std::nullopt) : length(n), key(k) {}
  std::size_t length;
  std::optional<Key> key;
  Reply reply = Reply::None;
  int cursorStyle = 0;  // with Reply::CursorStyle
};

// A control sequence that is no key (ESC [ or ESC O, parameter and
// intermediate bytes, a final byte): paste markers, focus and mouse reports,
// terminal answers, keys of no interest. Dropped whole; a byte that cannot
// belong to it ends it early and is then read on its own.
Step SkipSequence(std::string_view p, bool flush) {
  const std::size_t incomplete = flush ? p.size() : 0;
  // ESC [ M and three bytes: a mouse report in the oldest encoding.
  if (p.size() >= 3 && p[1] == '[' && p[2] == 'M') return {p.size() >= 6 ? 6 : incomplete};
  for (std::size_t i = 2; i < p.size(); ++i) {
    const auto b = static_cast<unsigned char>(p[i]);
    if (b >= 0x20 && b <= 0x3F) continue;
    return {b >= 0x40 && b <= 0x7E ? i + 1 : i};
  }
  return {incomplete};
}

// The answers to the program's queries: to DECRQSS (ESC P, a status digit,
// "$r", the setting asked for, ESC \), whose answer for the cursor style is
// "Ps SP q", and to the device's attributes (ESC [ ?, parameters, c). Told
// from keys by their form, so that they are taken out however late they
// come. Nothing for bytes of another form, so that ESC P stays Alt+P; a
// cut-off answer is dropped at the timeout.
std::optional<Step> DecodeAnswer(std::string_view p, bool flush) {
  constexpr std::size_t kLongest = 64;
  if (p.starts_with("\x1b[?")) {
    const Step skipped = SkipSequence(p, flush);
    if (skipped.length == 0 || p[skipped.length - 1] != 'c') return std::nullopt;
    Step step(skipped.length);
    step.reply = Step::Reply::DeviceAttributes;
    return step;
  }
  if (!p.starts_with("\x1bP")) return std::nullopt;
  constexpr std::string_view kForm = "\x1bP?$r";  // ? stands for the status digit
  for (std::size_t i = 2; i < kForm.size(); ++i) {
    if (i == p.size()) {
      if (flush && i > 2) return Step(p.size());
      return flush ? std::nullopt : std::optional<Step>(Step());
    }
    if (kForm[i] == '?' ? (p[i] != '0' && p[i] != '1') : p[i] != kForm[i]) return std::nullopt;
  }
  std::size_t end = kForm.size();  // of the text, where ESC \ ends it
  for (; end < p.size() && p[end] != kEsc; ++end) {
    // Broken off: the rest is read afresh.
    if (p[end] < 0x20 || p[end] > 0x7E || end == kLongest) return Step(kForm.size());
  }
  if (end + 1 >= p.size()) return Step(flush ? p.size() : 0);
  if (p[end + 1] != '\\') return Step(kForm.size());
  const std::string_view text = p.substr(kForm.size(), end - kForm.size());
  Step step(end + 2);
  if (text.size() >= 3 && text.ends_with(" q") && text.size() <= 4 &&
      std::all_of(text.begin(), text.end() - 2, [](char c) { return c >= '0' && c <= '9'; })) {
    const int style = std::stoi(std::string(text.substr(0, text.size() - 2)));
    if (style <= 6) {
      step.reply = Step::Reply::CursorStyle;
      step.cursorStyle = style;
    }
  }
  return step;
}

// A code as the classic encoding sends it on its own: NUL is Ctrl+2 (and
// Ctrl+Space), DEL is Backspace. Beyond ASCII a key is a character that
// stands in one cell, or a mark that Emit composes with the one before it.
std::optional<Key> ClassicCharacter(char32_t c) {
  if (c == 0) return Key::Extended(scan::kCtrl2);
  if (c == ascii::kDelete) return Key::Char(ascii::kBackspace);
  if (c < 128 || IsMark(c)) return Key::Char(c);
  if (!StandsInOneCell(c)) return std::nullopt;
  Compose(&c, 1);  // in its canonical form, as a text has it
  return Key::Char(c);
}

Step DecodeCharacter(std::string_view p, const Charset& charset, bool flush) {
  const auto b = static_cast<unsigned char>(p[0]);
  if (b < 0x80) return {1, ClassicCharacter(b)};
  if (!charset.utf8) return {1, ClassicCharacter(charset.high[b - 0x80])};

  const int length = Utf8Length(b);
  if (length == 0) return {1};  // cannot start a character
  char32_t cp = Utf8LeadBits(b, length);
  for (int i = 1; i < length; ++i) {
    const auto at = static_cast<std::size_t>(i);
    if (at == p.size()) return {flush ? p.size() : 0};
    const auto c = static_cast<unsigned char>(p[at]);
    // Broken off, or no character can be made of it (a shorter form, a
    // surrogate, beyond U+10FFFF): the bytes so far are dropped at once.
    if (!Utf8Continues(b, i, c)) return {at};
    cp = (cp << 6) | (c & 0x3F);
  }
  return {static_cast<std::size_t>(length), ClassicCharacter(cp)};
}

// A control sequence of the newer keyboard protocols: ESC [, fields of
// numbers parted by ";" (each with sub-numbers parted by ":"), a final byte.
struct Csi {
  std::vector<std::vector<std::uint32_t>> fields;
  char final;
  std::size_t length;

  // Number `sub` of field `field`; `absent` where it is missing or empty.
  std::uint32_t At(std::size_t field, std::size_t sub, std::uint32_t absent) const {
    if (field >= fields.size() || sub >= fields[field].size() || fields[field][sub] == 0) return absent;
    return fields[field][sub];
  }
};

// Reads a complete sequence of that form; nothing for any other (private
// markers, intermediate bytes, not yet complete, longer than any key's).
std::optional<Csi> ParseCsi(std::string_view p) {
  constexpr std::uint32_t kMost = 1 << 24;  // larger numbers mean nothing here
  constexpr std::size_t kLongest = 64;
  Csi csi{{{}}, 0, 0};
  bool inNumber = false;
  for (std::size_t i = 2; i < std::min(p.size(), kLongest); ++i) {
    const char c = p[i];
    if (c >= '0' && c <= '9') {
      if (!inNumber) csi.fields.back().push_back(0);
      inNumber = true;
      std::uint32_t& n = csi.fields.back().back();
      n = std::min(kMost, n * 10 + static_cast<std::uint32_t>(c - '0'));
    } else if (c == ':' || c == ';') {
      if (!inNumber) csi.fields.back().push_back(0);
      inNumber = false;
      if (c == ';') csi.fields.emplace_back();
    } else if (c >= 0x40 && c <= 0x7E) {
      csi.final = c;
      csi.length = i + 1;
      return csi;
    } else {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

// kitty's modifier bits beyond those of xterm: Super, Hyper and Meta have
// no PC form; Caps Lock and Num Lock are states, not keys held.
constexpr std::uint32_t kNoPcForm = 8 | 16 | 32;
constexpr std::uint32_t kCapsLock = 64;
constexpr std::uint32_t kNumLock = 128;
// kitty's key codes for the keypad, in its order from KP_0.
constexpr std::uint32_t kKeypadFirst = 57399;
constexpr std::string_view kKeypadCharacters = "0123456789./*-+\r=,";
constexpr PcKey kKeypadKeys[] = {kLeft, kRight, kUp, kDown, kPgUp, kPgDn, kHome, kEnd, kIns, kDel};
constexpr std::uint32_t kKeypadKeysFirst = kKeypadFirst + kKeypadCharacters.size();
// The first field of xterm's modifyOtherKeys form, ESC [ 27 ; mods ; code ~.
constexpr std::uint32_t kOtherKeys = 27;

// What Ctrl does to a printable ASCII key in the classic encoding: a control
// code, or the key unchanged.
std::uint32_t CtrlForm(std::uint32_t c) {
  using ascii::Ctrl;
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return Ctrl(static_cast<char>(c));
  switch (c) {
    case ' ':
    case '2':
    case '@': return Ctrl('@');
    case '3':
    case '[': return Ctrl('[');
    case '4':
    case '\\': return Ctrl('\\');
    case '5':
    case ']': return Ctrl(']');
    case '6':
    case '^':
    case '~': return Ctrl('^');
    case '7':
    case '/':
    case '_': return Ctrl('_');
    case '8':
    case '?': return ascii::kDelete;
    default: return c;
  }
}

// A key of the kitty keyboard protocol (ESC [ code ; mods u) or of xterm's
// modifyOtherKeys (ESC [ 27 ; mods ; code ~), as its classic encoding gives
// it. `shifted` and `text` are what kitty may add: the key with Shift, and
// the text the press makes.
std::optional<Key> ProtocolKey(std::uint32_t code, std::uint32_t shifted, std::uint32_t text, std::uint32_t bits,
                               bool capsLock) {
  const bool shift = bits & kShift, alt = bits & kAlt, ctrl = bits & kCtrl;
  switch (code) {
    case ascii::kEsc: return kEscKey;
    case ascii::kReturn: return Key::Char(ascii::kReturn);
    case ascii::kTab: return shift ? Resolve({kBackTab, 0, 0}) : Key::Char(ascii::kTab);
    case ascii::kBackspace:
    case ascii::kDelete: return Key::Char(ascii::kBackspace);  // Backspace, with Ctrl too
    default: break;
  }
  if (code >= kKeypadFirst && code < kKeypadKeysFirst) {
    return Key::Char(static_cast<std::uint8_t>(kKeypadCharacters[code - kKeypadFirst]));
  }
  if (code >= kKeypadKeysFirst && code < kKeypadKeysFirst + std::size(kKeypadKeys)) {
    return Resolve({kKeypadKeys[code - kKeypadKeysFirst], static_cast<std::uint8_t>(bits), 0});
  }
  if (code < 32 || (code >= 0xE000 && code <= 0xF8FF)) return std::nullopt;  // kitty's other keys
  // Text keys: Alt first, then Ctrl, then Shift, as the classic encoding takes them.
  std::uint32_t c = code;
  if (!ctrl && !alt && text != 0) {
    c = text;
  } else if (shift && shifted != 0) {
    c = shifted;
  } else if (shift) {
    c = AsciiUpper(c);
  }
  if (alt) return c < 128 ? AltForm(static_cast<char>(c)) : std::nullopt;
  if (ctrl) return c < 128 ? ClassicCharacter(CtrlForm(c)) : std::nullopt;
  if (capsLock && text == 0) c = c == AsciiLower(c) ? AsciiUpper(c) : AsciiLower(c);
  return ClassicCharacter(c);
}

// The sequences of the newer keyboard protocols, and the classic ones with
// what those protocols add (a modifier field of 1, lock bits, an event
// type). A form recognised but without a PC key is dropped whole; nothing
// for a sequence that is none of them.
std::optional<Step> ProtocolSequence(const Csi& csi) {
  const std::uint32_t mods = csi.At(1, 0, 1);
  const std::uint32_t event = csi.At(1, 1, 1);  // kitty: 1 press, 2 repeat, 3 release
  const std::uint32_t bits = (mods - 1) & ~(kCapsLock | kNumLock);
  const bool capsLock = ((mods - 1) & kCapsLock) != 0;
  const auto step = [&](std::optional<Key> key) -> Step {
    if (event == 3 || (bits & kNoPcForm)) return {csi.length};
    return {csi.length, key};
  };
  const std::uint32_t first = csi.At(0, 0, 0);
  if (csi.final == 'u') return step(ProtocolKey(first, csi.At(0, 1, 0), csi.At(2, 0, 0), bits, capsLock));
  if (csi.final == '~' && first == kOtherKeys && csi.fields.size() >= 3) {
    return step(ProtocolKey(csi.At(2, 0, 0), 0, 0, bits, false));
  }
  if (csi.final == '~') {
    for (const Tilde& t : kTildes) {
      if (t.n == static_cast<int>(first)) return step(Resolve({t.key, static_cast<std::uint8_t>(t.mods | bits), 0}));
    }
    return std::nullopt;
  }
  // ESC [ x (kitty's F1 to F4 without modifiers) and ESC [ 1 ; m x. With x = R
  // and no event type, the latter is a cursor position report.
  const bool bare = csi.fields.size() == 1 && csi.fields[0].empty();
  if (!bare && (first > 1 || csi.fields.size() < 2 || (csi.final == 'R' && csi.At(1, 1, 0) == 0))) {
    return std::nullopt;
  }
  if (csi.final == 'E') return step(std::nullopt);  // the keypad's 5 without Num Lock
  for (const Letter& l : kLetters) {
    if (l.last == csi.final) return step(Resolve({l.key, static_cast<std::uint8_t>(bits), 0}));
  }
  return std::nullopt;
}

// Inside a paste: characters up to the mark that ends it; an Esc that does
// not begin the mark is a character too. (The caller holds the first bytes
// of the mark.)
Step DecodePasted(std::string_view p, const Charset& charset, bool flush) {
  if (p[0] != kEsc) return DecodeCharacter(p, charset, flush);
  if (p.starts_with(kPasteEnd)) return {kPasteEnd.size(), Key::PasteEnd()};
  return {1, kEscKey};
}

Step DecodeOne(std::string_view p, const std::vector<Entry>& table, const Charset& charset, bool flush) {
  if (p[0] != kEsc) return DecodeCharacter(p, charset, flush);
  if (p.starts_with(kPasteStart)) return {kPasteStart.size(), Key::PasteStart()};
  if (const std::optional<Step> answer = DecodeAnswer(p, flush)) return *answer;

  const Lookup found = FindSequence(table, p);
  if (found.match == Match::Found) return {found.length, Resolve(found.meaning)};
  if (found.match == Match::NeedMore) {
    if (!flush) return {};
    // Cut off by the timeout: Esc alone is the key, ESC O is Alt+O, the rest is dropped.
    if (p.size() == 1) return {1, kEscKey};
    return {p.size(), p.size() == 2 ? AltForm(p[1]) : std::nullopt};
  }

  const char next = p[1];
  if (next == '[') {
    if (const std::optional<Csi> csi = ParseCsi(p)) {
      if (const std::optional<Step> step = ProtocolSequence(*csi)) return *step;
    }
  }
  if (next == '[' || next == 'O') return SkipSequence(p, flush);
  if (next == kEsc) {
    // Esc before a key's sequence is that key with Alt (rxvt, the Linux console).
    const Lookup inner = FindSequence(table, p.substr(1));
    if (inner.match == Match::Found) {
      Meaning withAlt = inner.meaning;
      withAlt.mods |= kAlt;
      return {1 + inner.length, Resolve(withAlt)};
    }
    if (inner.match == Match::NeedMore && !flush) return {};
    return {1, kEscKey};
  }
  // Esc and then 0 is F10 (see Emit), so here the Esc stays a key of its own.
  if (next == '0') return {1, kEscKey};
  const auto c = static_cast<unsigned char>(next);
  if (c >= 0x20 && c < 0x7F) return {2, AltForm(next)};
  return {1, kEscKey};  // before a control code or a byte of 128 and up
}

}  // namespace

struct KeyDecoder::Sequences {
  std::vector<Entry> table;
};

KeyDecoder::KeyDecoder(bool utf8, const std::optional<TerminfoEntry>& entry, std::string_view charset) {
  // With a terminfo entry the table is made for it alone: a copy of the
  // built-in one kept beside it would double the memory it takes.
  if (entry) {
    sequences_ = std::make_shared<const Sequences>(Sequences{WithEntryKeys(BuildTable(), *entry)});
  } else {
    static const auto builtIn = std::make_shared<const Sequences>(Sequences{BuildTable()});
    sequences_ = builtIn;
  }
  charset_.utf8 = utf8;
  if (utf8) return;
  // Each byte of 128 and up as the locale's character set has it; where it
  // names none that iconv knows, as code page 437.
  for (int b = 0x80; b <= 0xFF; ++b) charset_.high[b - 0x80] = Cp437Char(static_cast<std::uint8_t>(b));
  if (charset.empty()) return;
  const iconv_t cd = iconv_open("UTF-32LE", std::string(charset).c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return;
  for (int b = 0x80; b <= 0xFF; ++b) {
    char in[1] = {static_cast<char>(b)};
    unsigned char out[4] = {};
    char* inPtr = in;
    char* outPtr = reinterpret_cast<char*>(out);
    std::size_t inLeft = 1, outLeft = 4;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1) || outLeft != 0) {
      charset_.high[b - 0x80] = 0x80;  // no character of its own: dropped
      continue;
    }
    charset_.high[b - 0x80] = out[0] | (char32_t{out[1]} << 8) | (char32_t{out[2]} << 16) | (char32_t{out[3]} << 24);
  }
  iconv_close(cd);
}

void KeyDecoder::Feed(std::string_view bytes, Clock::time_point now) {
  // Bytes held past their time end before the new ones are read. A paste's
  // bytes are its own however late they are read (after a stop, say).
  if (!inPaste_) Tick(now);
  lastInput_ = now;
  const std::size_t heldBefore = pending_.size();
  pending_.append(bytes);
  Decode(heldBefore, now, false);
}

void KeyDecoder::Tick(Clock::time_point now) {
  if (inPaste_) {
    // Gone quiet without its end mark (or in the middle of it): over.
    if (now < lastInput_ + kPasteTimeout) return;
    Decode(pending_.size(), now, true);
    if (inPaste_) {
      inPaste_ = false;
      Emit(Key::PasteEnd(), now, false);
    }
    return;
  }
  if (!pending_.empty() && now >= pendingSince_ + kEscTimeout) Decode(pending_.size(), now, true);
}

std::optional<Clock::time_point> KeyDecoder::Deadline() const {
  if (inPaste_) return lastInput_ + kPasteTimeout;
  if (pending_.empty()) return std::nullopt;
  return pendingSince_ + kEscTimeout;
}

std::optional<Key> KeyDecoder::Next() {
  if (keys_.empty()) return std::nullopt;
  const Key key = keys_.front();
  keys_.pop_front();
  return key;
}

void KeyDecoder::Clear() {
  inPaste_ = false;
  cutMark_ = {};
  cutLength_ = 0;
  pending_.clear();
  lastEsc_.reset();
  keys_.clear();
}

std::optional<std::size_t> KeyDecoder::ContinueCutMark(std::string_view rest, Clock::time_point at, bool flush) {
  if (cutMark_.empty()) return std::nullopt;
  const std::string_view missing = cutMark_.substr(cutLength_);
  if (rest.starts_with(missing)) {
    // The rest of a paste's start mark begins the paste; that of an end
    // mark only ends the paste that went quiet before it.
    if (cutMark_ == kPasteStart) {
      inPaste_ = true;
      Emit(Key::PasteStart(), at, false);
    }
    cutMark_ = {};
    return missing.size();
  }
  if (missing.starts_with(rest)) {
    if (!flush) return 0;
    cutLength_ += rest.size();  // cut off once more
    lastEsc_.reset();
    return rest.size();
  }
  cutMark_ = {};
  return std::nullopt;
}

void KeyDecoder::Decode(std::size_t heldBefore, Clock::time_point now, bool flush) {
  std::size_t done = 0;
  while (done < pending_.size()) {
    const std::string_view rest = std::string_view(pending_).substr(done);
    const Clock::time_point at = done < heldBefore ? pendingSince_ : now;
    if (const std::optional<std::size_t> taken = ContinueCutMark(rest, at, flush)) {
      if (*taken == 0) break;
      done += *taken;
      continue;
    }
    // The first bytes of the mark that would begin or end a paste here.
    const std::string_view mark = inPaste_ ? kPasteEnd : kPasteStart;
    const bool markBegun = rest.size() < mark.size() && mark.starts_with(rest);
    if (inPaste_ && markBegun) {
      // Held for as long as the paste lasts; its rest may still come once
      // the paste has gone quiet.
      if (!flush) break;
      cutMark_ = kPasteEnd;
      cutLength_ = rest.size();
      done = pending_.size();
      break;
    }
    const Step step =
        inPaste_ ? DecodePasted(rest, charset_, flush) : DecodeOne(rest, sequences_->table, charset_, flush);
    if (step.length == 0) break;
    if (step.reply == Step::Reply::CursorStyle) cursorStyle_ = step.cursorStyle;
    if (step.reply == Step::Reply::DeviceAttributes) deviceAttributesAnswered_ = true;
    if (flush && markBegun && step.length == rest.size()) {
      // Cut off as a lone Esc or a sequence, but maybe a start mark in pieces.
      cutMark_ = kPasteStart;
      cutLength_ = rest.size();
    }
    const bool pasted = inPaste_ && step.key != Key::PasteEnd();
    if (step.key == Key::PasteStart()) inPaste_ = true;
    if (step.key == Key::PasteEnd()) inPaste_ = false;
    if (step.key) {
      Emit(*step.key, at, pasted);
    } else {
      lastEsc_.reset();  // bytes that make no key still part Esc from a 0
    }
    done += step.length;
  }
  pending_.erase(0, done);
  if (done >= heldBefore) pendingSince_ = now;  // what is left came with this feed
}

void KeyDecoder::Emit(Key key, Clock::time_point at, bool pasted) {
  // A mark composes with the character before it while that is not taken
  // yet (a letter typed as its letter and a combining accent); a mark
  // alone is no key.
  if (!key.extended() && IsMark(key.ch)) {
    if (!keys_.empty() && !keys_.back().extended()) {
      char32_t pair[2] = {keys_.back().ch, key.ch};
      if (Compose(pair, 2) == 1) keys_.back().ch = pair[0];
    }
    return;
  }
  // The two-key F10 for terminals that keep F10 for their own menu: only a
  // 0 typed straight after the Esc.
  const std::optional<Clock::time_point> esc = std::exchange(lastEsc_, std::nullopt);
  const bool afterEsc = esc && at - *esc < kEscZeroWindow && !pasted;
  if (key == Key::Char('0') && afterEsc) key = kF10;
  if (key == kEscKey && !pasted) lastEsc_ = at;
  keys_.push_back(key);
}

}  // namespace vellican

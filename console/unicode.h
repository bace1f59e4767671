// Characters as Unicode has them: ASCII's case, which are letters, which
// stand in one cell, what a letter is built on, composition, UTF-8, and the
// ASCII spelling of a character that cannot be shown. The tables are utf8proc's
// and the C library's iconv, the same whatever the locale.
#pragma once

#include <array>
#include <clocale>
#include <cstddef>
#include <string>
#include <string_view>

namespace vellican {

// ASCII's case alone, whatever the locale: A to Z as a to z and back;
// every other code, a letter of another alphabet included, as it is.
template <typename C>
constexpr C AsciiLower(C c) {
  return c >= C{'A'} && c <= C{'Z'} ? static_cast<C>(c - 'A' + 'a') : c;
}
template <typename C>
constexpr C AsciiUpper(C c) {
  return c >= C{'a'} && c <= C{'z'} ? static_cast<C>(c - 'a' + 'A') : c;
}

// A letter of any alphabet (category L). ASCII's are told apart here,
// without a call or a look at Unicode's tables.
bool IsLetterBeyondAscii(char32_t c);
inline bool IsLetter(char32_t c) { return c < 0x80 ? (c | 0x20) >= 'a' && (c | 0x20) <= 'z' : IsLetterBeyondAscii(c); }
// A mark that combines with the character before it (category M).
bool IsMark(char32_t c);
// A character that takes one terminal column of its own: a letter,
// punctuation, a symbol or a space; never a control character, a format
// character, a mark, a character two columns wide, or one Unicode does not
// assign.
bool StandsInOneCell(char32_t c);
// The letter a letter is built on: the first character of its canonical
// decomposition, in lower case ("e" for "É", "и" for "й").
char32_t BaseLetter(char32_t c);
// Punctuation that can open a word: quotes of every kind, opening
// brackets, "¿" and "¡".
bool OpensWord(char32_t c);

// The most characters composed as one: a character and the marks after it.
inline constexpr std::size_t kClusterLimit = 32;
// Composes `chars` (a character and the marks after it) in canonical form
// (NFC), in place; returns the length after ("Å" for the angstrom sign
// alone). Characters whose canonical form would be longer are left as
// they are.
std::size_t Compose(char32_t* chars, std::size_t length);

// UTF-8 as Unicode defines it: no overlong form, no surrogate, nothing
// past U+10FFFF. The keyboard and the text files read it by this rule.
// How many bytes the sequence that `lead` begins has; 0 for a byte that
// begins none.
constexpr int Utf8Length(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}
// Whether `byte` may stand at `index` (1 up to the length less one) of the
// sequence that `lead` begins.
constexpr bool Utf8Continues(unsigned char lead, int index, unsigned char byte) {
  unsigned char low = 0x80, high = 0xBF;
  if (index == 1) {
    if (lead == 0xE0) low = 0xA0;   // a shorter form's
    if (lead == 0xED) high = 0x9F;  // past it, the surrogates
    if (lead == 0xF0) low = 0x90;   // a shorter form's
    if (lead == 0xF4) high = 0x8F;  // past it, beyond U+10FFFF
  }
  return byte >= low && byte <= high;
}
// The bits a sequence's lead byte gives the character.
constexpr char32_t Utf8LeadBits(unsigned char lead, int length) { return lead & (0x7F >> length); }

void AppendUtf8(char32_t c, std::string& out);
std::string Utf8(std::u32string_view text);
// Every byte that begins no valid character is taken as U+FFFD.
std::u32string FromUtf8(std::string_view text);

// ASCII spellings through iconv with transliteration. The C locale's tables
// are tried first; only for what they cannot spell (they give "?") are a
// UTF-8 locale's fuller tables loaded, once, and taken for that conversion
// alone, so the program's own locale never changes and most texts load no
// locale data at all.
class AsciiSpeller {
 public:
  AsciiSpeller();
  ~AsciiSpeller();
  AsciiSpeller(const AsciiSpeller&) = delete;
  AsciiSpeller& operator=(const AsciiSpeller&) = delete;

  // The character in ASCII: "oe" for "œ", "..." for "…", "?" where there
  // is no spelling; may be empty for a character spelt as nothing.
  std::string_view Spell(char32_t c);

 private:
  bool UseUtf8Tables();
  bool Run(locale_t locale, std::string_view from);
  std::string_view result() const { return std::string_view(out_.data(), length_); }

  void* cd_;
  bool opened_ = false;
  locale_t c_ = nullptr;
  locale_t utf8_ = nullptr;
  bool triedUtf8_ = false;
  std::array<char, 24> out_{};
  std::size_t length_ = 0;
};

}  // namespace vellican

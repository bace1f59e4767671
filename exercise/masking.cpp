// The five letter-hiding rules, each one pass over the line; letters and
// vowels as console/unicode.h and the vowel table below tell them, with a
// table of the ASCII letters for the texts most played.
#include "exercise/masking.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include "console/unicode.h"

namespace vellican {
namespace {

// The base letters that are vowels, alphabet by alphabet, sorted. The
// README's table of vowels shows the same.
constexpr char32_t kVowelBases[] = {
    U'a',      U'e',      U'i',      U'o',      U'u',
    U'\u00E6',                                                                    // æ
    U'\u00F8',                                                                    // ø
    U'\u0131',                                                                    // ı, dotless i
    U'\u0153',                                                                    // œ
    U'\u0254',                                                                    // ɔ
    U'\u0259',                                                                    // ə
    U'\u025B',                                                                    // ɛ
    U'\u0268',                                                                    // ɨ
    U'\u0289',                                                                    // ʉ
    U'\u03B1', U'\u03B5', U'\u03B7', U'\u03B9', U'\u03BF', U'\u03C5', U'\u03C9',  // α ε η ι ο υ ω
    U'\u0430', U'\u0435', U'\u0438', U'\u043E', U'\u0443', U'\u044B', U'\u044D', U'\u044E',
    U'\u044F',                                                                    // а е и о у ы э ю я
    U'\u0454', U'\u0456', U'\u0457',                                              // є і ї
    U'\u0561', U'\u0565', U'\u0567', U'\u0568', U'\u056B', U'\u0578', U'\u0585',  // ա ե է ը ի ո օ
    U'\u10D0', U'\u10D4', U'\u10D8', U'\u10DD', U'\u10E3',                        // ა ე ი ო უ
};
static_assert(std::is_sorted(std::begin(kVowelBases), std::end(kVowelBases)));

// The short vowels of Cyrillic, й and ў, are consonants, though they are
// built on и and у.
bool IsShortCyrillic(char32_t c) { return c == U'\u0439' || c == U'\u0419' || c == U'\u045E' || c == U'\u040E'; }

constexpr std::array<bool, 128> kAsciiVowels = [] {
  std::array<bool, 128> table{};
  for (char c : std::string_view("AEIOUaeiou")) table[static_cast<unsigned char>(c)] = true;
  return table;
}();

// Rules 2 and 3 treat a lower-case "y" (or "ý") with a space after it as a vowel.
bool IsVowelY(std::u32string_view line, std::size_t i) {
  return (line[i] == U'y' || line[i] == U'\u00FD') && i + 1 < line.size() && line[i + 1] == U' ';
}

bool IsVowelAt(std::u32string_view line, std::size_t i) { return IsVowel(line[i]) || IsVowelY(line, i); }

// Word starts as the rule has always found them: position 1, and a
// position after a space that stands at position 2 or later.
bool StartsWord(std::u32string_view line, std::size_t i) { return i == 0 || (i >= 2 && line[i - 1] == U' '); }

template <typename Hides>
std::u32string Masked(std::u32string_view line, Hides hides) {
  std::u32string masked(line);
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (hides(i)) masked[i] = kBlankMark;
  }
  return masked;
}

}  // namespace

bool IsVowel(char32_t c) {
  if (c < 0x80) return kAsciiVowels[c];
  if (!IsLetter(c) || IsShortCyrillic(c)) return false;
  return std::binary_search(std::begin(kVowelBases), std::end(kVowelBases), BaseLetter(c));
}

std::u32string MaskFirstLetters(std::u32string_view line) {
  return Masked(line, [line](std::size_t i) {
    if (!IsLetter(line[i])) return false;
    if (StartsWord(line, i)) return true;
    // After a run of opening punctuation that starts a word.
    std::size_t start = i;
    while (start > 0 && OpensWord(line[start - 1])) --start;
    return start < i && StartsWord(line, start);
  });
}

std::u32string MaskVowels(std::u32string_view line) {
  return Masked(line, [line](std::size_t i) { return IsVowelAt(line, i); });
}

std::u32string MaskConsonants(std::u32string_view line) {
  return Masked(line, [line](std::size_t i) { return IsLetter(line[i]) && !IsVowelAt(line, i); });
}

std::u32string MaskAlternateLetters(std::u32string_view line) {
  bool hideNext = false;
  return Masked(line, [line, &hideNext](std::size_t i) {
    if (!IsLetter(line[i])) return false;
    hideNext = !hideNext;
    return !hideNext;
  });
}

std::u32string MaskAllLetters(std::u32string_view line) {
  return Masked(line, [line](std::size_t i) { return IsLetter(line[i]); });
}

std::u32string MaskLine(int maskMode, std::u32string_view line) {
  switch (maskMode) {
    case 1: return MaskFirstLetters(line);
    case 2: return MaskVowels(line);
    case 3: return MaskConsonants(line);
    case 4: return MaskAlternateLetters(line);
    case 5: return MaskAllLetters(line);
    default: return std::u32string(line);
  }
}

}  // namespace vellican

// The five letter-hiding rules: each turns one source line into its masked
// copy, the same length, with every hidden letter replaced by kBlankMark.
#pragma once

#include <string>
#include <string_view>

namespace vellican {

inline constexpr char32_t kBlankMark = U'-';

// Lines are characters, one cell each. A letter is a letter of any alphabet
// (console/unicode.h); only letters are ever hidden, so a "-" of the source
// stays as it is and is no blank.

// A vowel: a letter whose base letter is one of its alphabet's vowels
// (Latin, Greek, Cyrillic, Armenian, Georgian). A lower-case "y" or "ý"
// is one only before a space (IsVowelAt).
bool IsVowel(char32_t c);

// Mode 1: the first letter of each word: a letter at position 1, right
// after a space that stands at position 2 or later, or right after opening
// punctuation (quotes, brackets, "¿", "¡") that stands so.
std::u32string MaskFirstLetters(std::u32string_view line);

// Mode 2: every vowel, and a lower-case "y" or "ý" followed by a space.
std::u32string MaskVowels(std::u32string_view line);

// Mode 3: every letter that mode 2 would not hide.
std::u32string MaskConsonants(std::u32string_view line);

// Mode 4: the 2nd, 4th, 6th ... letter of the line, counted across words.
std::u32string MaskAlternateLetters(std::u32string_view line);

// Mode 5: every letter.
std::u32string MaskAllLetters(std::u32string_view line);

// The rule of `maskMode` 1..5; any other mode gives the line unchanged.
std::u32string MaskLine(int maskMode, std::u32string_view line);

// Whether position `i` of a masked line is a blank: a hidden letter.
inline bool IsBlank(std::u32string_view masked, std::u32string_view source, std::size_t i) {
  return masked[i] == kBlankMark && source[i] != kBlankMark;
}

}  // namespace vellican

// The five letter-hiding rules: each turns one source line into its masked
// copy, the same length, with every hidden letter replaced by kBlankMark.
#pragma once

#include <string>
#include <string_view>

namespace vellican {

inline constexpr char kBlankMark = '-';
inline constexpr std::string_view kLetterSet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
inline constexpr std::string_view kVowelSet = "AEIOUaeiou";

// Lines are byte strings of code page 437; any byte 0..255 may occur.
// A letter is a byte of `letters`, a vowel a byte of `vowels` (the program
// passes its LetterSet and VowelSet). A "-" in the source is copied as it is.

// Mode 1: the letter at position 1 and every letter right after a space that
// stands at position 2 or later.
std::string MaskFirstLetters(std::string_view line, std::string_view letters);

// Mode 2: every vowel, and a lower-case "y" followed by a space.
std::string MaskVowels(std::string_view line, std::string_view vowels);

// Mode 3: every code from 65 to 122 that mode 2 would not hide, so also the
// six characters "[\]^_`".
std::string MaskConsonants(std::string_view line, std::string_view vowels);

// Mode 4: the 2nd, 4th, 6th ... letter of the line, counted across words.
std::string MaskAlternateLetters(std::string_view line, std::string_view letters);

// Mode 5: every letter.
std::string MaskAllLetters(std::string_view line, std::string_view letters);

// The rule of `maskMode` 1..5; any other mode gives the line unchanged.
std::string MaskLine(int maskMode, std::string_view line, std::string_view letters, std::string_view vowels);

}  // namespace vellican

// The five letter-hiding rules, each one pass over the line through a
// 256-entry byte table.
#include "exercise/masking.h"

#include <array>
#include <cstddef>

namespace vellican {
namespace {

using ByteSet = std::array<bool, 256>;

constexpr ByteSet MakeSet(std::string_view chars) {
  ByteSet set{};
  for (char c : chars) set[static_cast<unsigned char>(c)] = true;
  return set;
}

constexpr ByteSet kLetterTable = MakeSet(kLetterSet);
constexpr ByteSet kVowelTable = MakeSet(kVowelSet);

// The program sets its strings once to the standard sets, so those are
// served from the prebuilt tables and only other strings cost a build.
const ByteSet& TableFor(std::string_view chars, std::string_view standard, const ByteSet& prebuilt, ByteSet& scratch) {
  if (chars == standard) return prebuilt;
  scratch = MakeSet(chars);
  return scratch;
}

const ByteSet& LetterTable(std::string_view letters, ByteSet& scratch) {
  return TableFor(letters, kLetterSet, kLetterTable, scratch);
}

const ByteSet& VowelTable(std::string_view vowels, ByteSet& scratch) {
  return TableFor(vowels, kVowelSet, kVowelTable, scratch);
}

unsigned char ByteAt(std::string_view line, std::size_t i) { return static_cast<unsigned char>(line[i]); }

// Rules 2 and 3 treat a lower-case "y" with a space after it as a vowel.
bool IsVowelY(std::string_view line, std::size_t i) {
  return line[i] == 'y' && i + 1 < line.size() && line[i + 1] == ' ';
}

}  // namespace

std::string MaskFirstLetters(std::string_view line, std::string_view letters) {
  ByteSet scratch;
  const ByteSet& isLetter = LetterTable(letters, scratch);
  std::string masked(line);
  const std::size_t n = line.size();
  if (n > 0 && isLetter[ByteAt(line, 0)]) masked[0] = kBlankMark;
  // A space at index 0 never starts a word: the scan for spaces begins at
  // the second character, so one leading space leaves its word visible.
  for (std::size_t i = 2; i < n; ++i) {
    if (line[i - 1] == ' ' && isLetter[ByteAt(line, i)]) masked[i] = kBlankMark;
  }
  return masked;
}

std::string MaskVowels(std::string_view line, std::string_view vowels) {
  ByteSet scratch;
  const ByteSet& isVowel = VowelTable(vowels, scratch);
  std::string masked(line);
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (isVowel[ByteAt(line, i)] || IsVowelY(line, i)) masked[i] = kBlankMark;
  }
  return masked;
}

std::string MaskConsonants(std::string_view line, std::string_view vowels) {
  ByteSet scratch;
  const ByteSet& isVowel = VowelTable(vowels, scratch);
  std::string masked(line);
  for (std::size_t i = 0; i < line.size(); ++i) {
    const unsigned char c = ByteAt(line, i);
    // A code range, not the letter table, so "[\]^_`" count as consonants.
    if (c >= 65 && c <= 122 && !isVowel[c] && !IsVowelY(line, i)) {
      masked[i] = kBlankMark;
    }
  }
  return masked;
}

std::string MaskAlternateLetters(std::string_view line, std::string_view letters) {
  ByteSet scratch;
  const ByteSet& isLetter = LetterTable(letters, scratch);
  std::string masked(line);
  bool hideNext = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (!isLetter[ByteAt(line, i)]) continue;
    if (hideNext) masked[i] = kBlankMark;
    hideNext = !hideNext;
  }
  return masked;
}

std::string MaskAllLetters(std::string_view line, std::string_view letters) {
  ByteSet scratch;
  const ByteSet& isLetter = LetterTable(letters, scratch);
  std::string masked(line);
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (isLetter[ByteAt(line, i)]) masked[i] = kBlankMark;
  }
  return masked;
}

std::string MaskLine(int maskMode, std::string_view line, std::string_view letters, std::string_view vowels) {
  switch (maskMode) {
    case 1: return MaskFirstLetters(line, letters);
    case 2: return MaskVowels(line, vowels);
    case 3: return MaskConsonants(line, vowels);
    case 4: return MaskAlternateLetters(line, letters);
    case 5: return MaskAllLetters(line, letters);
    default: return std::string(line);
  }
}

}  // namespace vellican

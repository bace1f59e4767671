// Fuzz target for the letter-hiding rules, over lines of characters of
// every kind: the input read as UTF-8, and read two bytes to a character
// (which reaches marks, other alphabets, CJK and the rest of the plane).
// Every rule keeps the length and puts "-" only where the source has a
// letter, or a "-"; every blank's answer is a letter; the all-letters rule
// hides every letter, and over the letters the consonant rule hides
// exactly what the vowel rule leaves.
#include "exercise/masking.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "console/unicode.h"

namespace {

using vellican::IsLetter;
using vellican::kBlankMark;

void Require(bool condition) {
  if (!condition) std::abort();
}

void Check(const std::u32string& line) {
  for (int mode = 1; mode <= 5; ++mode) {
    const std::u32string masked = vellican::MaskLine(mode, line);
    Require(masked.size() == line.size());
    for (std::size_t i = 0; i < line.size(); ++i) {
      if (masked[i] != line[i]) Require(masked[i] == kBlankMark && IsLetter(line[i]));
      if (vellican::IsBlank(masked, line, i)) Require(IsLetter(line[i]));
    }
  }
  const std::u32string vowels = vellican::MaskVowels(line);
  const std::u32string consonants = vellican::MaskConsonants(line);
  const std::u32string all = vellican::MaskAllLetters(line);
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (!IsLetter(line[i])) continue;
    Require(all[i] == kBlankMark);
    Require((vowels[i] == kBlankMark) != (consonants[i] == kBlankMark));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Check(vellican::FromUtf8(std::string_view(reinterpret_cast<const char*>(data), size)));
  std::u32string wide;
  for (std::size_t i = 0; i + 1 < size; i += 2) wide.push_back(char32_t{data[i]} << 8 | data[i + 1]);
  Check(wide);
  return 0;
}

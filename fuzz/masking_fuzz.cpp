// Fuzz target for the letter-hiding rules: every rule keeps the length and
// puts "-" only where the source has a byte the rule may hide, or a "-";
// the all-letters rule hides every letter, and within the codes 65 to 122
// the consonant rule hides exactly what the vowel rule leaves.
#include "exercise/masking.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

bool MayHide(int mode, unsigned char c) {
  if (mode == 3) return c >= 65 && c <= 122;
  return vellican::kLetterSet.find(static_cast<char>(c)) != std::string_view::npos;
}

std::string Mask(int mode, std::string_view line) {
  return vellican::MaskLine(mode, line, vellican::kLetterSet, vellican::kVowelSet);
}

void Check(int mode, std::string_view line) {
  const std::string masked = Mask(mode, line);
  if (masked.size() != line.size()) std::abort();
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (masked[i] == line[i]) continue;
    if (masked[i] != vellican::kBlankMark) std::abort();
    if (!MayHide(mode, static_cast<unsigned char>(line[i]))) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  for (int mode = 1; mode <= 5; ++mode) Check(mode, line);

  const std::string vowels = Mask(2, line);
  const std::string consonants = Mask(3, line);
  const std::string all = Mask(5, line);
  for (std::size_t i = 0; i < line.size(); ++i) {
    const auto c = static_cast<unsigned char>(line[i]);
    if (MayHide(5, c) && all[i] != vellican::kBlankMark) std::abort();
    if (c >= 65 && c <= 122 && (vowels[i] == vellican::kBlankMark) == (consonants[i] == vellican::kBlankMark)) {
      std::abort();
    }
  }
  return 0;
}

// Fuzz target for the letter-hiding rules: every rule keeps the length and
// puts "-" only where the source has a byte the rule may hide, or a "-".
#include "exercise/masking.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

bool MayHide(int mode, unsigned char c) {
  if (mode == 3) return c >= 65 && c <= 122;
  return vellican::kLetterSet.find(static_cast<char>(c)) !=
         std::string_view::npos;
}

void Check(int mode, std::string_view line) {
  const std::string masked =
      vellican::MaskLine(mode, line, vellican::kLetterSet, vellican::kVowelSet);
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
  return 0;
}

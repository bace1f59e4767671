// The way back from a character to its code page 437 byte.
#include "console/cp437.h"

#include <algorithm>
#include <cstddef>

namespace vellican {
namespace {

struct Reverse {
  char32_t codePoint;
  std::uint8_t byte;
};

// The glyphs of 127 to 255, sorted by character.
constexpr std::array<Reverse, 129> kReverse = [] {
  std::array<Reverse, 129> table{};
  for (std::size_t i = 0; i < table.size(); ++i) {
    table[i] = {kCp437Glyphs[127 + i], static_cast<std::uint8_t>(127 + i)};
  }
  std::sort(table.begin(), table.end(), [](Reverse a, Reverse b) { return a.codePoint < b.codePoint; });
  return table;
}();

}  // namespace

std::optional<std::uint8_t> Cp437Byte(char32_t c) {
  if (c < 0x80) {
    if (c >= 0x20 && c < 0x7F) return static_cast<std::uint8_t>(c);
    return std::nullopt;
  }
  auto it =
      std::lower_bound(kReverse.begin(), kReverse.end(), c, [](Reverse r, char32_t cp) { return r.codePoint < cp; });
  if (it == kReverse.end() || it->codePoint != c) return std::nullopt;
  return it->byte;
}

}  // namespace vellican

// Code page 437 on the terminal: the glyph of every byte in UTF-8, and plain
// ASCII stand-ins.
#include "console/terminal/cp437.h"

#include "console/cp437.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace vellican {
namespace {

// Stand-ins for terminals that cannot show the glyphs, in the same order.
constexpr std::string_view kAscii =
    " ?????*#o#?????*"   // 0x00
    "><|!?\?-|^v><+-^v"  // 0x10
    " !\"#$%&'()*+,-./0123456789:;<=>?"
    "@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_"
    "`abcdefghijklmnopqrstuvwxyz{|}~?"
    "CueaaaaceeeiiiAA"   // 0x80
    "E??ooouuyOUc?Y?f"   // 0x90
    "aiounNao?--?\?!<>"  // 0xA0
    "###|++++++|+++++"   // 0xB0
    "++++-++++++++=++"   // 0xC0: 0xCD is the double horizontal line
    "+++++++++++#####"   // 0xD0
    "aB??????????????"   // 0xE0
    "=?><||/~o..vn2# ";  // 0xF0
static_assert(kAscii.size() == 256);

// A glyph in UTF-8, kept in place so that views of it stay valid.
struct Utf8Glyph {
  char bytes[4] = {};
  std::size_t size = 0;
};

constexpr Utf8Glyph Encode(char32_t cp) {
  Utf8Glyph g;
  if (cp < 0x80) {
    g.bytes[g.size++] = static_cast<char>(cp);
  } else if (cp < 0x800) {
    g.bytes[g.size++] = static_cast<char>(0xC0 | (cp >> 6));
    g.bytes[g.size++] = static_cast<char>(0x80 | (cp & 0x3F));
  } else {  // every glyph of the code page lies in the Basic Multilingual Plane
    g.bytes[g.size++] = static_cast<char>(0xE0 | (cp >> 12));
    g.bytes[g.size++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    g.bytes[g.size++] = static_cast<char>(0x80 | (cp & 0x3F));
  }
  return g;
}

constexpr std::array<Utf8Glyph, 256> kUtf8 = [] {
  std::array<Utf8Glyph, 256> table{};
  for (std::size_t i = 0; i < table.size(); ++i) table[i] = Encode(kCp437Glyphs[i]);
  return table;
}();

}  // namespace

std::string_view Cp437ToUtf8(std::uint8_t ch) {
  const Utf8Glyph& g = kUtf8[ch];
  return {g.bytes, g.size};
}

char Cp437ToAscii(std::uint8_t ch) { return kAscii[ch]; }

}  // namespace vellican

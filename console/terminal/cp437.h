// Code page 437 glyphs for drawing the grid: in UTF-8, or as plain ASCII
// stand-ins.
#pragma once

#include <cstdint>
#include <string_view>

namespace vellican {

// The UTF-8 form of the glyph of a code page 437 byte (all 256, control codes included).
std::string_view Cp437ToUtf8(std::uint8_t ch);
// A plain ASCII stand-in for the glyph, for terminals that are not UTF-8.
char Cp437ToAscii(std::uint8_t ch);

}  // namespace vellican

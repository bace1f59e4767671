// Code page 437 glyphs as Unicode, for drawing the grid, and the way back
// for characters a UTF-8 terminal sends.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vellican {

// The UTF-8 form of the glyph of a code page 437 byte (all 256, control codes included).
std::string_view Cp437ToUtf8(std::uint8_t ch);
// A plain ASCII stand-in for the glyph, for terminals that are not UTF-8.
char Cp437ToAscii(std::uint8_t ch);
// The code page 437 byte whose glyph is this Unicode code point, if any.
std::optional<std::uint8_t> UnicodeToCp437(char32_t codePoint);

}  // namespace vellican

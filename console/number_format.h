// The text form of numbers on the screen: a sign position, the digits
// (reals to 7 significant digits, in the E form when they need it).
#pragma once

#include <cstdint>
#include <string>

namespace vellican {

// Integers keep all their digits: " 12", "-3", " 0".
std::string FormatNumber(std::int64_t value);
// Single-precision reals, taken exactly as stored: " 66.66666", " .05", " 1E+07".
std::string FormatNumber(float value);

}  // namespace vellican

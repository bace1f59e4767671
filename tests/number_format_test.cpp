// The text form of numbers: sign position, integers with all their digits,
// single-precision reals rounded to 7 significant digits on the value as
// stored, and the E form.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstdint>
#include <string>
#include <variant>

#include "console/number_format.h"

namespace vellican {
namespace {

TEST(FormatNumber, Table) {
  volatile float two = 2.0f, three = 3.0f, hundred = 200.0f;  // computed at run time, in single precision
  struct Case {
    std::variant<std::int64_t, float> value;
    const char* text;
  } cases[] = {
      // Integers (16- and 32-bit items) are never rounded and never in the E form.
      {std::int64_t{0}, " 0"},
      {std::int64_t{12}, " 12"},
      {std::int64_t{-3}, "-3"},
      {std::int64_t{-5}, "-5"},
      {std::int64_t{32767}, " 32767"},
      {std::int64_t{-32768}, "-32768"},
      {std::int64_t{100000000}, " 100000000"},
      {std::int64_t{2147483647}, " 2147483647"},
      {std::int64_t{-2147483647 - 1}, "-2147483648"},
      // Singles: fixed forms.
      {0.0f, " 0"},
      {-0.0f, " 0"},
      {85.0f, " 85"},
      {100.0f, " 100"},
      {-3.0f, "-3"},
      {85.5f, " 85.5"},
      {0.05f, " .05"},
      {-0.5f, "-.5"},
      {hundred / three, " 66.66666"},  // 66.666664...: seven sixes, no rounding up
      {66.66667f, " 66.66667"},
      {two / three, " .6666667"},  // 0.66666669...: the eighth digit rounds up
      {0.01f, " .01"},             // stored as 0.0099999997...: the carry runs through every digit
      {123456.7f, " 123456.7"},
      {1234567.0f, " 1234567"},  // seven digits: all of them, no point
      {9999999.0f, " 9999999"},
      {0.0000001f, " .0000001"},  // e = -7 is still fixed
      {0.0000012f, " .0000012"},
      // Singles: E forms.
      {10000000.0f, " 1E+07"},  // eight digits before the point
      {12345678.0f, " 1.234568E+07"},
      {12345665.0f, " 1.234567E+07"},  // exactly half: rounds up, not to even
      {12345674.0f, " 1.234567E+07"},
      {-10000000.0f, "-1E+07"},
      {0.00000015f, " 1.5E-07"},  // e = -8
      {1e-8f, " 1E-08"},          // stored just below 1E-08: rounds up into the next power of ten
      {0.00000001234f, " 1.234E-08"},
      {FLT_MAX, " 3.402823E+38"},
      {FLT_TRUE_MIN, " 1.401298E-45"},
  };
  for (const Case& c : cases) {
    const std::string got = std::visit([](auto v) { return FormatNumber(v); }, c.value);
    EXPECT_EQ(got, c.text) << "index " << (&c - cases);
  }
}

}  // namespace
}  // namespace vellican

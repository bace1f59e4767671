// The text form of number items: integers keep all their digits; reals are
// rounded to 7 significant digits (half up, on the value exactly as stored)
// and written fixed or in the E form.
#include "console/number_format.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace vellican {

std::string FormatNumber(std::int64_t value) {
  std::string s(1, value < 0 ? '-' : ' ');
  // Work in unsigned so the most negative value has its digits too.
  std::uint64_t magnitude = value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  char digits[24];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  while (n > 0) s.push_back(digits[--n]);
  return s;
}

std::string FormatNumber(float value) {
  if (value == 0.0f || std::isnan(value)) return " 0";
  std::string s(1, value < 0 ? '-' : ' ');
  if (std::isinf(value)) return s + "1.701412E+38";  // the largest value the form can show

  // Every digit of the value as stored: a float's exact decimal expansion
  // has fewer than 120 significant digits, and printf gives them exactly.
  char buffer[160];
  std::snprintf(buffer, sizeof buffer, "%.120e", std::fabs(static_cast<double>(value)));
  std::string digits;
  digits.push_back(buffer[0]);
  const char* p = buffer + 2;  // past "d."
  for (; *p != 'e'; ++p) digits.push_back(*p);
  int places = std::atoi(p + 1) + 1;  // value = 0.d1d2... x 10^places

  // Seven significant digits, a digit of 5 or more in the eighth place rounding up.
  bool roundUp = digits[7] >= '5';
  digits.resize(7);
  if (roundUp) {
    int i = 6;
    while (i >= 0 && digits[i] == '9') digits[i--] = '0';
    if (i >= 0) {
      ++digits[i];
    } else {
      digits.insert(digits.begin(), '1');
      digits.pop_back();
      ++places;
    }
  }
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

  const int n = static_cast<int>(digits.size());
  const int e = places - n;
  if (e < -7 || e > 7 || places > 7) {
    s.push_back(digits[0]);
    if (n > 1) s += "." + digits.substr(1);
    const int exponent = places - 1;
    s.push_back('E');
    s.push_back(exponent < 0 ? '-' : '+');
    const int a = std::abs(exponent);
    if (a < 10) s.push_back('0');
    s += std::to_string(a);
  } else if (places >= n) {
    s += digits + std::string(static_cast<std::size_t>(places - n), '0');
  } else if (places > 0) {
    s += digits.substr(0, static_cast<std::size_t>(places)) + "." + digits.substr(static_cast<std::size_t>(places));
  } else {
    s += "." + std::string(static_cast<std::size_t>(-places), '0') + digits;
  }
  return s;
}

}  // namespace vellican

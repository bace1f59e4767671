// The text form of number items: integers keep all their digits; reals are
// rounded to 7 significant digits (half up, on the value exactly as stored)
// and written fixed or in the E form.
#include "console/number_format.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>

namespace vellican {

namespace {

// A nonnegative integer in base 10^9, least significant limb first: big
// enough for a float's exact decimal expansion, whose integer part has at
// most 39 digits and whose mantissa times 5^149 (the smallest subnormal's
// fraction) at most 112.
class Decimal {
 public:
  // A mantissa: less than 2^24, one limb.
  explicit Decimal(std::uint32_t value) : limbs_{value}, size_(1) {}

  // Multiplies by 2^power (or 5^power).
  void Scale(int base, int power) {
    const std::uint32_t step = base == 2 ? 1u << 30 : 1220703125u;  // 2^30, 5^13
    const int stepPower = base == 2 ? 30 : 13;
    for (; power > 0; power -= stepPower) {
      std::uint64_t factor = step;
      if (power < stepPower) {
        factor = 1;
        for (int i = 0; i < power; ++i) factor *= static_cast<std::uint64_t>(base);
      }
      std::uint64_t carry = 0;
      for (int i = 0; i < size_; ++i) {
        const std::uint64_t product = limbs_[i] * factor + carry;
        limbs_[i] = static_cast<std::uint32_t>(product % kBase);
        carry = product / kBase;
      }
      while (carry != 0) {
        limbs_[size_++] = static_cast<std::uint32_t>(carry % kBase);
        carry /= kBase;
      }
    }
  }

  // Its digits, the most significant first.
  std::string Digits() const {
    std::string out;
    for (int i = size_ - 1; i >= 0; --i) {
      char limb[9];
      std::uint32_t v = limbs_[i];
      for (int j = 8; j >= 0; --j, v /= 10) limb[j] = static_cast<char>('0' + v % 10);
      int skip = 0;
      if (i == size_ - 1) {
        while (skip < 8 && limb[skip] == '0') ++skip;
      }
      out.append(limb + skip, limb + 9);
    }
    return out;
  }

 private:
  static constexpr std::uint32_t kBase = 1000000000;
  std::uint32_t limbs_[16]{};
  int size_;
};

}  // namespace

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

  // Every digit of the value as stored, worked out exactly: the magnitude
  // is mantissa x 2^exponent, which for a negative exponent is
  // mantissa x 5^-exponent / 10^-exponent.
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
  const int field = static_cast<int>((bits >> 23) & 0xFF);
  const std::uint32_t mantissa = field == 0 ? bits & 0x7FFFFF : (bits & 0x7FFFFF) | 0x800000;
  const int exponent2 = (field == 0 ? 1 : field) - 150;
  Decimal exact(mantissa);
  exact.Scale(exponent2 < 0 ? 5 : 2, std::abs(exponent2));
  std::string digits = exact.Digits();
  int places = static_cast<int>(digits.size()) + std::min(exponent2, 0);  // value = 0.d1d2... x 10^places
  if (digits.size() < 8) digits.resize(8, '0');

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

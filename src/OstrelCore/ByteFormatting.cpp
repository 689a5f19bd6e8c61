#include "OstrelCore/ByteFormatting.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

namespace OstrelCore::ByteFormatting {
namespace {

constexpr std::array<std::string_view, 6> kUnits = {"Б", "КБ", "МБ", "ГБ", "ТБ", "ПБ"};

// The value in tenths, rounded to the nearest tenth with ties to the even
// tenth. The decision is made on the exact binary value of the double, not on
// a decimal approximation of it: 1.25 is exactly a tie and goes down to 1.2,
// while the double nearest to 1.35 lies slightly above 1.35 and goes up.
//
// A finite double v >= 0 is m·2^e with an integer m < 2^53, so 10·v is the
// integer 10·m shifted by e; the bits shifted out are the exact remainder,
// compared against exactly one half. The caller passes values below 2^13
// (8192 ПБ is the largest), so the result fits easily.
std::uint64_t roundedTenths(double value) {
  if (!(value > 0)) return 0;
  int exponent = 0;
  const double fraction = std::frexp(value, &exponent);  // value = fraction·2^exponent, fraction in [0.5, 1)
  const auto mantissa = static_cast<std::uint64_t>(std::ldexp(fraction, 53));
  const int shift = 53 - exponent;               // value = mantissa·2^-shift
  const std::uint64_t tenTimes = mantissa * 10;  // < 2^57
  if (shift <= 0) return tenTimes << -shift;
  if (shift >= 64) return 0;  // 10·v < 2^57·2^-64, far below one half
  std::uint64_t quotient = tenTimes >> shift;
  const std::uint64_t remainder = tenTimes - (quotient << shift);
  const std::uint64_t half = std::uint64_t{1} << (shift - 1);
  if (remainder > half || (remainder == half && quotient % 2 == 1)) ++quotient;
  return quotient;
}

void appendDecimal(std::string& out, std::uint64_t value) {
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

}  // namespace

std::string human(std::int64_t bytes) {
  double value = 0.0;
  std::size_t index = 0;
  if (bytes > 0) {
    value = static_cast<double>(bytes);
    // The unit is chosen before rounding, so 1048575 bytes (1023.999 КБ) are
    // written as "1024 КБ". Dividing by 1024 is a multiplication by 2^-10 and
    // loses nothing. There is no unit above ПБ: larger values stay in ПБ.
    while (value >= 1024.0 && index + 1 < kUnits.size()) {
      value *= 0x1p-10;
      ++index;
    }
  }

  const std::uint64_t tenths = roundedTenths(value);
  std::string text;
  appendDecimal(text, tenths / 10);
  if (tenths % 10 != 0) {
    text += ',';
    text += static_cast<char>('0' + tenths % 10);
  }
  text += ' ';
  text += kUnits[index];
  return text;
}

}  // namespace OstrelCore::ByteFormatting

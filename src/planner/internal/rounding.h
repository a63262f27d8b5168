// Rounding of times to whole frames and milliseconds.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace dr {

// x rounded to the nearest integer, halves away from zero. Values beyond the int64 range are
// held at its ends (a plain cast would be undefined there) and NaN gives 0.
inline std::int64_t roundToInt64(double x) {
  constexpr double kLimit = 9.2233720368547748e18;  // 2^63, the first double past INT64_MAX
  const double r = std::round(x);
  if (std::isnan(r)) return 0;
  if (r >= kLimit) return std::numeric_limits<std::int64_t>::max();
  if (r < -kLimit) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(r);
}

}  // namespace dr

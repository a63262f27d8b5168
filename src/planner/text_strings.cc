/*
 * Parses a number strictly, accepting a string only when from_chars consumes it to the end.
 */
#include "planner/text_strings.h"

#include <charconv>
#include <system_error>

namespace dr {
std::optional<double> parseWholeDouble(std::string_view s) {
  // from_chars takes a leading '-' but not '+'.
  if (s.size() > 1 && s.front() == '+' && s[1] != '-') s.remove_prefix(1);
  double value = 0;
  const char* end = s.data() + s.size();
  const auto [ptr, ec] = std::from_chars(s.data(), end, value);
  // Trailing text such as the "px" of "12px" leaves ptr before end.
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

}  // namespace dr

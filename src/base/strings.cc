#include "base/strings.h"

namespace dr {

std::string_view TrimSpace(std::string_view s) {
  const auto first = s.find_first_not_of(kAsciiSpace);
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(kAsciiSpace);
  return s.substr(first, last - first + 1);
}

bool IsBlank(std::string_view s) {
  return s.find_first_not_of(kAsciiSpace) == std::string_view::npos;
}

std::string AsciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = AsciiLower(c);
  return out;
}

}  // namespace dr

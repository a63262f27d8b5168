#include "backend/db/timestamp_text.h"

#include <string>

namespace dr::db {
namespace {

constexpr std::size_t kDateLength = 10;  // "YYYY-MM-DD"

// Position of a zone suffix ("Z", "+hh", "-hh:mm") after the time of day, or npos.
std::size_t zoneStart(const std::string& text) {
  for (std::size_t i = kDateLength + 1; i < text.size(); ++i) {
    const char c = text[i];
    if (c == 'Z' || c == 'z' || c == '+' || c == '-') return i;
  }
  return std::string::npos;
}

}  // namespace

std::expected<Timestamp, Error> ParseDbTimestamp(std::string_view text) {
  std::string rfc(text);
  if (rfc.size() == kDateLength) rfc += "T00:00:00";
  if (rfc.size() > kDateLength && rfc[kDateLength] == ' ') rfc[kDateLength] = 'T';
  const std::size_t zone = zoneStart(rfc);
  if (zone == std::string::npos) {
    rfc += 'Z';
  } else if (rfc[zone] != 'Z' && rfc[zone] != 'z') {
    const std::size_t digits = rfc.size() - zone - 1;
    if (digits == 2) rfc += ":00";  // "+00" -> "+00:00"
  }
  return ParseRFC3339(rfc);
}

}  // namespace dr::db

/*
 * Small text helpers for trimming, lower-casing, shortening and quoting. TrimSpace and Utf8Prefix
 * return views into their argument, so that text must outlive the result.
 */
#include "base/strings.h"

#include <fmt/format.h>

#include <algorithm>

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

std::string_view Utf8Prefix(std::string_view s, std::size_t max_chars) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Bytes of the form 10xxxxxx continue a UTF-8 character and are not counted. For "aéb" and a
    // limit of 2, the cut falls at byte 3, before "b", so no character is split.
    const bool continuation = (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80;
    if (continuation) continue;
    if (chars == max_chars) return s.substr(0, i);
    ++chars;
  }
  return s;
}

std::string QuoteText(std::string_view s) {
  std::string out = "\"";
  for (const char c : s) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else if (byte < 0x20 || byte == 0x7f) {
      // Bytes from 0x80 up are not escaped, which leaves UTF-8 text readable; 0x1b becomes "\x1b".
      out += fmt::format("\\x{:02x}", byte);
    } else {
      out += c;
    }
  }
  return out + '"';
}

std::string OneLineText(std::string_view s) {
  // Without the unsigned cast, UTF-8 bytes would be negative where char is signed and would count
  // as control characters.
  const bool plain = std::ranges::none_of(
      s, [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
  return plain ? std::string(s) : QuoteText(s);
}

}  // namespace dr

#include "backend/media/lenient_url.h"

#include <fmt/format.h>

namespace dr {
namespace {

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool isControl(unsigned char c) { return c < 0x20 || c == 0x7f; }

// Bytes RFC 3986 allows in a path, query or fragment, besides "%" and the delimiters that end
// the part (which the caller handles).
bool isStrictPartByte(unsigned char c) {
  if (c >= 0x80) return false;
  const char ch = static_cast<char>(c);
  if (isAlpha(ch) || isDigit(ch)) return true;
  static constexpr std::string_view kAllowed = "-._~!$&'()*+,;=:@/?";
  return kAllowed.find(ch) != std::string_view::npos;
}

bool startsEscape(std::string_view text, std::size_t at) {
  return at + 2 < text.size() && isHex(text[at + 1]) && isHex(text[at + 2]);
}

// The length of "scheme://authority" at the start of `text`, or of "//authority" for a
// network-path reference; 0 when there is none. A scheme without "//" has no authority.
std::size_t authorityEnd(std::string_view text) {
  std::size_t pos = 0;
  if (!text.empty() && isAlpha(text[0])) {
    std::size_t i = 1;
    while (i < text.size() && (isAlpha(text[i]) || isDigit(text[i]) || text[i] == '+' ||
                               text[i] == '-' || text[i] == '.')) {
      ++i;
    }
    if (i < text.size() && text[i] == ':') pos = i + 1;
  }
  if (text.substr(pos, 2) != "//") return pos;
  const std::size_t end = text.find_first_of("/?#", pos + 2);
  return end == std::string_view::npos ? text.size() : end;
}

}  // namespace

std::optional<std::string> encodeLenientURL(std::string_view text) {
  for (const char c : text) {
    if (isControl(static_cast<unsigned char>(c))) return std::nullopt;
  }
  const std::size_t head = authorityEnd(text);
  std::string out(text.substr(0, head));
  out.reserve(text.size() + text.size() / 4);
  enum class Part { kPath, kQuery, kFragment } part = Part::kPath;
  for (std::size_t i = head; i < text.size(); ++i) {
    const char c = text[i];
    const auto byte = static_cast<unsigned char>(c);
    if (c == '?' && part == Part::kPath) {
      part = Part::kQuery;
    } else if (c == '#' && part != Part::kFragment) {
      part = Part::kFragment;
    } else if (c == '%') {
      // Only the query keeps a lone "%" (a lenient parser reads the query raw).
      if (part == Part::kQuery && !startsEscape(text, i)) {
        out += "%25";
        continue;
      }
    } else if (!isStrictPartByte(byte)) {
      out += fmt::format("%{:02X}", byte);
      continue;
    }
    out.push_back(c);
  }
  return out;
}

}  // namespace dr

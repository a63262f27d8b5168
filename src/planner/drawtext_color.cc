/*
 * Turns a colour written in a document into one word that drawtext accepts, or white. The text is
 * trimmed, then tried as rgb()/rgba() notation, as a "#" form and as a plain name, in that order.
 * The first form that fits decides, and text that fits none falls through to the fallback colour.
 */
#include "planner/drawtext_color.h"

#include <fmt/format.h>
#include <re2/re2.h>

#include <algorithm>
#include <cctype>

#include "planner/text_strings.h"

namespace dr {
namespace {

constexpr std::string_view kFallbackColor = "white";

// rgb or rgba notation: three or four unsigned decimal components.
const RE2& drawTextRGBAColorPattern() {
  // Compiled on the first call and kept for later ones. The ^ and $ anchors make PartialMatch
  // cover the whole text, and a minus sign or a percent sign matches no component.
  static const RE2 pattern(
      R"((?i)^rgba?\s*\(\s*([0-9.]+)\s*,\s*([0-9.]+)\s*,\s*([0-9.]+)(?:\s*,\s*([0-9.]+))?\s*\)$)");
  return pattern;
}

double componentOrZero(const std::string& text) { return parseWholeDouble(text).value_or(0); }

int channel(const std::string& text) {
  // The clamp comes before the cast, which then drops the fraction: 300 gives 255, 1.9 gives 1,
  // and "1.2.3", which is no number, gives 0.
  return static_cast<int>(std::clamp(componentOrZero(text), 0.0, 255.0));
}

std::string fromRGBA(const std::string& r, const std::string& g, const std::string& b,
                     const std::string& a) {
  // The fourth group is empty when the notation has three components, which means opaque.
  const double alpha = a.empty() ? 1.0 : std::clamp(componentOrZero(a), 0.0, 1.0);
  return fmt::format("0x{:02X}{:02X}{:02X}@{:.4f}", channel(r), channel(g), channel(b), alpha);
}

bool allHex(std::string_view digits) {
  return std::all_of(digits.begin(), digits.end(),
                     [](unsigned char c) { return std::isxdigit(c) != 0; });
}

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// "#rgb", "#rrggbb" or "#rrggbbaa" (digits checked); anything else white.
std::string fromHash(std::string_view color) {
  // The caller has seen the leading '#', so there is a character to skip.
  const std::string_view digits = color.substr(1);
  if (!allHex(digits)) return std::string(kFallbackColor);
  // Sizes count the '#': 4 is "#abc", whose digits double to AABBCC.
  if (color.size() == 4) {
    std::string doubled;
    for (const char c : digits) doubled.append(2, c);
    return "0x" + upper(doubled);
  }
  if (color.size() == 7 || color.size() == 9) return "0x" + upper(digits);
  return std::string(kFallbackColor);
}

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Digits with at most one '.', and at least one digit.
bool isDecimal(std::string_view s) {
  const auto dots = std::count(s.begin(), s.end(), '.');
  const auto digits = std::count_if(s.begin(), s.end(), isDigit);
  // The sum equals the length just when no other character is present.
  return dots <= 1 && digits >= 1 && static_cast<std::size_t>(dots + digits) == s.size();
}

// A colour name such as "red" or "white@0.5": nothing that the option parser could read as
// another option, filter or link.
bool isPlainColorName(std::string_view color) {
  const std::string_view name = color.substr(0, color.find('@'));
  if (name.empty() || !std::all_of(name.begin(), name.end(), isAsciiLetter)) return false;
  if (name.size() == color.size()) return true;
  // For "white@" this passes an empty text, which fails for want of a digit.
  return isDecimal(color.substr(name.size() + 1));
}

}  // namespace

std::string resolveDrawTextColor(std::string_view rawColor) {
  const std::string_view color = TrimSpace(rawColor);
  if (color.empty()) return std::string(kFallbackColor);
  std::string r, g, b, a;
  if (RE2::PartialMatch(color, drawTextRGBAColorPattern(), &r, &g, &b, &a)) {
    return fromRGBA(r, g, b, a);
  }
  if (color.front() == '#') return fromHash(color);
  if (isPlainColorName(color)) return std::string(color);
  return std::string(kFallbackColor);
}

}  // namespace dr

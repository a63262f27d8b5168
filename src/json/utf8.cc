/*
 * Checks and repairs UTF-8. Validation of a whole text goes to simdjson, while repair walks the
 * text with ValidSequenceLength, copying each valid sequence and writing U+FFFD for a single byte
 * wherever that returns 0.
 */
#include "json/utf8.h"

#include <simdjson.h>

namespace dr::json {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

bool InRange(char c, unsigned lo, unsigned hi) {
  const auto b = static_cast<unsigned char>(c);
  return b >= lo && b <= hi;
}

}  // namespace

bool IsValidUtf8(std::string_view text) {
  return simdjson::validate_utf8(text.data(), text.size());
}

std::size_t ValidSequenceLength(std::string_view text) {
  if (text.empty()) return 0;
  const auto lead = static_cast<unsigned char>(text[0]);
  if (lead < 0x80) return 1;
  // The allowed range of the second byte and the sequence length, by lead byte (RFC 3629).
  unsigned lo = 0x80, hi = 0xBF;
  std::size_t length = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    // Continuation bytes (0x80 to 0xBF), the overlong leads 0xC0 and 0xC1, and 0xF5 to 0xFF cannot
    // start a sequence.
    return 0;
  }
  // The size test comes first so that text[1] is not read past a truncated sequence.
  if (text.size() < length || !InRange(text[1], lo, hi)) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (!InRange(text[i], 0x80, 0xBF)) return 0;
  }
  return length;
}

std::string ReplaceInvalidUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  while (!text.empty()) {
    const std::size_t n = ValidSequenceLength(text);
    if (n == 0) {
      out += kReplacement;
      // Dropping one byte gives the next a chance to start a sequence: E2 82 'z' yields two
      // replacements and keeps the z.
      text.remove_prefix(1);
      continue;
    }
    out.append(text.substr(0, n));
    text.remove_prefix(n);
  }
  return out;
}

}  // namespace dr::json

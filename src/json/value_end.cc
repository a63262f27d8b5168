#include "json/value_end.h"

namespace dr::json {
namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Bytes that may continue a number: digits, sign, point and exponent.
bool continuesNumber(char c) {
  return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

void start(ValueEnd& s, char c) {
  using Mode = ValueEnd::Mode;
  if (c == '{' || c == '[') {
    s.mode = Mode::kNested;
    s.depth = 1;
  } else if (c == '"') {
    s.mode = Mode::kString;
  } else if (c == '-' || (c >= '0' && c <= '9')) {
    s.mode = Mode::kNumber;
  } else if (c == 't' || c == 'n' || c == 'f') {
    s.mode = Mode::kLiteral;
    s.literal_left = c == 'f' ? 4 : 3;
  } else {
    s.mode = Mode::kComplete;  // not a value: the decoder says why
  }
}

// One byte of a string; true at its closing quote.
bool closesString(ValueEnd& s, char c) {
  if (s.escaped) {
    s.escaped = false;
  } else if (c == '\\') {
    s.escaped = true;
  } else if (c == '"') {
    return true;
  }
  return false;
}

}  // namespace

bool FeedValueEnd(ValueEnd& s, std::string_view chunk) {
  using Mode = ValueEnd::Mode;
  for (const char c : chunk) {
    switch (s.mode) {
      case Mode::kLeading:
        if (!isSpace(c)) start(s, c);
        break;
      case Mode::kString:
        if (closesString(s, c)) s.mode = Mode::kComplete;
        break;
      case Mode::kNumber:
        if (!continuesNumber(c)) s.mode = Mode::kComplete;
        break;
      case Mode::kLiteral:
        // A wrong letter ends the literal too; the scanner reports it.
        if (--s.literal_left == 0 || c < 'a' || c > 'z') s.mode = Mode::kComplete;
        break;
      case Mode::kNested:
        if (s.in_string) {
          s.in_string = !closesString(s, c);
        } else if (c == '"') {
          s.in_string = true;
        } else if (c == '{' || c == '[') {
          ++s.depth;
        } else if ((c == '}' || c == ']') && --s.depth == 0) {
          s.mode = Mode::kComplete;
        }
        break;
      case Mode::kComplete:
        return true;
    }
  }
  return s.complete();
}

}  // namespace dr::json

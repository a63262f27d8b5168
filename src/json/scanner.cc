/*
 * Checks the syntax of the first JSON value in a text and finds where it ends, without building
 * anything. A loop moves between three states, value, object key and after value, while a stack of
 * open containers tells which bracket or separator may follow. Nesting therefore costs heap memory
 * and not call depth. Each step leaves the position on the next unread byte, or on the offending
 * byte when it fails, because the error message quotes the byte found there. QuoteChar renders
 * that byte for the messages.
 */
#include "json/scanner.h"

#include <fmt/format.h>

#include <vector>

namespace dr::json {
namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHex(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// One pass over the first value; `pos_` is the next byte to look at.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  // Returns the offset just past the first value, leading blanks included: " 42 x" gives 3. Text
  // that is empty or blank fails with "EOF", while text that breaks off inside a value fails with
  // "unexpected EOF".
  std::expected<std::size_t, Error> Run() {
    SkipSpace();
    if (AtEnd()) return Fail(MakeError("EOF"));
    State state = State::kValue;
    for (;;) {
      Status step = state == State::kValue       ? ScanValue(state)
                    : state == State::kObjectKey ? ScanObjectKey(state)
                                                 : ScanAfterValue(state);
      if (!step) return Fail(step.error());
      if (state == State::kDone) return pos_;
    }
  }

 private:
  enum class State { kValue, kObjectKey, kAfterValue, kDone };
  enum class Container { kObject, kArray };

  bool AtEnd() const { return pos_ >= text_.size(); }
  char Peek() const { return text_[pos_]; }
  void SkipSpace() {
    while (!AtEnd() && IsSpace(Peek())) ++pos_;
  }
  // Quotes the byte at the current position, so the caller must have ruled out the end of the
  // text.
  std::unexpected<Error> Invalid(std::string_view context) const {
    return Failf("invalid character {} {}", QuoteChar(static_cast<unsigned char>(Peek())), context);
  }
  static std::unexpected<Error> UnexpectedEof() { return Fail(MakeError("unexpected EOF")); }

  Status Open(Container kind) {
    // Tested before the push, so exactly kMaxDepth containers may be open at once and one more
    // fails.
    if (stack_.size() >= kMaxDepth) return Fail(MakeError("exceeded max depth"));
    stack_.push_back(kind);
    ++pos_;
    return {};
  }

  // A value starts at the next non-blank byte.
  [[nodiscard]] Status ScanValue(State& state) {
    SkipSpace();
    if (AtEnd()) return UnexpectedEof();
    const char c = Peek();
    if (c == '{' || c == '[') {
      const bool object = c == '{';
      if (Status s = Open(object ? Container::kObject : Container::kArray); !s) return s;
      SkipSpace();
      if (AtEnd()) return UnexpectedEof();
      // An empty container is closed here because the states that follow a bracket or comma demand
      // a value or a key. That is also why "[1,]" fails: after the comma, ']' cannot begin a
      // value.
      if (Peek() == (object ? '}' : ']')) {
        ++pos_;
        stack_.pop_back();
        state = State::kAfterValue;
        return {};
      }
      state = object ? State::kObjectKey : State::kValue;
      return {};
    }
    // Set before the scan because scalars complete in one step; on failure the loop stops and the
    // state no longer matters.
    state = State::kAfterValue;
    if (c == '"') return ScanString();
    if (c == '-' || IsDigit(c)) return ScanNumber();
    if (c == 't') return ScanLiteral("true");
    if (c == 'f') return ScanLiteral("false");
    if (c == 'n') return ScanLiteral("null");
    return Invalid("looking for beginning of value");
  }

  // A key and its colon, inside an object.
  [[nodiscard]] Status ScanObjectKey(State& state) {
    SkipSpace();
    if (AtEnd()) return UnexpectedEof();
    if (Peek() != '"') return Invalid("looking for beginning of object key string");
    if (Status s = ScanString(); !s) return s;
    SkipSpace();
    if (AtEnd()) return UnexpectedEof();
    if (Peek() != ':') return Invalid("after object key");
    ++pos_;
    state = State::kValue;
    return {};
  }

  // After a complete value: the end of the document, a comma or a closing bracket.
  [[nodiscard]] Status ScanAfterValue(State& state) {
    // Tested before blanks are skipped, so the reported length ends right at the value and nothing
    // behind it is looked at.
    if (stack_.empty()) {
      state = State::kDone;
      return {};
    }
    SkipSpace();
    if (AtEnd()) return UnexpectedEof();
    const bool object = stack_.back() == Container::kObject;
    const char c = Peek();
    if (c == ',') {
      ++pos_;
      state = object ? State::kObjectKey : State::kValue;
      return {};
    }
    if (c == (object ? '}' : ']')) {
      ++pos_;
      // The state stays after-value, since the closed container is itself a complete value of the
      // one around it. In "[[1]]" the second bracket is handled by the next round.
      stack_.pop_back();
      return {};
    }
    return Invalid(object ? "after object key:value pair" : "after array element");
  }

  [[nodiscard]] Status ScanString() {
    ++pos_;  // the opening quote
    for (;;) {
      while (!AtEnd()) {
        // The unsigned type matters: where char is signed, bytes from 0x80 up would be negative
        // and be taken for control characters. As it is, they pass through without a UTF-8 check.
        const auto c = static_cast<unsigned char>(Peek());
        if (c == '"' || c == '\\' || c < 0x20) break;
        ++pos_;
      }
      if (AtEnd()) return UnexpectedEof();
      const char c = Peek();
      if (c == '"') {
        ++pos_;
        return {};
      }
      if (c != '\\') return Invalid("in string literal");
      if (Status s = ScanEscape(); !s) return s;
    }
  }

  [[nodiscard]] Status ScanEscape() {
    ++pos_;  // the backslash
    if (AtEnd()) return UnexpectedEof();
    const char c = Peek();
    ++pos_;
    switch (c) {
      case '"':
      case '\\':
      case '/':
      case 'b':
      case 'f':
      case 'n':
      case 'r':
      case 't':
        return {};
      case 'u':
        // Only the four hex digits are checked; whether surrogates pair up is not a matter of
        // syntax here.
        for (int i = 0; i < 4; ++i, ++pos_) {
          if (AtEnd()) return UnexpectedEof();
          if (!IsHex(Peek())) return Invalid("in \\u hexadecimal character escape");
        }
        return {};
      default:
        // Steps back onto the character after the backslash, so that the message quotes it.
        --pos_;
        return Invalid("in string escape code");
    }
  }

  // Skips digits; false when there was none.
  bool SkipDigits() {
    const std::size_t start = pos_;
    while (!AtEnd() && IsDigit(Peek())) ++pos_;
    return pos_ > start;
  }

  // -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)? ; the number ends at the first other byte.
  [[nodiscard]] Status ScanNumber() {
    if (Peek() == '-') {
      ++pos_;
      if (AtEnd()) return UnexpectedEof();
      if (!IsDigit(Peek())) return Invalid("in numeric literal");
    }
    // A leading zero ends the integer part. "01" is thus the value 0 followed by unread text,
    // while "[01]" fails on the 1 as an invalid character after an array element.
    if (Peek() == '0') {
      ++pos_;
    } else {
      // The result can be ignored: the caller or the check after the minus sign has already seen a
      // digit.
      SkipDigits();
    }
    if (!AtEnd() && Peek() == '.') {
      ++pos_;
      if (AtEnd()) return UnexpectedEof();
      if (!SkipDigits()) return Invalid("after decimal point in numeric literal");
    }
    if (!AtEnd() && (Peek() == 'e' || Peek() == 'E')) {
      ++pos_;
      if (!AtEnd() && (Peek() == '+' || Peek() == '-')) ++pos_;
      if (AtEnd()) return UnexpectedEof();
      if (!SkipDigits()) return Invalid("in exponent of numeric literal");
    }
    return {};
  }

  [[nodiscard]] Status ScanLiteral(std::string_view word) {
    ++pos_;  // the first letter, already matched
    for (std::size_t i = 1; i < word.size(); ++i, ++pos_) {
      if (AtEnd()) return UnexpectedEof();
      if (Peek() != word[i]) {
        // For "txue" this gives: invalid character 'x' in literal true (expecting 'r').
        return Invalid(fmt::format("in literal {} (expecting {})", word,
                                   QuoteChar(static_cast<unsigned char>(word[i]))));
      }
    }
    return {};
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  std::vector<Container> stack_;
};

// Whether Go's strconv would print the Latin-1 code point c (0x80..0xFF) as it is.
bool IsPrintableLatin1(unsigned char c) { return c > 0xA0 && c != 0xAD; }

}  // namespace

std::expected<std::size_t, Error> FirstValueLength(std::string_view text) {
  return Scanner(text).Run();
}

std::string QuoteChar(unsigned char c) {
  switch (c) {
    case '\'':
      return "'\\''";
    case '\\':
      return "'\\\\'";
    case '\a':
      return "'\\a'";
    case '\b':
      return "'\\b'";
    case '\f':
      return "'\\f'";
    case '\n':
      return "'\\n'";
    case '\r':
      return "'\\r'";
    case '\t':
      return "'\\t'";
    case '\v':
      return "'\\v'";
    default:
      break;
  }
  if (c < 0x20 || c == 0x7F) return fmt::format("'\\x{:02x}'", c);
  if (c < 0x80) return fmt::format("'{}'", static_cast<char>(c));
  // A byte outside ASCII is quoted as the code point of the same number, in UTF-8.
  if (!IsPrintableLatin1(c)) return fmt::format("'\\u{:04x}'", c);
  // Two-byte UTF-8 holds the top two bits in the first byte and the low six in the second: 0xE9
  // becomes 0xC3 0xA9.
  const char utf8[2] = {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
  return fmt::format("'{}'", std::string_view(utf8, 2));
}

}  // namespace dr::json

/*
 * Builds JSON text by appending to one string, with a single comma flag shared by the writing
 * calls. Values held in memory are walked recursively through the two Write overloads, which end
 * in the same calls a user makes directly. An error does not stop the writing: the first one is
 * kept and Finish returns it in place of the text. The caller must pair Begin with End calls and
 * put Key before each member's value, since nothing here checks the order.
 */
#include "json/writer.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

#include "json/scanner.h"
#include "json/utf8.h"

namespace dr::json {
namespace {

constexpr char kHex[] = "0123456789abcdef";
// Fixed notation inside this band, exponent form outside it (as Go and JavaScript print).
constexpr double kFixedMin = 1e-6;
constexpr double kFixedLimit = 1e21;

// Takes four bits at a time from the top, so 0x2028 gives 2, 0, 2, 8; code must fit in 16 bits.
void AppendUnicodeEscape(std::string& out, unsigned code) {
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(code >> shift) & 0xF];
}

// The escape of an ASCII byte inside a string, or nullptr when it is written as it is.
const char* ShortEscape(char c) {
  switch (c) {
    case '"':
      return "\\\"";
    case '\\':
      return "\\\\";
    case '\b':
      return "\\b";
    case '\f':
      return "\\f";
    case '\n':
      return "\\n";
    case '\r':
      return "\\r";
    case '\t':
      return "\\t";
    default:
      return nullptr;
  }
}

bool IsHtmlSpecial(char c) { return c == '<' || c == '>' || c == '&'; }

// U+2028 LINE SEPARATOR and U+2029 PARAGRAPH SEPARATOR, which JavaScript treats as line ends.
bool IsLineSeparator(std::string_view sequence) {
  return sequence == "\xE2\x80\xA8" || sequence == "\xE2\x80\xA9";
}

// Copies raw JSON text without the white space between tokens, escaping inside strings what
// the writer escapes.
void AppendCompacted(std::string& out, std::string_view json, bool escape_html) {
  // Expects text that FirstValueLength has accepted, so quotes are balanced and a backslash has a
  // byte after it.
  bool in_string = false;
  for (std::size_t i = 0; i < json.size(); ++i) {
    const char c = json[i];
    if (!in_string) {
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
      if (c == '"') in_string = true;
      out += c;
      continue;
    }
    if (c == '\\') {
      out += c;
      out += json[++i];
      continue;
    }
    if (c == '"') in_string = false;
    if (escape_html && IsHtmlSpecial(c)) {
      AppendUnicodeEscape(out, static_cast<unsigned char>(c));
      continue;
    }
    // Near the end substr returns fewer than three bytes and the comparison fails, so json[i + 2]
    // is read just after a full match.
    if (IsLineSeparator(json.substr(i, 3))) {
      AppendUnicodeEscape(out, json[i + 2] == '\xA8' ? 0x2028 : 0x2029);
      i += 2;
      continue;
    }
    out += c;
  }
}

// Rewrites d.ddde±XX in fixed notation with the same digits ("1.2345e+20" gives
// "123450000000000000000", "2.5e-03" gives "0.0025").
std::string FixedFromScientific(std::string_view scientific) {
  std::string text;
  if (scientific.front() == '-') {
    text += '-';
    scientific.remove_prefix(1);
  }
  const std::size_t e = scientific.find('e');
  std::string digits;
  for (char c : scientific.substr(0, e)) {
    if (c != '.') digits += c;
  }
  int exponent = 0;
  std::string_view exponent_text = scientific.substr(e + 1);
  // std::from_chars accepts a minus sign but not a plus.
  if (exponent_text.front() == '+') exponent_text.remove_prefix(1);
  std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);
  if (exponent < 0) {
    text += "0.";
    // For "2.5e-03" the exponent -3 gives two zeros after the point, then the digits 25: 0.0025.
    text.append(static_cast<std::size_t>(-exponent - 1), '0');
    return text + digits;
  }
  // "1.25e+01" has two integer digits and splits into 12.5; "1.2e+01" has no digits left over and
  // gets no point.
  const auto integer_digits = static_cast<std::size_t>(exponent) + 1;
  if (digits.size() <= integer_digits) {
    digits.append(integer_digits - digits.size(), '0');
    return text + digits;
  }
  return text + digits.substr(0, integer_digits) + "." + digits.substr(integer_digits);
}

}  // namespace

std::optional<std::string> FormatNumber(double number) {
  if (!std::isfinite(number)) return std::nullopt;
  // The shortest digits that read back as `number`, as d.ddde±XX.
  char buffer[64];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, number, std::chars_format::scientific);
  std::string_view scientific(buffer, static_cast<std::size_t>(result.ptr - buffer));
  const double magnitude = std::fabs(number);
  // Zero lies below kFixedMin but must print as "0" or "-0", so it is kept out of the exponent
  // form.
  if (magnitude != 0 && (magnitude < kFixedMin || magnitude >= kFixedLimit)) {
    std::string text(scientific);
    // "1e-07" becomes "1e-7"; positive exponents keep their two digits ("1e+21").
    const std::size_t n = text.size();
    // Matches just a two-digit exponent with a leading zero: "1e-10" and "1e-100" stay as they
    // are.
    if (n >= 4 && text[n - 4] == 'e' && text[n - 3] == '-' && text[n - 2] == '0') {
      text.erase(n - 2, 1);
    }
    return text;
  }
  return FixedFromScientific(scientific);
}

void AppendQuoted(std::string& out, std::string_view text, bool escape_html) {
  out += '"';
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      if (const char* escape = ShortEscape(c)) {
        out += escape;
      } else if (byte < 0x20 || (escape_html && IsHtmlSpecial(c))) {
        AppendUnicodeEscape(out, byte);
      } else {
        out += c;
      }
      ++i;
      continue;
    }
    const std::size_t n = ValidSequenceLength(text.substr(i));
    if (n == 0) {
      out += "\\ufffd";
      ++i;
      continue;
    }
    const std::string_view sequence = text.substr(i, n);
    if (IsLineSeparator(sequence)) {
      AppendUnicodeEscape(out, sequence[2] == '\xA8' ? 0x2028 : 0x2029);
    } else {
      out += sequence;
    }
    i += n;
  }
  out += '"';
}

// One flag serves all nesting levels without a stack: opening a container clears it, and closing
// one sets it, because the closed container is itself a value of its parent. In [[1],2] the inner
// "]" sets it, so a comma precedes the 2.
void Writer::BeforeValue() {
  if (need_comma_) out_ += ',';
  need_comma_ = true;
}

void Writer::Fail(Error error) {
  if (!error_) error_ = std::move(error);
}

void Writer::BeginObject() {
  BeforeValue();
  out_ += '{';
  need_comma_ = false;
}

void Writer::EndObject() {
  out_ += '}';
  need_comma_ = true;
}

void Writer::BeginArray() {
  BeforeValue();
  out_ += '[';
  need_comma_ = false;
}

void Writer::EndArray() {
  out_ += ']';
  need_comma_ = true;
}

void Writer::Key(std::string_view key) {
  // Writes the comma between members; the flag is then cleared so that the value follows the colon
  // directly.
  BeforeValue();
  AppendQuoted(out_, key, options_.escape_html);
  out_ += ':';
  need_comma_ = false;
}

void Writer::String(std::string_view text) {
  BeforeValue();
  AppendQuoted(out_, text, options_.escape_html);
}

void Writer::Number(double number) {
  BeforeValue();
  if (std::optional<std::string> text = FormatNumber(number)) {
    out_ += *text;
    return;
  }
  // NaN is tested first because it compares false with 0 and would otherwise be named "-Inf".
  // Nothing is appended for the number, but the recorded error keeps the gap from reaching the
  // caller.
  const char* name = std::isnan(number) ? "NaN" : number > 0 ? "+Inf" : "-Inf";
  Fail(Errorf("json: unsupported value: {}", name));
}

void Writer::Int(std::int64_t number) {
  BeforeValue();
  // The longest value, -9223372036854775808, takes 20 characters.
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
  out_.append(buffer, result.ptr);
}

void Writer::Bool(bool flag) {
  BeforeValue();
  out_ += flag ? "true" : "false";
}

void Writer::Null() {
  BeforeValue();
  out_ += "null";
}

void Writer::RawJson(std::string_view json) {
  BeforeValue();
  const std::expected<std::size_t, Error> length = FirstValueLength(json);
  if (!length) {
    Fail(Errorf("json: invalid raw JSON value: {}", length.error().message));
    return;
  }
  // FirstValueLength stops at the end of the first value, so what follows needs its own check: "{}
  // {}" fails, while "{}" and a newline passes.
  const std::string_view rest = json.substr(*length);
  if (rest.find_first_not_of(" \t\n\r") != std::string_view::npos) {
    Fail(MakeError("json: invalid raw JSON value: text after the value"));
    return;
  }
  AppendCompacted(out_, json.substr(0, *length), options_.escape_html);
}

void Writer::Write(const Object& object) {
  // Sorting pointers leaves the const object in its own order and copies no members. Keys are
  // compared as unsigned bytes, so "B" comes before "a".
  std::vector<const Member*> members;
  members.reserve(object.size());
  for (const Member& m : object) members.push_back(&m);
  std::sort(members.begin(), members.end(),
            [](const Member* a, const Member* b) { return a->key < b->key; });
  BeginObject();
  for (const Member* m : members) {
    Key(m->key);
    Write(m->value);
  }
  EndObject();
}

void Writer::Write(const Value& value) {
  struct Visitor {
    Writer& w;
    // Needs json:: because plain Null would name the Writer method here.
    void operator()(const json::Null&) const { w.Null(); }
    void operator()(bool b) const { w.Bool(b); }
    void operator()(std::int64_t i) const { w.Int(i); }
    void operator()(double d) const { w.Number(d); }
    void operator()(const std::string& s) const { w.String(s); }
    void operator()(const Array& a) const {
      w.BeginArray();
      for (const Value& item : a) w.Write(item);
      w.EndArray();
    }
    void operator()(const Object& o) const { w.Write(o); }
  };
  std::visit(Visitor{*this}, value.storage());
}

// Moves the text or the error out, so it is called on an expiring writer, as in
// std::move(w).Finish(). The dr:: prefix is needed because the member Fail hides the free
// function.
std::expected<std::string, Error> Writer::Finish() && {
  if (error_) return dr::Fail(std::move(*error_));
  return std::move(out_);
}

}  // namespace dr::json

// The JSON writer: compact JSON text (no white space between tokens), written the way Go's
// encoding/json writes it.
//
// Numbers take their shortest exact decimal form (fixed notation for 1e-6 <= |x| < 1e21,
// otherwise exponent form such as 1e+21 or 1e-7); text gets JSON escapes, with U+2028 and
// U+2029 always escaped, invalid UTF-8 written as \ufffd, and <, > and & written as \u003c,
// \u003e and \u0026 unless `escape_html` is off. Free-form objects are written with their keys
// in ascending byte order. Members are written in the order the caller gives them.
//
// Failure: a number that is not finite, or raw JSON text that is not one valid JSON value,
// makes Finish() return an error ("json: unsupported value: NaN"); the text is then discarded.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "json/value.h"

namespace dr::json {

struct WriterOptions {
  bool escape_html = true;
};

class Writer {
 public:
  explicit Writer(WriterOptions options = {}) : options_(options) {}

  void BeginObject();
  void EndObject();
  void BeginArray();
  void EndArray();
  // The key of the next member of the open object.
  void Key(std::string_view key);

  void String(std::string_view text);
  void Number(double number);
  void Int(std::int64_t number);
  void Bool(bool flag);
  void Null();
  // One JSON value given as text, written compacted (white space between tokens dropped).
  void RawJson(std::string_view json);
  // A free-form value; objects nested in it are written with sorted keys.
  void Write(const Value& value);
  void Write(const Object& object);

  // The text written, or the first writing error.
  [[nodiscard]] std::expected<std::string, Error> Finish() &&;

 private:
  void BeforeValue();
  void Fail(Error error);

  WriterOptions options_;
  std::string out_;
  bool need_comma_ = false;
  std::optional<Error> error_;
};

// The shortest exact decimal form of a finite number, as the writer writes it ("0.1", "1e+21",
// "1e-7", "-0", "30"); nullopt for NaN and infinities.
std::optional<std::string> FormatNumber(double number);

// Appends `text` as a quoted JSON string with the writer's escapes.
void AppendQuoted(std::string& out, std::string_view text, bool escape_html = true);

}  // namespace dr::json

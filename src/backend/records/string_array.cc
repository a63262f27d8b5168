/*
 * Converts a list of strings to and from the PostgreSQL array literal, with JSON as a second input
 * form. Both readers turn the column into text, take anything in braces as a literal and pass the
 * rest to the JSON decoder. They share one splitter, which records whether an element was written
 * plainly; only ScanArrayElements uses that mark, to tell a null element from the text NULL. An
 * empty literal has to be handled before splitting, because the splitter returns at least one
 * element.
 */
#include "backend/records/string_array.h"

#include "base/column_value.h"
#include "base/strings.h"
#include "json/decoder.h"

namespace dr {
namespace {

std::string quoteElement(std::string_view element) {
  std::string out = "\"";
  for (char c : element) {
    // Only these two characters need a backslash inside quotes; commas and braces are plain text
    // there. For example, a"b becomes "a\"b".
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out + "\"";
}

bool isLiteral(std::string_view text) {
  // The size test comes first, so front() is not called on empty text, and it lets callers strip
  // both braces without the length wrapping below zero.
  return text.size() >= 2 && text.front() == '{' && text.back() == '}';
}

struct literalElement {
  std::string text;
  bool bare = true;  // no quote or backslash in it
};

std::vector<literalElement> splitLiteral(std::string_view inner) {
  std::vector<literalElement> out;
  literalElement element;
  bool in_quotes = false;
  bool escaped = false;
  for (char c : inner) {
    // This test comes first so that the character after a backslash is taken as text, even a
    // quote, comma or another backslash. For \,a the result is the single element ",a".
    if (escaped) {
      element.text += c;
      escaped = false;
    } else if (c == '\\') {
      escaped = true;
      element.bare = false;
    } else if (c == '"') {
      in_quotes = !in_quotes;
      element.bare = false;
    } else if (c == ',' && !in_quotes) {
      out.push_back(std::move(element));
      // Resets the moved-from element, so the next one starts with empty text and bare set to
      // true.
      element = {};
    } else {
      element.text += c;
    }
  }
  // The last element has no comma after it, so it is added here. Empty input therefore gives one
  // empty element, not none.
  out.push_back(std::move(element));
  return out;
}

bool isNullElement(const literalElement& element) {
  // Quotes or a backslash make it text, so "NULL" and N\ULL are not null elements.
  return element.bare && AsciiLower(TrimSpace(element.text)) == "null";
}

}  // namespace

std::expected<ColumnValue, Error> StringArray::Value() const {
  if (items.empty()) return std::string("{}");
  std::string literal = "{";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) literal += ',';
    // Quoting each element keeps the text NULL from being read back as a null element.
    literal += quoteElement(items[i]);
  }
  return literal + "}";
}

Status StringArray::Scan(const ColumnValue& value) {
  auto column = ColumnText(value, "StringArray");
  if (!column) return Failf("invalid type for StringArray");
  // The outer result tells whether the column has a usable type; the inner one is unset for a
  // database null.
  if (!*column) {
    items.clear();
    return {};
  }
  const std::string_view text = **column;
  if (!isLiteral(text)) return UnmarshalJSON(text);
  if (text == "{}") {
    items.clear();
    return {};
  }
  items = splitPostgreSQLArray(text.substr(1, text.size() - 2));
  return {};
}

Status StringArray::UnmarshalJSON(std::string_view json_text) {
  if (json_text == "null") {
    items.clear();
    return {};
  }
  // Decodes into a separate list, so a failed read leaves items unchanged.
  std::vector<std::string> decoded;
  if (Status s = json::Unmarshal(json_text, decoded); !s) return s;
  items = std::move(decoded);
  return {};
}

std::vector<std::string> splitPostgreSQLArray(std::string_view inner) {
  std::vector<std::string> out;
  for (literalElement& element : splitLiteral(inner)) out.push_back(std::move(element.text));
  return out;
}

std::expected<std::vector<std::optional<std::string>>, Error> ScanArrayElements(
    const ColumnValue& value) {
  auto column = ColumnText(value, "StringArray");
  if (!column) return Failf("invalid type for StringArray");
  std::vector<std::optional<std::string>> out;
  if (!*column || **column == "{}") return out;
  const std::string_view text = **column;
  if (!isLiteral(text)) {
    StringArray decoded;
    if (Status s = decoded.UnmarshalJSON(text); !s) return Fail(s.error());
    // Strings from JSON are copied as they are; "NULL" in a JSON array stays text and does not
    // become nullopt.
    out.assign(decoded.items.begin(), decoded.items.end());
    return out;
  }
  for (literalElement& element : splitLiteral(text.substr(1, text.size() - 2))) {
    if (isNullElement(element)) {
      out.emplace_back(std::nullopt);
    } else {
      out.emplace_back(std::move(element.text));
    }
  }
  return out;
}

}  // namespace dr

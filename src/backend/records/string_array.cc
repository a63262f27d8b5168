#include "backend/records/string_array.h"

#include <variant>

#include "json/decoder.h"

namespace dr {
namespace {

std::string quoteElement(std::string_view element) {
  std::string out = "\"";
  for (char c : element) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out + "\"";
}

bool isLiteral(std::string_view text) {
  return text.size() >= 2 && text.front() == '{' && text.back() == '}';
}

}  // namespace

std::expected<ColumnValue, Error> Value(const StringArray& array) {
  if (array.items.empty()) return std::string("{}");
  std::string literal = "{";
  for (std::size_t i = 0; i < array.items.size(); ++i) {
    if (i > 0) literal += ',';
    literal += quoteElement(array.items[i]);
  }
  return literal + "}";
}

Status Scan(StringArray& array, const ColumnValue& value) {
  if (std::holds_alternative<ColumnNull>(value)) {
    array.items.clear();
    return {};
  }
  std::string_view text;
  if (const auto* bytes = std::get_if<ColumnBytes>(&value)) {
    text = bytes->data;
  } else if (const auto* str = std::get_if<std::string>(&value)) {
    text = *str;
  } else {
    return Failf("invalid type for StringArray");
  }
  if (!isLiteral(text)) return UnmarshalJSON(array, text);
  if (text == "{}") {
    array.items.clear();
    return {};
  }
  array.items = splitPostgreSQLArray(text.substr(1, text.size() - 2));
  return {};
}

Status UnmarshalJSON(StringArray& array, std::string_view json_text) {
  if (json_text == "null") {
    array.items.clear();
    return {};
  }
  std::vector<std::string> items;
  if (Status s = json::Unmarshal(json_text, items); !s) return s;
  array.items = std::move(items);
  return {};
}

std::vector<std::string> splitPostgreSQLArray(std::string_view inner) {
  std::vector<std::string> out;
  std::string element;
  bool in_quotes = false;
  bool escaped = false;
  for (char c : inner) {
    if (escaped) {
      element += c;
      escaped = false;
    } else if (c == '\\') {
      escaped = true;
    } else if (c == '"') {
      in_quotes = !in_quotes;
    } else if (c == ',' && !in_quotes) {
      out.push_back(std::move(element));
      element.clear();
    } else {
      element += c;
    }
  }
  out.push_back(std::move(element));
  return out;
}

}  // namespace dr

#include "backend/records/string_array.h"

#include "base/column_value.h"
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

std::expected<ColumnValue, Error> StringArray::Value() const {
  if (items.empty()) return std::string("{}");
  std::string literal = "{";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) literal += ',';
    literal += quoteElement(items[i]);
  }
  return literal + "}";
}

Status StringArray::Scan(const ColumnValue& value) {
  auto column = ColumnText(value, "StringArray");
  if (!column) return Failf("invalid type for StringArray");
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
  std::vector<std::string> decoded;
  if (Status s = json::Unmarshal(json_text, decoded); !s) return s;
  items = std::move(decoded);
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

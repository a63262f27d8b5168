/*
 * Reads query results by row number and column name, whichever engine produced them. Each typed
 * reader goes through Get(), which finds the column by name and checks the bounds, then accepts
 * the stored kinds that can stand for the requested one. Anything else gives nullopt, so a caller
 * cannot tell a null from a missing column here; Get() can.
 */
#include "backend/db/rows.h"

#include <variant>

#include "backend/db/timestamp_text.h"

namespace dr::db {

// The first match wins when a join returns two columns with the same name.
std::optional<std::size_t> Rows::ColumnIndex(std::string_view name) const {
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (columns[i] == name) return i;
  }
  return std::nullopt;
}

// The pointer leads into `values` and holds only while the rows are unchanged.
const ColumnValue* Rows::Get(std::size_t row, std::string_view name) const {
  const auto index = ColumnIndex(name);
  if (!index || row >= values.size() || *index >= values[row].size()) return nullptr;
  return &values[row][*index];
}

std::optional<std::string> Rows::Text(std::size_t row, std::string_view name) const {
  const ColumnValue* value = Get(row, name);
  if (value == nullptr) return std::nullopt;
  if (const auto* text = std::get_if<std::string>(value)) return *text;
  if (const auto* bytes = std::get_if<ColumnBytes>(value)) return bytes->data;
  return std::nullopt;
}

std::optional<std::int64_t> Rows::Int(std::size_t row, std::string_view name) const {
  const ColumnValue* value = Get(row, name);
  if (value == nullptr) return std::nullopt;
  if (const auto* i = std::get_if<std::int64_t>(value)) return *i;
  return std::nullopt;
}

std::optional<double> Rows::Number(std::size_t row, std::string_view name) const {
  const ColumnValue* value = Get(row, name);
  if (value == nullptr) return std::nullopt;
  if (const auto* d = std::get_if<double>(value)) return *d;
  // 4 reads as 4.0, but Int() never turns 2.5 into an integer.
  if (const auto* i = std::get_if<std::int64_t>(value)) return static_cast<double>(*i);
  return std::nullopt;
}

std::optional<bool> Rows::Flag(std::size_t row, std::string_view name) const {
  const ColumnValue* value = Get(row, name);
  if (value == nullptr) return std::nullopt;
  if (const auto* b = std::get_if<bool>(value)) return *b;
  if (const auto* i = std::get_if<std::int64_t>(value)) return *i != 0;
  return std::nullopt;
}

std::optional<Timestamp> Rows::Time(std::size_t row, std::string_view name) const {
  const ColumnValue* value = Get(row, name);
  if (value == nullptr) return std::nullopt;
  if (const auto* t = std::get_if<Timestamp>(value)) return *t;
  if (const auto* text = std::get_if<std::string>(value)) {
    // Unreadable text, such as "soon", falls through to nullopt.
    if (auto parsed = ParseDbTimestamp(*text)) return *parsed;
  }
  return std::nullopt;
}

}  // namespace dr::db

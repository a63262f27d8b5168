// The rows a query returns and the arguments a statement binds: column values as the engines
// hand them over (null, bytes, text, int64, double, bool, timestamp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/column_value.h"
#include "base/timestamp.h"

namespace dr::db {

// Values bound to a statement's "?" placeholders, in order.
using Args = std::vector<ColumnValue>;

struct Rows {
  std::vector<std::string> columns;
  std::vector<std::vector<ColumnValue>> values;  // one entry per row, in column order

  std::size_t size() const { return values.size(); }
  bool empty() const { return values.empty(); }
  // The position of the column named `name`, or nullopt.
  std::optional<std::size_t> ColumnIndex(std::string_view name) const;
  // The value of column `name` in row `row`, or nullptr when there is no such row or column.
  const ColumnValue* Get(std::size_t row, std::string_view name) const;

  // Typed readers that smooth over the engines' differences. Each gives nullopt for null, a
  // missing row or column, or a value that is not of the kind asked for.
  // Text: text, or bytes as text (JSON columns come back as bytes on PostgreSQL).
  std::optional<std::string> Text(std::size_t row, std::string_view name) const;
  std::optional<std::int64_t> Int(std::size_t row, std::string_view name) const;
  // Number: a double, or an integer as a double.
  std::optional<double> Number(std::size_t row, std::string_view name) const;
  // Flag: a bool, or an integer (SQLite keeps flags as 0 and 1) as non-zero.
  std::optional<bool> Flag(std::size_t row, std::string_view name) const;
  // Time: a timestamp, or text in one of the engines' timestamp forms.
  std::optional<Timestamp> Time(std::size_t row, std::string_view name) const;
};

}  // namespace dr::db

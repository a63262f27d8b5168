// The rows a query returns and the arguments a statement binds: column values as the engines
// hand them over (null, bytes, text, int64, double, bool, timestamp).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/column_value.h"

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
};

}  // namespace dr::db

#include "backend/db/rows.h"

namespace dr::db {

std::optional<std::size_t> Rows::ColumnIndex(std::string_view name) const {
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (columns[i] == name) return i;
  }
  return std::nullopt;
}

const ColumnValue* Rows::Get(std::size_t row, std::string_view name) const {
  const auto index = ColumnIndex(name);
  if (!index || row >= values.size() || *index >= values[row].size()) return nullptr;
  return &values[row][*index];
}

}  // namespace dr::db

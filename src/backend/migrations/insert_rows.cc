/*
 * Splits rows into batches and sends each as one INSERT with bound values, stopping at the first
 * failure. No rows means no statement.
 */
#include "backend/migrations/internal/insert_rows.h"

#include <fmt/format.h>

#include <algorithm>
#include <string>

#include "backend/db/placeholders.h"

namespace dr::migrations::internal {

Status InsertRows(const db::Handle& db, std::string_view table,
                  std::span<const std::string_view> columns, const std::vector<db::Args>& rows) {
  const std::string head =
      fmt::format("INSERT INTO {} ({}) VALUES ", table, fmt::join(columns, ", "));
  const std::string one = db::PlaceholderList(columns.size());
  // With 1200 rows the batches are 0 to 499, 500 to 999 and 1000 to 1199.
  for (std::size_t first = 0; first < rows.size(); first += kRowsPerInsert) {
    const std::size_t last = std::min(rows.size(), first + kRowsPerInsert);
    std::string sql = head;
    db::Args args;
    args.reserve((last - first) * columns.size());
    for (std::size_t r = first; r < last; ++r) {
      if (r > first) sql += ", ";
      sql += one;
      // Values are flattened in row order to match the placeholders, so a row of the wrong length
      // would shift those after it.
      args.insert(args.end(), rows[r].begin(), rows[r].end());
    }
    auto done = db.Exec(sql, args);
    if (!done) return Fail(done.error());
  }
  return {};
}

}  // namespace dr::migrations::internal

#include "backend/migrations/internal/drop_columns.h"

#include <string>

#include <fmt/format.h>

#include "backend/db/identifiers.h"

namespace dr::migrations::internal {
namespace {

// Drops the explicitly created SQLite indexes of `table` that use `column`.
Status dropSqliteIndexesOn(const db::Handle& db, std::string_view table, std::string_view column) {
  auto rows = db.Query(
      "SELECT DISTINCT il.name AS name FROM pragma_index_list(?) il, pragma_index_info(il.name) ii "
      "WHERE il.origin = 'c' AND ii.name = ?",
      {std::string(table), std::string(column)});
  if (!rows) return Fail(rows.error());
  for (std::size_t r = 0; r < rows->size(); ++r) {
    auto name = db::QuoteIdentifier(rows->Text(r, "name").value_or(""));
    if (!name) return Fail(name.error());
    if (auto done = db.Exec("DROP INDEX IF EXISTS " + *name); !done) return Fail(done.error());
  }
  return {};
}

Status dropColumn(const db::Handle& db, std::string_view table, std::string_view column) {
  auto quoted_table = db::QuoteIdentifier(table);
  if (!quoted_table) return Fail(quoted_table.error());
  auto quoted_column = db::QuoteIdentifier(column);
  if (!quoted_column) return Fail(quoted_column.error());
  if (db.IsPostgres()) {
    auto done = db.Exec(
        fmt::format("ALTER TABLE {} DROP COLUMN IF EXISTS {}", *quoted_table, *quoted_column));
    if (!done) return Fail(done.error());
    return {};
  }
  auto present = db.HasColumn(table, column);
  if (!present) return Fail(present.error());
  if (!*present) return {};
  if (Status st = dropSqliteIndexesOn(db, table, column); !st) return st;
  auto done = db.Exec(fmt::format("ALTER TABLE {} DROP COLUMN {}", *quoted_table, *quoted_column));
  if (!done) return Fail(done.error());
  return {};
}

}  // namespace

Status DropColumnsIfPresent(const db::Handle& db, std::string_view table,
                            std::span<const std::string> columns) {
  for (const std::string& column : columns) {
    if (Status st = dropColumn(db, table, column); !st) return st;
  }
  return {};
}

}  // namespace dr::migrations::internal

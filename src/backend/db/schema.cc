/*
 * Turns table declarations into SQL and runs it through the handle. syncTable() either creates the
 * table or adds its absent columns one by one, then issues each index. The builders return an
 * error instead of SQL when a name cannot be quoted, and run() passes that on without touching the
 * database.
 */
#include "backend/db/schema.h"

#include <fmt/format.h>

namespace dr::db {
namespace {

constexpr std::string_view kCurrentTimeDefault = "DEFAULT CURRENT_TIMESTAMP";

// `text` without the first occurrence of `part` (and one space before it).
std::string without(std::string text, std::string_view part) {
  const auto at = text.find(part);
  if (at == std::string::npos) return text;
  // Taking the space along leaves no stray blank: "NOT NULL DEFAULT CURRENT_TIMESTAMP" has the
  // part at 9, so 26 characters go from 8 and "NOT NULL" remains.
  const auto from = (at > 0 && text[at - 1] == ' ') ? at - 1 : at;
  text.erase(from, at + part.size() - from);
  return text;
}

[[nodiscard]] std::expected<std::string, Error> columnSql(const ColumnDef& column) {
  auto name = QuoteIdentifier(column.name);
  if (!name) return Fail(name.error());
  std::string sql = *name + " " + column.type;
  if (!column.constraints.empty()) sql += " " + column.constraints;
  return sql;
}

// `name` arrives already quoted; the column and key names are quoted here.
[[nodiscard]] std::expected<std::string, Error> createTableSql(const TableDef& table,
                                                               const std::string& name) {
  std::string body;
  for (const auto& column : table.columns) {
    auto sql = columnSql(column);
    if (!sql) return Fail(sql.error());
    if (!body.empty()) body += ", ";
    body += *sql;
  }
  if (!table.primary_key.empty()) {
    auto key = QuoteIdentifiers(table.primary_key);
    if (!key) return Fail(key.error());
    body += ", PRIMARY KEY (" + *key + ")";
  }
  return fmt::format("CREATE TABLE IF NOT EXISTS {} ({})", name, body);
}

[[nodiscard]] std::expected<std::string, Error> createIndexSql(const IndexDef& index,
                                                               const std::string& table) {
  auto name = QuoteIdentifier(index.name);
  if (!name) return Fail(name.error());
  auto columns = QuoteIdentifiers(index.columns);
  if (!columns) return Fail(columns.error());
  std::string sql = fmt::format("CREATE {}INDEX IF NOT EXISTS {} ON {} ({})",
                                index.unique ? "UNIQUE " : "", *name, table, *columns);
  // The condition is pasted in as SQL, so it must come from constants and not from input.
  if (!index.where.empty()) sql += " WHERE " + index.where;
  return sql;
}

// Takes a builder's result directly, so callers need not check it first.
[[nodiscard]] Status run(const Handle& db, const std::expected<std::string, Error>& sql) {
  if (!sql) return Fail(sql.error());
  auto done = db.Exec(*sql);
  if (!done) return Fail(done.error());
  return {};
}

[[nodiscard]] Status addMissingColumns(const Handle& db, const TableDef& table) {
  for (const auto& column : table.columns) {
    auto present = db.HasColumn(table.name, column.name);
    if (!present) return Fail(present.error());
    if (*present) continue;
    if (Status st = AddColumn(db, table.name, column); !st) return st;
  }
  return {};
}

[[nodiscard]] Status syncTable(const Handle& db, const TableDef& table) {
  auto name = QuoteIdentifier(table.name);
  if (!name) return Fail(name.error());
  auto exists = db.HasTable(table.name);
  if (!exists) return Fail(exists.error());
  Status columns = *exists ? addMissingColumns(db, table) : run(db, createTableSql(table, *name));
  if (!columns) return columns;
  // Indexes come last because one may cover a column that was only just added.
  for (const auto& index : table.indexes) {
    if (Status st = run(db, createIndexSql(index, *name)); !st) return st;
  }
  return {};
}

}  // namespace

Status AddColumn(const Handle& db, std::string_view table, const ColumnDef& column) {
  auto quoted_table = QuoteIdentifier(table);
  if (!quoted_table) return Fail(quoted_table.error());
  // The match is on the exact text, so a default in other case or spacing goes to SQLite as
  // declared.
  const bool stamp =
      db.IsSqlite() && column.constraints.find(kCurrentTimeDefault) != std::string::npos;
  ColumnDef added = column;
  if (stamp) {
    // NOT NULL has to go as well: SQLite refuses to add such a column without a non-null default.
    added.constraints = without(without(column.constraints, kCurrentTimeDefault), "NOT NULL");
  }
  auto sql = columnSql(added);
  if (!sql) return Fail(sql.error());
  if (Status st = run(db, fmt::format("ALTER TABLE {} ADD COLUMN {}", *quoted_table, *sql)); !st) {
    return st;
  }
  if (!stamp) return {};
  // No WHERE is needed, since the new column holds nothing yet in any row. The name can be
  // dereferenced unchecked because columnSql() has already quoted it successfully.
  return run(db, fmt::format("UPDATE {} SET {} = CURRENT_TIMESTAMP", *quoted_table,
                             *QuoteIdentifier(column.name)));
}

Status SyncTable(const Handle& db, const TableDef& table) {
  Status st = syncTable(db, table);
  if (!st) return Fail(Wrap(st.error(), fmt::format("sync {}: {}", table.name, st.error().message)));
  return {};
}

}  // namespace dr::db

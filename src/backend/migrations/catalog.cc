/*
 * Asks the database catalogue what exists, and runs schema statements that depend on the answer.
 * Each probe picks its query by engine, and most go through countAboveZero. The two "IfMissing"
 * helpers probe first, then quote the names and run an ALTER TABLE, so calling them again after
 * success does nothing. A failed probe, quoting step or statement ends the call with its error.
 */
#include "backend/migrations/catalog.h"

#include <string>

#include <fmt/format.h>

#include "backend/db/identifiers.h"

namespace dr::migrations {
namespace {

// The query must name its count "n", since the result is read by that name. No row or a NULL count
// means false.
std::expected<bool, Error> countAboveZero(const db::Handle& db, std::string_view sql,
                                          const db::Args& args) {
  auto rows = db.Query(sql, args);
  if (!rows) return Fail(rows.error());
  return !rows->empty() && rows->Int(0, "n").value_or(0) > 0;
}

}  // namespace

std::expected<bool, Error> TableExists(const db::Handle& db, std::string_view table) {
  if (db.IsSqlite()) {
    return countAboveZero(db, "SELECT count(*) AS n FROM sqlite_master WHERE type = 'table' AND name = ?",
                          {std::string(table)});
  }
  // to_regclass gives NULL for an unknown name instead of raising an error, so a missing table is
  // an ordinary false.
  auto rows = db.Query("SELECT to_regclass(?) IS NOT NULL AS present", {std::string(table)});
  if (!rows) return Fail(rows.error());
  return !rows->empty() && rows->Flag(0, "present").value_or(false);
}

std::expected<bool, Error> ColumnExists(const db::Handle& db, std::string_view table,
                                        std::string_view column) {
  return db.HasColumn(table, column);
}

std::expected<bool, Error> ConstraintExists(const db::Handle& db, std::string_view table,
                                            std::string_view constraint) {
  // A constant answer, not a look-up: on SQLite false does not mean that the constraint is absent.
  // AddConstraintIfMissing therefore returns before asking.
  if (db.IsSqlite()) return false;
  return countAboveZero(db,
                        "SELECT count(*) AS n FROM information_schema.table_constraints "
                        "WHERE table_schema = current_schema() AND table_name = ? "
                        "AND constraint_name = ?",
                        {std::string(table), std::string(constraint)});
}

// No table is needed, because index names are unique within a PostgreSQL schema and within a
// SQLite database.
std::expected<bool, Error> IndexExists(const db::Handle& db, std::string_view index) {
  if (db.IsSqlite()) {
    return countAboveZero(db, "SELECT count(*) AS n FROM sqlite_master WHERE type = 'index' AND name = ?",
                          {std::string(index)});
  }
  return countAboveZero(
      db, "SELECT count(*) AS n FROM pg_indexes WHERE schemaname = current_schema() AND indexname = ?",
      {std::string(index)});
}

std::expected<bool, Error> TriggerExists(const db::Handle& db, std::string_view table,
                                         std::string_view trigger) {
  if (db.IsSqlite()) {
    return countAboveZero(
        db, "SELECT count(*) AS n FROM sqlite_master WHERE type = 'trigger' AND tbl_name = ? AND name = ?",
        {std::string(table), std::string(trigger)});
  }
  // PostgreSQL trigger names are unique only per table, so the table is part of the look-up.
  // Internal triggers, such as those behind foreign keys, are left out.
  return countAboveZero(db,
                        "SELECT count(*) AS n FROM pg_trigger t JOIN pg_class c ON c.oid = t.tgrelid "
                        "JOIN pg_namespace n ON n.oid = c.relnamespace "
                        "WHERE n.nspname = current_schema() AND c.relname = ? AND t.tgname = ? "
                        "AND NOT t.tgisinternal",
                        {std::string(table), std::string(trigger)});
}

// Opens no transaction of its own, so whether earlier statements are undone after a failure
// depends on the caller.
Status ExecAll(const db::Handle& db, std::initializer_list<std::string_view> statements) {
  for (std::string_view sql : statements) {
    auto done = db.Exec(sql);
    if (!done) return Fail(done.error());
  }
  return {};
}

Status AddColumnIfMissing(const db::Handle& db, std::string_view table, std::string_view column,
                          std::string_view definition) {
  auto present = db.HasColumn(table, column);
  if (!present) return Fail(present.error());
  // Only the name is checked: an existing column counts as done even when its type or default
  // differs from `definition`.
  if (*present) return {};
  // Identifiers cannot be bound as parameters, so they are quoted and put into the text.
  // `definition` goes in as written and must be valid SQL for this engine.
  auto quoted_table = db::QuoteIdentifier(table);
  if (!quoted_table) return Fail(quoted_table.error());
  auto quoted_column = db::QuoteIdentifier(column);
  if (!quoted_column) return Fail(quoted_column.error());
  auto done = db.Exec(
      fmt::format("ALTER TABLE {} ADD COLUMN {} {}", *quoted_table, *quoted_column, definition));
  if (!done) return Fail(done.error());
  return {};
}

Status AddConstraintIfMissing(const db::Handle& db, std::string_view table, std::string_view name,
                              std::string_view definition) {
  // Reports success on SQLite although nothing was added, so callers cannot rely on the constraint
  // there.
  if (db.IsSqlite()) return {};
  auto present = ConstraintExists(db, table, name);
  if (!present) return Fail(present.error());
  // As with columns, a constraint of the same name is enough; its definition is not compared.
  if (*present) return {};
  auto quoted_table = db::QuoteIdentifier(table);
  if (!quoted_table) return Fail(quoted_table.error());
  auto quoted_name = db::QuoteIdentifier(name);
  if (!quoted_name) return Fail(quoted_name.error());
  auto done = db.Exec(
      fmt::format("ALTER TABLE {} ADD CONSTRAINT {} {}", *quoted_table, *quoted_name, definition));
  if (!done) return Fail(done.error());
  return {};
}

}  // namespace dr::migrations

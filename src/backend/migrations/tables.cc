#include "backend/migrations/internal/tables.h"

#include <fmt/format.h>

#include <algorithm>
#include <string>

#include "backend/db/identifiers.h"
#include "backend/migrations/catalog.h"

namespace dr::migrations::internal {

Status SyncTables(const db::Handle& db, std::initializer_list<const schema::RecordTable*> tables) {
  for (const schema::RecordTable* table : tables) {
    if (Status st = schema::Sync(db, *table); !st) return st;
  }
  return {};
}

Status DropTables(const db::Handle& db, std::initializer_list<std::string_view> tables) {
  for (std::string_view table : tables) {
    auto quoted = db::QuoteIdentifier(table);
    if (!quoted) return Fail(quoted.error());
    auto done = db.Exec("DROP TABLE IF EXISTS " + *quoted);
    if (!done) return Fail(done.error());
  }
  return {};
}

Status DropIndexes(const db::Handle& db, std::initializer_list<std::string_view> indexes) {
  for (std::string_view index : indexes) {
    auto quoted = db::QuoteIdentifier(index);
    if (!quoted) return Fail(quoted.error());
    auto done = db.Exec("DROP INDEX IF EXISTS " + *quoted);
    if (!done) return Fail(done.error());
  }
  return {};
}

Status DropColumns(const db::Handle& db, std::string_view table,
                   std::initializer_list<std::string_view> columns) {
  auto exists = TableExists(db, table);
  if (!exists) return Fail(exists.error());
  if (!*exists) return {};
  auto quoted_table = db::QuoteIdentifier(table);
  if (!quoted_table) return Fail(quoted_table.error());
  for (std::string_view column : columns) {
    auto present = db.HasColumn(table, column);
    if (!present) return Fail(present.error());
    if (!*present) continue;
    auto quoted = db::QuoteIdentifier(column);
    if (!quoted) return Fail(quoted.error());
    auto done = db.Exec(fmt::format("ALTER TABLE {} DROP COLUMN {}", *quoted_table, *quoted));
    if (!done) return Fail(done.error());
  }
  return {};
}

namespace {

Status addColumn(const db::Handle& db, std::string_view table, const schema::Column& column) {
  std::string definition = schema::RenderType(column.type, db.engine());
  if (!column.constraints.empty()) definition += " " + column.constraints;
  return AddColumnIfMissing(db, table, column.name, definition);
}

}  // namespace

Status AddColumns(const db::Handle& db, std::string_view table,
                  std::initializer_list<schema::Column> columns) {
  for (const schema::Column& column : columns) {
    if (Status st = addColumn(db, table, column); !st) return st;
  }
  return {};
}

Status AddRecordColumns(const db::Handle& db, const schema::RecordTable& table,
                        std::initializer_list<std::string_view> columns) {
  for (std::string_view name : columns) {
    auto column = std::find_if(table.columns.begin(), table.columns.end(),
                               [&](const schema::Column& c) { return c.name == name; });
    if (column == table.columns.end()) {
      return Failf("{} declares no column {}", table.name, name);
    }
    if (Status st = addColumn(db, table.name, *column); !st) return st;
  }
  return {};
}

Migration TableMigration(std::string id, const schema::RecordTable& table, bool rollback) {
  Migration migration{
      std::move(id), [&table](const db::Handle& db) { return SyncTables(db, {&table}); }, {}};
  if (rollback) {
    migration.Rollback = [&table](const db::Handle& db) { return DropTables(db, {table.name}); };
  }
  return migration;
}

}  // namespace dr::migrations::internal

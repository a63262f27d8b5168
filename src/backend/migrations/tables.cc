/*
 * Building blocks for migrations: helpers that create or drop schema objects, and wrappers that
 * package such work as an Operation or a Migration to run later. Helpers stop at the first error
 * and pass it up, without undoing the steps already done. Drops tolerate objects that are already
 * gone, so they can be repeated.
 */
#include "backend/migrations/internal/tables.h"

#include <fmt/format.h>

#include <string>
#include <vector>

#include "backend/db/identifiers.h"
#include "backend/migrations/catalog.h"
#include "backend/migrations/internal/drop_columns.h"

namespace dr::migrations::internal {

Status SyncTables(const db::Handle& db, std::initializer_list<const schema::RecordTable*> tables) {
  for (const schema::RecordTable* table : tables) {
    if (Status st = schema::Sync(db, *table); !st) return st;
  }
  return {};
}

// Tables go in the order given. Each name is quoted as an identifier because it is joined into the
// SQL text, and a name that cannot be quoted ends the loop before its statement runs.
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

// A missing table counts as success, because there are no columns left to drop.
Status DropColumns(const db::Handle& db, std::string_view table,
                   std::initializer_list<std::string_view> columns) {
  auto exists = TableExists(db, table);
  if (!exists) return Fail(exists.error());
  if (!*exists) return {};
  const std::vector<std::string> names(columns.begin(), columns.end());
  return DropColumnsIfPresent(db, table, names);
}

// The check happens when the returned operation runs, not when it is built, so it sees the effects
// of earlier migrations. The closure owns the table name and the step.
Operation WhenTableExists(std::string table, Operation step) {
  return [table = std::move(table), step = std::move(step)](const db::Handle& db) -> Status {
    auto exists = TableExists(db, table);
    if (!exists) return Fail(exists.error());
    if (!*exists) return {};
    return step(db);
  };
}

// Both lambdas keep a reference to the table, so it must outlive the returned migration. Without
// the rollback flag, Rollback stays empty, which callers can test for.
Migration TableMigration(std::string id, const schema::RecordTable& table, bool rollback) {
  Migration migration{
      std::move(id), [&table](const db::Handle& db) { return SyncTables(db, {&table}); }, {}};
  if (rollback) {
    migration.Rollback = [&table](const db::Handle& db) { return DropTables(db, {table.name}); };
  }
  return migration;
}

}  // namespace dr::migrations::internal

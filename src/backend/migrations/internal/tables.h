// Statement helpers of the migration bodies that create and drop tables and columns.
//
// Names come from the bodies' own constants. Every helper is idempotent (IF EXISTS, or a
// catalogue look-up first) and returns the first failing statement's error unwrapped.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "backend/db/db.h"
#include "backend/migrations/migration.h"
#include "backend/schema/record_table.h"
#include "base/error.h"

namespace dr::migrations::internal {

// Synchronises each record type's table, in order (creates it, or adds what it lacks).
[[nodiscard]] Status SyncTables(const db::Handle& db,
                                std::initializer_list<const schema::RecordTable*> tables);
// DROP TABLE IF EXISTS, in the given order (link tables first).
[[nodiscard]] Status DropTables(const db::Handle& db,
                                std::initializer_list<std::string_view> tables);
// DROP INDEX IF EXISTS each.
[[nodiscard]] Status DropIndexes(const db::Handle& db,
                                 std::initializer_list<std::string_view> indexes);
// Drops each column that exists, with the indexes over it (DropColumnsIfPresent); nothing when
// the table is absent.
[[nodiscard]] Status DropColumns(const db::Handle& db, std::string_view table,
                                 std::initializer_list<std::string_view> columns);
// `step` when `table` exists, else nothing: for bodies that extend a table another group's
// migration creates earlier in the registry. A registry without that migration has no such
// table, and the table's declaration, which holds the extension, applies when it is created.
[[nodiscard]] Operation WhenTableExists(std::string table, Operation step);

// A migration that synchronises one record type's table; with `rollback`, undone by dropping
// the table.
Migration TableMigration(std::string id, const schema::RecordTable& table, bool rollback = true);

}  // namespace dr::migrations::internal

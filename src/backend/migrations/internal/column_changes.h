// Column changes shared by the migrations that add a record type's columns to a table and
// drop them again in their rollback.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "backend/db/db.h"
#include "backend/migrations/migration.h"
#include "backend/schema/record_table.h"
#include "base/error.h"

namespace dr::migrations::internal {

// Drops each named column that the table has. SQLite refuses to drop an indexed column, so
// there the indexes that use it are dropped first (PostgreSQL drops them with the column).
[[nodiscard]] Status DropColumnsIfPresent(const db::Handle& db, std::string_view table,
                                          std::span<const std::string_view> columns);

// The indexes of `table` that use `column`, by name (SQLite; not the automatic ones).
[[nodiscard]] std::expected<std::vector<std::string>, Error> SqliteIndexesUsing(
    const db::Handle& db, std::string_view table, std::string_view column);

struct RecordColumns {
  const schema::RecordTable& table;
  std::vector<std::string_view> columns;
};

// A migration that adds the named columns of each record declaration (AddColumnsFromRecord,
// tables in order) and whose rollback drops them again (tables in reverse order).
Migration AddRecordColumnsMigration(std::string id, std::vector<RecordColumns> changes);

}  // namespace dr::migrations::internal

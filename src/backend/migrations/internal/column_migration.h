// Migrations that add columns to existing tables: each named column that is missing is added
// with the definition of its table's record declaration (schema::AddColumnsFromRecord), then
// the fill statements run in order (defaults for rows that predate the columns). The rollback
// drops the columns again, tables in reverse order; what the fills wrote is not restored.
//
// Every step returns the first error unwrapped and leaves the rest undone.
#pragma once

#include <string>
#include <vector>

#include "backend/migrations/migration.h"
#include "backend/schema/record_table.h"

namespace dr::migrations::internal {

struct TableColumns {
  const schema::RecordTable* table;
  std::vector<std::string> columns;
};

[[nodiscard]] Status AddRecordColumns(const db::Handle& db, const std::vector<TableColumns>& added);
[[nodiscard]] Status DropRecordColumns(const db::Handle& db,
                                       const std::vector<TableColumns>& added);

// The migration `id` that adds `added` and then runs `fills` (portable SQL, no arguments).
Migration ColumnMigration(std::string id, std::vector<TableColumns> added,
                          std::vector<std::string> fills = {});

}  // namespace dr::migrations::internal

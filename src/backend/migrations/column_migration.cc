#include "backend/migrations/internal/column_migration.h"

#include <ranges>

#include "backend/migrations/internal/drop_columns.h"
#include "backend/schema/add_columns.h"

namespace dr::migrations::internal {

Status AddRecordColumns(const db::Handle& db, const std::vector<TableColumns>& added) {
  for (const TableColumns& t : added) {
    for (const std::string& column : t.columns) {
      if (Status st = schema::AddColumnsFromRecord(db, *t.table, {column}); !st) return st;
    }
  }
  return {};
}

Status DropRecordColumns(const db::Handle& db, const std::vector<TableColumns>& added) {
  for (const TableColumns& t : std::views::reverse(added)) {
    if (Status st = DropColumnsIfPresent(db, t.table->name, t.columns); !st) return st;
  }
  return {};
}

Migration ColumnMigration(std::string id, std::vector<TableColumns> added,
                          std::vector<std::string> fills) {
  auto migrate = [added, fills](const db::Handle& db) -> Status {
    if (Status st = AddRecordColumns(db, added); !st) return st;
    for (const std::string& sql : fills) {
      if (auto done = db.Exec(sql); !done) return Fail(done.error());
    }
    return {};
  };
  auto rollback = [added](const db::Handle& db) { return DropRecordColumns(db, added); };
  return {.ID = std::move(id), .Migrate = std::move(migrate), .Rollback = std::move(rollback)};
}

}  // namespace dr::migrations::internal

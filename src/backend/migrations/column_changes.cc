#include "backend/migrations/internal/column_changes.h"

#include <fmt/format.h>

#include "backend/db/identifiers.h"
#include "backend/schema/add_columns.h"

namespace dr::migrations::internal {

std::expected<std::vector<std::string>, Error> SqliteIndexesUsing(const db::Handle& db,
                                                                  std::string_view table,
                                                                  std::string_view column) {
  auto rows = db.Query(
      "SELECT il.name AS name FROM pragma_index_list(?) AS il "
      "JOIN pragma_index_info(il.name) AS ii WHERE ii.name = ? AND il.origin = 'c'",
      {std::string(table), std::string(column)});
  if (!rows) return Fail(rows.error());
  std::vector<std::string> names;
  for (std::size_t r = 0; r < rows->size(); ++r)
    names.push_back(rows->Text(r, "name").value_or(""));
  return names;
}

Status DropColumnsIfPresent(const db::Handle& db, std::string_view table,
                            std::span<const std::string_view> columns) {
  auto quoted_table = db::QuoteIdentifier(table);
  if (!quoted_table) return Fail(quoted_table.error());
  for (std::string_view column : columns) {
    auto quoted = db::QuoteIdentifier(column);
    if (!quoted) return Fail(quoted.error());
    if (db.IsPostgres()) {
      auto done =
          db.Exec(fmt::format("ALTER TABLE {} DROP COLUMN IF EXISTS {}", *quoted_table, *quoted));
      if (!done) return Fail(done.error());
      continue;
    }
    auto present = db.HasColumn(table, column);
    if (!present) return Fail(present.error());
    if (!*present) continue;
    auto indexes = SqliteIndexesUsing(db, table, column);
    if (!indexes) return Fail(indexes.error());
    for (const auto& index : *indexes) {
      auto quoted_index = db::QuoteIdentifier(index);
      if (!quoted_index) return Fail(quoted_index.error());
      if (auto done = db.Exec("DROP INDEX IF EXISTS " + *quoted_index); !done) {
        return Fail(done.error());
      }
    }
    auto done = db.Exec(fmt::format("ALTER TABLE {} DROP COLUMN {}", *quoted_table, *quoted));
    if (!done) return Fail(done.error());
  }
  return {};
}

Migration AddRecordColumnsMigration(std::string id, std::vector<RecordColumns> changes) {
  return Migration{
      .ID = std::move(id),
      .Migrate = [changes](const db::Handle& db) -> Status {
        for (const auto& change : changes) {
          if (Status st = schema::AddColumnsFromRecord(db, change.table, change.columns); !st) {
            return st;
          }
        }
        return {};
      },
      .Rollback = [changes](const db::Handle& db) -> Status {
        for (auto it = changes.rbegin(); it != changes.rend(); ++it) {
          if (Status st = DropColumnsIfPresent(db, it->table.name, it->columns); !st) return st;
        }
        return {};
      },
  };
}

}  // namespace dr::migrations::internal

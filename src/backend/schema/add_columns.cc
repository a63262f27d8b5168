/*
 * Brings an existing table up to date by adding the named columns that it lacks, with type and
 * constraints taken from the record's table description. Columns already present are skipped, so
 * it can be run again.
 */
#include "backend/schema/add_columns.h"

#include <fmt/format.h>

#include "backend/db/schema.h"

namespace dr::schema {

// The pointer refers into the table's own column list, so it is valid only as long as that list is
// unchanged.
const Column* FindColumn(const RecordTable& table, std::string_view name) {
  for (const auto& column : table.columns) {
    if (column.name == name) return &column;
  }
  return nullptr;
}

[[nodiscard]] Status AddColumnsFromRecord(const db::Handle& db, const RecordTable& table,
                                          std::initializer_list<std::string_view> names) {
  for (std::string_view name : names) {
    const Column* column = FindColumn(table, name);
    if (column == nullptr) return Failf("schema: {} has no column {}", table.name, name);
    auto present = db.HasColumn(table.name, name);
    if (!present) return Fail(present.error());
    if (*present) continue;
    const db::ColumnDef def{.name = column->name,
                            .type = RenderType(column->type, db.engine()),
                            .constraints = column->constraints};
    // Stops at the first failure; names earlier in the list have been handled by then.
    if (Status st = db::AddColumn(db, table.name, def); !st) return st;
  }
  return {};
}

}  // namespace dr::schema

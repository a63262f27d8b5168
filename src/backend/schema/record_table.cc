/*
 * Turns a portable table declaration into the form one engine understands and hands it to
 * db::SyncTable. Only the column types are translated; names, constraint texts, keys and indexes
 * pass through unchanged, so those must already suit both engines.
 */
#include "backend/schema/record_table.h"

#include <fmt/format.h>

namespace dr::schema {

// Length is read for kVarchar alone, and precision and scale for kNumeric alone.
// Of(Type::kVarchar) leaves the length at 0 and renders VARCHAR(0), which PostgreSQL rejects, so
// such columns need Varchar(n).
std::string RenderType(ColumnType type, db::Engine engine) {
  const bool pg = engine == db::Engine::kPostgres;
  switch (type.type) {
    case Type::kText:
      return "TEXT";
    case Type::kVarchar:
      return fmt::format("VARCHAR({})", type.length);
    case Type::kInteger:
      return "INTEGER";
    case Type::kBigint:
      return "BIGINT";
    case Type::kDouble:
      return pg ? "DOUBLE PRECISION" : "REAL";
    case Type::kBoolean:
      return "BOOLEAN";
    case Type::kTimestamp:
      return pg ? "TIMESTAMPTZ" : "TIMESTAMP";
    case Type::kJson:
      // SQLite keeps JSON as text: a NUMERIC affinity would turn "5" into 5.
      return pg ? "JSONB" : "TEXT";
    case Type::kTextArray:
      return pg ? "TEXT[]" : "TEXT";
    case Type::kNumeric:
      return fmt::format("NUMERIC({},{})", type.precision, type.scale);
    case Type::kBytes:
      return pg ? "BYTEA" : "BLOB";
  }
  // Reached only by a value outside the enumerators, since each of them returns above.
  return "TEXT";
}

db::TableDef RenderTable(const RecordTable& table, db::Engine engine) {
  db::TableDef out{.name = table.name,
                   .columns = {},
                   .primary_key = table.primary_key,
                   .indexes = table.indexes};
  out.columns.reserve(table.columns.size());
  for (const auto& column : table.columns) {
    out.columns.push_back(db::ColumnDef{.name = column.name,
                                        .type = RenderType(column.type, engine),
                                        .constraints = column.constraints});
  }
  return out;
}

Status Sync(const db::Handle& db, const RecordTable& table) {
  return db::SyncTable(db, RenderTable(table, db.engine()));
}

// Order matters where a table references another: PostgreSQL needs shots to exist before
// storyboard_shots. An error stops the loop, and nothing here undoes the tables already synced.
// The pointers must not be null; an empty span succeeds.
Status SyncAll(const db::Handle& db, std::span<const RecordTable* const> tables) {
  for (const RecordTable* table : tables) {
    if (Status st = Sync(db, *table); !st) return st;
  }
  return {};
}

}  // namespace dr::schema

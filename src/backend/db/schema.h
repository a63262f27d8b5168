// Table synchronisation: brings a table up to a record type's declared columns and indexes by
// creating the table when it is missing, adding the columns it lacks and creating missing
// indexes. Existing columns are never changed or dropped, so running it again changes nothing.
//
// Names must be plain identifiers (they are quoted); column types, constraints and index
// conditions are SQL text from the caller's constants. The first failing statement ends the
// run with its error, prefixed by the table's name.
//
// SQLite cannot add a column whose default is not a constant ("DEFAULT CURRENT_TIMESTAMP") to
// an existing table: AddColumn, which the sync uses for every missing column, adds such a
// column without that default and without NOT NULL, then stamps the existing rows with the
// current time. PostgreSQL adds it as declared (its existing rows get the default).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "backend/db/db.h"
#include "base/error.h"

namespace dr::db {

struct ColumnDef {
  std::string name;
  std::string type;         // "TEXT", "BIGINT", "JSONB", ...
  std::string constraints;  // "NOT NULL DEFAULT 'draft'", or empty
};

struct IndexDef {
  std::string name;
  std::vector<std::string> columns;
  bool unique = false;
  std::string where;  // a partial index's condition, or empty
};

struct TableDef {
  std::string name;
  std::vector<ColumnDef> columns;
  std::vector<std::string> primary_key;  // empty: none
  std::vector<IndexDef> indexes;
};

[[nodiscard]] Status SyncTable(const Handle& db, const TableDef& table);

// ALTER TABLE ... ADD COLUMN, as described above; the engine's error is returned unwrapped.
[[nodiscard]] Status AddColumn(const Handle& db, std::string_view table, const ColumnDef& column);

}  // namespace dr::db

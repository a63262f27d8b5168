// Record-type tables: each backend record type declares its table once, with column types in
// portable terms, and the declaration renders per engine (PostgreSQL: JSONB, TEXT[],
// TIMESTAMPTZ, NUMERIC(p,s); SQLite: its affinities). Sync brings a database table up to the
// declaration through db::SyncTable: a missing table is created, missing columns and indexes are
// added, nothing existing is changed or dropped, so a second run changes nothing.
//
// Constraint texts ("NOT NULL DEFAULT 'draft'", "DEFAULT '{}'", "DEFAULT CURRENT_TIMESTAMP")
// are written once in SQL that both engines accept.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "backend/db/db.h"
#include "backend/db/schema.h"
#include "base/error.h"

namespace dr::schema {

enum class Type {
  kText,
  kVarchar,  // length
  kInteger,  // 32-bit on PostgreSQL
  kBigint,
  kDouble,
  kBoolean,
  kTimestamp,  // TIMESTAMPTZ on PostgreSQL
  kJson,       // JSONB on PostgreSQL
  kTextArray,  // TEXT[] on PostgreSQL, its text form on SQLite
  kNumeric,    // precision, scale
  kBytes,      // BYTEA / BLOB
};

struct ColumnType {
  Type type = Type::kText;
  int length = 0;
  int precision = 0;
  int scale = 0;
};

constexpr ColumnType Varchar(int length) { return {Type::kVarchar, length, 0, 0}; }
constexpr ColumnType Numeric(int precision, int scale) {
  return {Type::kNumeric, 0, precision, scale};
}
constexpr ColumnType Of(Type type) { return {type, 0, 0, 0}; }

// The column type as the engine spells it.
std::string RenderType(ColumnType type, db::Engine engine);

struct Column {
  std::string name;
  ColumnType type;
  std::string constraints;  // portable SQL, or empty
};

struct RecordTable {
  std::string name;
  std::vector<Column> columns;
  std::vector<std::string> primary_key;  // empty: none
  std::vector<db::IndexDef> indexes;
};

db::TableDef RenderTable(const RecordTable& table, db::Engine engine);

// Creates the table, adds missing columns and indexes; the first error is returned as it is.
[[nodiscard]] Status Sync(const db::Handle& db, const RecordTable& table);
// Sync of each table, in the given order.
[[nodiscard]] Status SyncAll(const db::Handle& db, std::span<const RecordTable* const> tables);

}  // namespace dr::schema

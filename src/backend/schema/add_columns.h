// Adding a record type's columns to an existing table: a migration that adds columns names
// them, and their definitions come from the record declaration, so each column is declared
// once. A column that is already present is left as it is, so a second run changes nothing.
//
// Failures: a name the declaration lacks ("schema: users has no column foo"), a missing table,
// or the engine's error for the first ALTER TABLE that fails (returned unwrapped).
#pragma once

#include <initializer_list>
#include <string_view>

#include "backend/db/db.h"
#include "backend/schema/record_table.h"
#include "base/error.h"

namespace dr::schema {

// ALTER TABLE ... ADD COLUMN for each named column of `table` that the database lacks, typed
// for the handle's engine, through db::AddColumn (the sync's own path): on SQLite a column with
// a CURRENT_TIMESTAMP default is added without that default and NOT NULL, and its existing rows
// are stamped with the current time.
[[nodiscard]] Status AddColumnsFromRecord(const db::Handle& db, const RecordTable& table,
                                          std::initializer_list<std::string_view> names);

// The declared column `name` of `table`, or nullptr.
const Column* FindColumn(const RecordTable& table, std::string_view name);

}  // namespace dr::schema

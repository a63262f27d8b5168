// Catalogue probes and statement helpers shared by the migration bodies.
//
// Probes ask the engine's catalogue (PostgreSQL: the current schema; SQLite: sqlite_master and
// pragma tables). ExecAll runs statements one by one in order and returns the first error
// unwrapped, leaving the rest unexecuted.
#pragma once

#include <expected>
#include <initializer_list>
#include <string_view>

#include "backend/db/db.h"
#include "base/error.h"

namespace dr::migrations {

// "SELECT to_regclass(?) IS NOT NULL" on PostgreSQL, sqlite_master on SQLite.
[[nodiscard]] std::expected<bool, Error> TableExists(const db::Handle& db, std::string_view table);
[[nodiscard]] std::expected<bool, Error> ColumnExists(const db::Handle& db, std::string_view table,
                                                      std::string_view column);
// A named constraint of a table (information_schema.table_constraints / pg_constraint).
[[nodiscard]] std::expected<bool, Error> ConstraintExists(const db::Handle& db,
                                                          std::string_view table,
                                                          std::string_view constraint);
[[nodiscard]] std::expected<bool, Error> IndexExists(const db::Handle& db, std::string_view index);
[[nodiscard]] std::expected<bool, Error> TriggerExists(const db::Handle& db,
                                                       std::string_view table,
                                                       std::string_view trigger);

[[nodiscard]] Status ExecAll(const db::Handle& db, std::initializer_list<std::string_view> statements);

// ALTER TABLE table ADD COLUMN column definition, only when the column is missing (the
// definition is the type and constraints as the handle's engine spells them).
[[nodiscard]] Status AddColumnIfMissing(const db::Handle& db, std::string_view table,
                                        std::string_view column, std::string_view definition);
// ALTER TABLE table ADD CONSTRAINT name definition, only when the look-up shows it missing
// (PostgreSQL; SQLite cannot add constraints to an existing table and does nothing).
[[nodiscard]] Status AddConstraintIfMissing(const db::Handle& db, std::string_view table,
                                            std::string_view name, std::string_view definition);

}  // namespace dr::migrations

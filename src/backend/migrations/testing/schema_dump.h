// A text dump of a database's schema for comparing states in tests: one sorted line per table
// column, constraint, index, trigger and function. SQLite: the entries of sqlite_master with
// their SQL and each table's columns. PostgreSQL: the catalogue of the current schema (column
// types, nullability and defaults; constraint, index and trigger definitions; function bodies).
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "backend/db/db.h"
#include "base/error.h"

namespace dr::migrations::testing {

[[nodiscard]] std::expected<std::string, Error> DumpSchema(const db::Handle& db);

// The names of the database's tables (PostgreSQL: of the current schema), sorted.
[[nodiscard]] std::expected<std::vector<std::string>, Error> TableNames(const db::Handle& db);

// Every row of every table, sorted, one line each: for tests that a step changed no data.
[[nodiscard]] std::expected<std::string, Error> DumpRows(const db::Handle& db);

}  // namespace dr::migrations::testing

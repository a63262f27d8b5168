// Columns that migrations add to the base tables (the tables the backend's record types create
// at start and the registry only alters). The definitions come from the base table's record
// declaration, so each column is declared once.
#pragma once

#include <initializer_list>
#include <string_view>

#include "backend/db/db.h"
#include "base/error.h"

namespace dr::migrations::internal {

// Adds each named column of the base table `table` that the database lacks; an unknown table
// or column is an error.
[[nodiscard]] Status AddBaseColumns(const db::Handle& db, std::string_view table,
                                    std::initializer_list<std::string_view> columns);

// Synchronises the base table `table` with its record declaration.
[[nodiscard]] Status SyncBaseTable(const db::Handle& db, std::string_view table);

}  // namespace dr::migrations::internal

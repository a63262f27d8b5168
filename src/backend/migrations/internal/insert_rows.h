// Multi-row inserts for the conversions: "INSERT INTO table (columns) VALUES (...), (...)" with
// at most kRowsPerInsert rows a statement, every value bound. Table and column names are the
// caller's constants. The first failing statement's error is returned unwrapped; the rows of
// earlier statements stay (callers run it inside their transaction).
#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include "backend/db/db.h"
#include "base/error.h"

namespace dr::migrations::internal {

inline constexpr std::size_t kRowsPerInsert = 500;

// Each row holds one value per column.
[[nodiscard]] Status InsertRows(const db::Handle& db, std::string_view table,
                                std::span<const std::string_view> columns,
                                const std::vector<db::Args>& rows);

}  // namespace dr::migrations::internal

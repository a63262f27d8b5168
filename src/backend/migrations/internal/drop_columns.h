// Rollbacks of migrations that add columns: drop the named columns that are present.
//
// PostgreSQL: ALTER TABLE ... DROP COLUMN IF EXISTS (its indexes go with it). SQLite refuses to
// drop a column that an index uses, so those indexes are dropped first (they belong to the
// column). The first refusal is returned as the engine's error; the columns after it stay.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "backend/db/db.h"
#include "base/error.h"

namespace dr::migrations::internal {

[[nodiscard]] Status DropColumnsIfPresent(const db::Handle& db, std::string_view table,
                                          std::span<const std::string> columns);

}  // namespace dr::migrations::internal

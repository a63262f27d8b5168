// The runner's record of applied migrations (table schema_migrations).
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "backend/db/db.h"
#include "backend/migrations/migration.h"
#include "backend/schema/record_table.h"
#include "base/error.h"
#include "base/timestamp.h"

namespace dr::migrations::internal {

const schema::RecordTable& AppliedTable();

struct AppliedRecord {
  std::string id;
  Timestamp applied_at;
  std::int64_t duration_ms = 0;
};

// Every record in the order the migrations were applied (by time; equal times in registry
// order). Empty when the table does not exist.
[[nodiscard]] std::expected<std::vector<AppliedRecord>, Error> ReadApplied(
    const db::Handle& db, std::span<const Migration> registry);

[[nodiscard]] std::expected<bool, Error> IsApplied(const db::Handle& db, std::string_view id);
[[nodiscard]] Status RecordApplied(const db::Handle& db, std::string_view id,
                                   std::int64_t duration_ms);
[[nodiscard]] Status ForgetApplied(const db::Handle& db, std::string_view id);

}  // namespace dr::migrations::internal

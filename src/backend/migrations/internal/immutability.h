// Triggers that freeze rows: an update that changes any of the listed columns (or, with no
// columns, any update) is refused with a fixed message. PostgreSQL: a PL/pgSQL function and a
// BEFORE UPDATE row trigger, replaced on every install; SQLite: a BEFORE UPDATE trigger with
// RAISE(ABORT, ...), created when missing. Names and messages are the caller's constants.
#pragma once

#include <span>
#include <string_view>

#include "backend/db/db.h"
#include "base/error.h"

namespace dr::migrations::internal {

struct FrozenColumns {
  std::string_view table;
  std::string_view trigger;
  std::string_view function;  // PostgreSQL only
  std::string_view message;
  std::span<const std::string_view> columns;  // empty: every update is refused
  // Columns that may be set once while they are still null (a hash filled in later).
  std::span<const std::string_view> set_once = {};
};

[[nodiscard]] Status InstallFrozenColumnsTrigger(const db::Handle& db, const FrozenColumns& rule);
// Drops the trigger and then its function.
[[nodiscard]] Status DropFrozenColumnsTrigger(const db::Handle& db, const FrozenColumns& rule);

}  // namespace dr::migrations::internal

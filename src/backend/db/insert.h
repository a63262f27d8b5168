// Inserts with a conflict rule ("INSERT ... ON CONFLICT"), which SQLite and PostgreSQL both
// speak in the same form.
//
// Table and column names must be plain identifiers ([A-Za-z_][A-Za-z0-9_]*); they are quoted in
// the statement (so "order" works as a column) and anything else is refused, which keeps data
// out of the statement text. Values are always bound.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/db/identifiers.h"
#include "backend/db/rows.h"
#include "base/error.h"

namespace dr::db {

struct OnConflict {
  // The conflict target (the key columns). Empty: any unique rule (only with no `update`).
  std::vector<std::string> columns;
  // Columns set from the new row ("excluded") on conflict; empty means DO NOTHING.
  std::vector<std::string> update;
};

struct InsertStatement {
  std::string table;
  std::vector<std::string> columns;
  // One per column for each row, row after row: n rows hold n times as many values as columns,
  // and are written by one statement (VALUES (...), (...)) under the same conflict rule.
  Args values;
  std::optional<OnConflict> on_conflict;
};

// The statement text with "?" placeholders, or an error for a name that is not an identifier,
// a value count that is not a whole number of rows, or an update without a conflict target.
[[nodiscard]] std::expected<std::string, Error> BuildInsertSql(const InsertStatement& insert);

}  // namespace dr::db

// 013: credit balances of users keep three decimals (NUMERIC(10,3)); the rollback goes back
// to two, rounding. SQLite keeps numbers by affinity, not by declared precision: there the
// migration only makes sure the column exists and the rollback does nothing.
#include "backend/migrations/catalog.h"
#include "backend/migrations/internal/migrations_001_022.h"
#include "backend/schema/add_columns.h"
#include "backend/schema/base_tables.h"

namespace dr::migrations::internal {
namespace {

// The column's scale on PostgreSQL (-1 when it is not numeric).
[[nodiscard]] std::expected<std::int64_t, Error> creditBalanceScale(const db::Handle& db) {
  auto rows = db.Query(
      "SELECT COALESCE(numeric_scale, -1) AS scale FROM information_schema.columns "
      "WHERE table_schema = current_schema() AND table_name = 'users' "
      "AND column_name = 'credit_balance'");
  if (!rows) return Fail(rows.error());
  return rows->Int(0, "scale").value_or(-1);
}

[[nodiscard]] Status setScale(const db::Handle& db, int scale) {
  if (db.IsSqlite()) return {};
  auto current = creditBalanceScale(db);
  if (!current) return Fail(current.error());
  if (*current == scale || *current < 0) return {};
  return ExecAll(db,
                 {scale == 3 ? "ALTER TABLE users ALTER COLUMN credit_balance TYPE NUMERIC(10,3)"
                             : "ALTER TABLE users ALTER COLUMN credit_balance TYPE NUMERIC(10,2)"});
}

}  // namespace

Migration UpdateCreditBalancePrecision() {
  return Migration{.ID = "013_update_credit_balance_precision",
                   .Migrate = [](const db::Handle& db) -> Status {
                     Status st =
                         schema::AddColumnsFromRecord(db, schema::UsersTable(), {"credit_balance"});
                     if (!st) return st;
                     return setScale(db, 3);
                   },
                   .Rollback = [](const db::Handle& db) { return setScale(db, 2); }};
}

}  // namespace dr::migrations::internal

#include "backend/migrations/internal/immutability.h"

#include <string>

#include <fmt/format.h>

#include "backend/migrations/catalog.h"

namespace dr::migrations::internal {
namespace {

// The condition under which an update is refused; "true" when every update is.
std::string changedCondition(const FrozenColumns& rule, bool sqlite) {
  std::string out;
  auto add = [&](std::string clause) {
    if (!out.empty()) out += " OR ";
    out += clause;
  };
  for (std::string_view column : rule.columns) {
    add(sqlite ? fmt::format("NEW.{0} IS NOT OLD.{0}", column)
               : fmt::format("NEW.{0} IS DISTINCT FROM OLD.{0}", column));
  }
  for (std::string_view column : rule.set_once) {
    add(sqlite ? fmt::format("(OLD.{0} IS NOT NULL AND NEW.{0} IS NOT OLD.{0})", column)
               : fmt::format("(OLD.{0} IS NOT NULL AND NEW.{0} IS DISTINCT FROM OLD.{0})",
                             column));
  }
  return out.empty() ? "true" : out;
}

}  // namespace

[[nodiscard]] Status InstallFrozenColumnsTrigger(const db::Handle& db, const FrozenColumns& rule) {
  const bool sqlite = db.IsSqlite();
  const std::string condition = changedCondition(rule, sqlite);
  if (sqlite) {
    return ExecAll(db, {fmt::format(
                           "CREATE TRIGGER IF NOT EXISTS {} BEFORE UPDATE ON {} FOR EACH ROW WHEN {} "
                           "BEGIN SELECT RAISE(ABORT, '{}'); END",
                           rule.trigger, rule.table, condition, rule.message)});
  }
  return ExecAll(db, {
      fmt::format("CREATE OR REPLACE FUNCTION {}() RETURNS trigger AS $$ BEGIN "
                  "IF {} THEN RAISE EXCEPTION '{}'; END IF; RETURN NEW; END $$ "
                  "LANGUAGE plpgsql",
                  rule.function, condition, rule.message),
      fmt::format("DROP TRIGGER IF EXISTS {} ON {}", rule.trigger, rule.table),
      fmt::format("CREATE TRIGGER {} BEFORE UPDATE ON {} FOR EACH ROW EXECUTE FUNCTION {}()",
                  rule.trigger, rule.table, rule.function),
  });
}

[[nodiscard]] Status DropFrozenColumnsTrigger(const db::Handle& db, const FrozenColumns& rule) {
  if (db.IsSqlite()) return ExecAll(db, {fmt::format("DROP TRIGGER IF EXISTS {}", rule.trigger)});
  auto table = db.HasTable(rule.table);
  if (!table) return Fail(table.error());
  if (*table) {
    if (Status st =
            ExecAll(db, {fmt::format("DROP TRIGGER IF EXISTS {} ON {}", rule.trigger, rule.table)});
        !st) {
      return st;
    }
  }
  return ExecAll(db, {fmt::format("DROP FUNCTION IF EXISTS {}()", rule.function)});
}

}  // namespace dr::migrations::internal

/*
 * Builds and runs the SQL that makes rows of a table refuse updates and, if the rule asks,
 * deletes. An install picks one of two paths by engine: PostgreSQL gets one function holding the
 * checks and one trigger that runs it, SQLite gets a separate trigger per event. Removal relies on
 * the same name patterns that the install composes from the table name, so both sides must change
 * together.
 */
#include "backend/migrations/internal/evidence.h"

#include <fmt/format.h>

#include "backend/migrations/catalog.h"

namespace dr::migrations::internal {
namespace {

// The message as a SQL string literal.
std::string literal(const std::string& text) {
  // A quote inside the text is doubled so that it cannot end the literal: it's becomes 'it''s'.
  std::string out = "'";
  for (char c : text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

// One IF statement of the trigger function. The parentheses around the condition keep an OR inside
// it from escaping the TG_OP test; an empty condition leaves the operation test alone, so the
// check always raises.
std::string pgCheck(std::string_view op, const std::string& when, const std::string& message) {
  std::string condition = fmt::format("TG_OP = '{}'", op);
  if (!when.empty()) condition += fmt::format(" AND ({})", when);
  return fmt::format("IF {} THEN RAISE EXCEPTION {}; END IF; ", condition, literal(message));
}

Status installPostgres(const db::Handle& db, const ImmutableRule& rule) {
  std::string body = pgCheck("UPDATE", rule.update_when, rule.message);
  if (rule.guard_deletes) body += pgCheck("DELETE", rule.delete_when, rule.message);
  const std::string function = rule.table + "_immutable_guard";
  // A BEFORE row trigger that returns null cancels the row's operation. A delete has no NEW row,
  // so a permitted delete must return OLD to go ahead.
  const std::string create_function = fmt::format(
      "CREATE OR REPLACE FUNCTION {}() RETURNS trigger LANGUAGE plpgsql AS $guard$ BEGIN {}"
      "IF TG_OP = 'DELETE' THEN RETURN OLD; END IF; RETURN NEW; END $guard$",
      function, body);
  const std::string drop_trigger =
      fmt::format("DROP TRIGGER IF EXISTS trg_{0}_immutable ON {0}", rule.table);
  const std::string create_trigger = fmt::format(
      "CREATE TRIGGER trg_{0}_immutable BEFORE UPDATE{1} ON {0} FOR EACH ROW EXECUTE FUNCTION "
      "{2}()",
      rule.table, rule.guard_deletes ? " OR DELETE" : "", function);
  return ExecAll(db, {create_function, drop_trigger, create_trigger});
}

std::string sqliteTrigger(std::string_view name, std::string_view event, const std::string& table,
                          const std::string& when, const std::string& message) {
  return fmt::format("CREATE TRIGGER {} BEFORE {} ON {}{} BEGIN SELECT RAISE(ABORT, {}); END", name,
                     event, table, when.empty() ? "" : " WHEN " + when, literal(message));
}

Status installSqlite(const db::Handle& db, const ImmutableRule& rule) {
  const std::string update_name = "trg_" + rule.table + "_immutable";
  const std::string delete_name = "trg_" + rule.table + "_undeletable";
  // Both triggers are dropped even when deletes are not guarded, so a rule that stops guarding
  // them sheds the earlier delete trigger.
  if (Status st = ExecAll(
          db, {"DROP TRIGGER IF EXISTS " + update_name, "DROP TRIGGER IF EXISTS " + delete_name,
               sqliteTrigger(update_name, "UPDATE", rule.table, rule.update_when, rule.message)});
      !st) {
    return st;
  }
  if (!rule.guard_deletes) return {};
  return ExecAll(
      db, {sqliteTrigger(delete_name, "DELETE", rule.table, rule.delete_when, rule.message)});
}

}  // namespace

Status InstallImmutability(const db::Handle& db, const ImmutableRule& rule) {
  if (db.IsPostgres()) return installPostgres(db, rule);
  if (!rule.sqlite) return {};
  return installSqlite(db, rule);
}

Status RemoveImmutability(const db::Handle& db, const std::string& table) {
  if (db.IsSqlite()) {
    return ExecAll(db, {"DROP TRIGGER IF EXISTS trg_" + table + "_immutable",
                        "DROP TRIGGER IF EXISTS trg_" + table + "_undeletable"});
  }
  // The trigger goes with its table; the function outlives both and is dropped on its own.
  auto exists = TableExists(db, table);
  if (!exists) return Fail(exists.error());
  if (*exists) {
    if (Status st =
            ExecAll(db, {fmt::format("DROP TRIGGER IF EXISTS trg_{0}_immutable ON {0}", table)});
        !st) {
      return st;
    }
  }
  // Dropped last, because PostgreSQL refuses to drop a function that a trigger still uses.
  return ExecAll(db, {fmt::format("DROP FUNCTION IF EXISTS {}_immutable_guard()", table)});
}

}  // namespace dr::migrations::internal

/*
 * Turns a rule about frozen rows into triggers for PostgreSQL or SQLite, and takes them away
 * again. Both entry points first resolve and check the names, so a bad identifier fails before any
 * SQL runs. The update condition is built once for either engine, differing only in its comparison
 * operator; PostgreSQL then wraps it in a trigger function, while SQLite puts it in a WHEN clause.
 * Existing triggers are dropped before new ones are created, which is what makes a repeated
 * install work.
 */
#include "backend/migrations/internal/immutability.h"

#include <fmt/format.h>

#include <string>

#include "backend/db/identifiers.h"
#include "backend/migrations/catalog.h"

namespace dr::migrations::internal {
namespace {

// The tag of the PL/pgSQL function body's dollar quotes.
constexpr std::string_view kBodyTag = "$guard$";

// The resolved object names shared by install and removal. The function name is used on PostgreSQL
// only, the delete trigger on SQLite only.
struct Names {
  std::string update_trigger;
  std::string delete_trigger;
  std::string function;
};

// Applies the defaults where the rule gives no name: table notes yields trg_notes_immutable,
// trg_notes_undeletable and notes_immutable_guard. The delete trigger has no override, so it keeps
// its default even when the update trigger is renamed.
[[nodiscard]] std::expected<Names, Error> namesOf(const ImmutableRule& rule) {
  const std::string table(rule.table);
  Names names{
      .update_trigger =
          rule.trigger.empty() ? "trg_" + table + "_immutable" : std::string(rule.trigger),
      .delete_trigger = "trg_" + table + "_undeletable",
      .function = rule.function.empty() ? table + "_immutable_guard" : std::string(rule.function)};
  // These names are spliced into the SQL without quoting, so each must pass as a plain identifier.
  for (const std::string& name : {table, names.update_trigger, names.function}) {
    if (!db::IsIdentifier(name)) return Failf("immutability: {:?} is not an identifier", name);
  }
  for (auto columns : {rule.frozen, rule.set_once}) {
    for (std::string_view column : columns) {
      if (!db::IsIdentifier(column)) {
        return Failf("immutability: {:?} is not an identifier", column);
      }
    }
  }
  return names;
}

// `text` as a SQL string literal.
std::string literal(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

// `text` as the format of a PL/pgSQL RAISE, where '%' stands for an argument.
std::string raiseFormat(std::string_view text) {
  // RAISE reads a lone % as a placeholder and would miss its argument, so 100% frozen is written
  // as '100%% frozen'.
  std::string out;
  for (char c : text) {
    out += c;
    if (c == '%') out += '%';
  }
  return literal(out);
}

// The condition under which an update is refused; empty when every update is.
std::string updateCondition(const ImmutableRule& rule, bool sqlite) {
  // Collects one clause per column, joined with OR, so one changed column is enough to refuse.
  // Frozen body and set-once hash give on SQLite: NEW.body IS NOT OLD.body OR (OLD.hash IS NOT
  // NULL AND NEW.hash IS NOT OLD.hash).
  std::string changed;
  auto add = [&](std::string clause) {
    if (!changed.empty()) changed += " OR ";
    changed += clause;
  };
  // SQLite's IS NOT is PostgreSQL's IS DISTINCT FROM: null-safe inequality.
  const std::string_view differs = sqlite ? "IS NOT" : "IS DISTINCT FROM";
  for (std::string_view column : rule.frozen)
    add(fmt::format("NEW.{0} {1} OLD.{0}", column, differs));
  // The first write passes because OLD is still null; after that, another value or a reset to null
  // is refused.
  for (std::string_view column : rule.set_once) {
    add(fmt::format("(OLD.{0} IS NOT NULL AND NEW.{0} {1} OLD.{0})", column, differs));
  }
  if (changed.empty()) return std::string(rule.update_when);
  if (rule.update_when.empty()) return changed;
  // Both parentheses matter: AND binds tighter than OR, so without them only the first column
  // clause would be tied to update_when.
  return fmt::format("({}) AND ({})", rule.update_when, changed);
}

[[nodiscard]] Status installPostgres(const db::Handle& db, const ImmutableRule& rule,
                                     const Names& names) {
  const std::string raise = fmt::format("RAISE EXCEPTION {};", raiseFormat(rule.message));
  auto check = [&](std::string_view op, const std::string& when) {
    std::string condition = fmt::format("TG_OP = '{}'", op);
    if (!when.empty()) condition += fmt::format(" AND ({})", when);
    return fmt::format("IF {} THEN {} END IF; ", condition, raise);
  };
  std::string body = check("UPDATE", updateCondition(rule, false));
  if (rule.guard_deletes) body += check("DELETE", std::string(rule.delete_when));
  body = fmt::format("BEGIN {}IF TG_OP = 'DELETE' THEN RETURN OLD; END IF; RETURN NEW; END", body);
  // The tag inside a message or condition would end the dollar-quoted body early, so such a rule
  // is rejected before any statement runs.
  if (body.find(kBodyTag) != std::string::npos) {
    return Failf("immutability: the rule of {} holds {}", rule.table, kBodyTag);
  }
  const std::string create_function =
      fmt::format("CREATE OR REPLACE FUNCTION {}() RETURNS trigger LANGUAGE plpgsql AS {}{}{}",
                  names.function, kBodyTag, body, kBodyTag);
  const std::string drop_trigger =
      fmt::format("DROP TRIGGER IF EXISTS {} ON {}", names.update_trigger, rule.table);
  const std::string create_trigger = fmt::format(
      "CREATE TRIGGER {} BEFORE UPDATE{} ON {} FOR EACH ROW EXECUTE FUNCTION {}()",
      names.update_trigger, rule.guard_deletes ? " OR DELETE" : "", rule.table, names.function);
  // The function comes first because CREATE TRIGGER refers to it, and the drop clears the trigger
  // name for the new one.
  return ExecAll(db, {create_function, drop_trigger, create_trigger});
}

std::string sqliteTrigger(std::string_view name, std::string_view event, std::string_view table,
                          const std::string& when, std::string_view message) {
  return fmt::format(
      "CREATE TRIGGER {} BEFORE {} ON {} FOR EACH ROW{} BEGIN SELECT RAISE(ABORT, "
      "{}); END",
      name, event, table, when.empty() ? "" : " WHEN " + when, literal(message));
}

[[nodiscard]] Status installSqlite(const db::Handle& db, const ImmutableRule& rule,
                                   const Names& names) {
  // The delete trigger goes too, so reinstalling a rule that no longer guards deletes lifts the
  // old guard.
  if (Status st = ExecAll(db, {"DROP TRIGGER IF EXISTS " + names.update_trigger,
                               "DROP TRIGGER IF EXISTS " + names.delete_trigger,
                               sqliteTrigger(names.update_trigger, "UPDATE", rule.table,
                                             updateCondition(rule, true), rule.message)});
      !st) {
    return st;
  }
  if (!rule.guard_deletes) return {};
  return ExecAll(db, {sqliteTrigger(names.delete_trigger, "DELETE", rule.table,
                                    std::string(rule.delete_when), rule.message)});
}

}  // namespace

Status InstallImmutability(const db::Handle& db, const ImmutableRule& rule) {
  auto names = namesOf(rule);
  if (!names) return Fail(names.error());
  if (db.IsPostgres()) return installPostgres(db, rule, *names);
  if (!rule.sqlite) return {};
  return installSqlite(db, rule, *names);
}

// The rule must carry the same table, trigger and function names as at install; its message and
// conditions play no part here.
Status RemoveImmutability(const db::Handle& db, const ImmutableRule& rule) {
  auto names = namesOf(rule);
  if (!names) return Fail(names.error());
  if (db.IsSqlite()) {
    return ExecAll(db, {"DROP TRIGGER IF EXISTS " + names->update_trigger,
                        "DROP TRIGGER IF EXISTS " + names->delete_trigger});
  }
  // The trigger goes with its table; the function outlives both and is dropped on its own.
  auto exists = db.HasTable(rule.table);
  if (!exists) return Fail(exists.error());
  if (*exists) {
    if (Status st = ExecAll(db, {fmt::format("DROP TRIGGER IF EXISTS {} ON {}",
                                             names->update_trigger, rule.table)});
        !st) {
      return st;
    }
  }
  // Runs even when the table is gone, and after the trigger drop, since PostgreSQL keeps a
  // function that a trigger depends on.
  return ExecAll(db, {fmt::format("DROP FUNCTION IF EXISTS {}()", names->function)});
}

}  // namespace dr::migrations::internal

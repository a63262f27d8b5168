// Immutable evidence tables: a trigger that rejects changes to rows that record evidence or a
// revision, with a fixed message.
//
// PostgreSQL: a PL/pgSQL function "<table>_immutable_guard" raising the message, run by the
// trigger "trg_<table>_immutable" before each row update (and delete, when the rule forbids
// deletes). SQLite: the triggers "trg_<table>_immutable" (update) and "trg_<table>_undeletable"
// (delete) with RAISE(ABORT, message). Installing replaces what an earlier install left, so a
// second run changes nothing. Conditions are SQL over OLD that both engines accept; an empty
// condition means always. A failing statement is returned unwrapped.
#pragma once

#include <string>

#include "backend/db/db.h"
#include "base/error.h"

namespace dr::migrations::internal {

struct ImmutableRule {
  std::string table = "";
  std::string message = "";
  std::string update_when = "";  // updates fail when this holds (empty: always)
  bool guard_deletes = false;    // deletes are checked too
  std::string delete_when = "";  // deletes fail when this holds (empty: always)
  bool sqlite = true;            // false: PostgreSQL only, nothing on SQLite
};

[[nodiscard]] Status InstallImmutability(const db::Handle& db, const ImmutableRule& rule);
// Drops the triggers and then the function; nothing when they are absent.
[[nodiscard]] Status RemoveImmutability(const db::Handle& db, const std::string& table);

}  // namespace dr::migrations::internal

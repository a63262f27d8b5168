// Immutable rows: a trigger that refuses changes to rows that record evidence, a revision or a
// frozen envelope, with a fixed message. One installer serves every such table.
//
// What is refused: an update that changes one of `frozen` (or a set-once column that is no
// longer null), or, with no frozen columns, an update for which `update_when` holds (empty:
// every update); with both, an update that does both. Deletes are checked only when
// `guard_deletes`, and refused when `delete_when` holds (empty: always). Conditions are SQL over
// OLD and NEW that both engines accept.
//
// PostgreSQL: a PL/pgSQL function (by default "<table>_immutable_guard") raising the message,
// run by the row trigger (by default "trg_<table>_immutable") before each update, and before
// each delete when deletes are guarded. SQLite: an update trigger of the same name and the
// delete trigger "trg_<table>_undeletable", with RAISE(ABORT, message). Tables whose stored
// triggers and functions were installed under other names give those names (`trigger`,
// `function`), so later installs and rollbacks find them.
//
// Installing replaces what an earlier install left on both engines (the function is created or
// replaced, the triggers dropped and created again), so a second run changes nothing and a
// changed rule takes effect. The message is written as an escaped SQL literal (and, on
// PostgreSQL, as a RAISE format with '%' doubled). Names must be plain identifiers; anything
// else fails before a statement runs. A failing statement is returned unwrapped.
#pragma once

#include <span>
#include <string_view>

#include "backend/db/db.h"
#include "base/error.h"

namespace dr::migrations::internal {

struct ImmutableRule {
  std::string_view table = "";
  std::string_view message = "";
  std::span<const std::string_view> frozen = {};
  // Columns that may be set once while they are still null (a hash filled in later).
  std::span<const std::string_view> set_once = {};
  std::string_view update_when = "";
  bool guard_deletes = false;
  std::string_view delete_when = "";
  bool sqlite = true;              // false: PostgreSQL only, nothing on SQLite
  std::string_view trigger = "";   // empty: "trg_<table>_immutable"
  std::string_view function = "";  // empty: "<table>_immutable_guard" (PostgreSQL)
};

[[nodiscard]] Status InstallImmutability(const db::Handle& db, const ImmutableRule& rule);
// Drops the triggers and then the function; nothing when they are absent.
[[nodiscard]] Status RemoveImmutability(const db::Handle& db, const ImmutableRule& rule);

}  // namespace dr::migrations::internal

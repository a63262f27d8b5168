/*
 * Adds columns to existing base tables, or syncs one such table, from a fixed list of
 * declarations. Both entry points look the table up by name with baseTable and hand the
 * declaration on to the schema helpers. A name outside the list is an error, and the database is
 * not touched.
 */
#include "backend/migrations/internal/base_columns.h"

#include "backend/migrations/internal/tables.h"
#include "backend/schema/column_shorthands.h"

namespace dr::migrations::internal {
namespace {

using namespace schema::shorthand;

// Stand-in declarations of the base tables' columns that this group adds.
const schema::RecordTable* baseTable(std::string_view name) {
  // Most entries name just the columns to add and no primary key; token_usages also declares its
  // id and key. The array is static because baseTable returns pointers into it.
  static const schema::RecordTable tables[] = {
      {"agent_conversations",
       {Text("production_run_id"), Text("production_agent_id"), Short("agent_role"),
        Time("pinned_at"), Time("archived_at"), Time("deleted_at")},
       {},
       {}},
      {"storyboard_sequences", {NullableJson("geo_layout")}, {}, {}},
      {"cuts",
       {Big("version", "NOT NULL DEFAULT 1"), Text("source_composition_id"),
        Text("compile_record_id")},
       {},
       {}},
      {"final_cuts",
       {{"snapshot_hash", schema::Varchar(128), ""},
        Big("cut_version", ""),
        Int("hash_version", "")},
       {},
       {}},
      {"cut_export_jobs",
       {Text("worker_lease_token"), Time("worker_lease_until"),
        Short("profile", "NOT NULL DEFAULT 'standard'"), Json("profile_options"),
        Time("work_started_at"), Time("work_finished_at")},
       {},
       {}},
      {"token_usages",
       {Id(), NotNullText("user_id"), Short("outcome", "NOT NULL DEFAULT ''"), CreatedAt()},
       {"id"},
       {}},
  };
  for (const auto& table : tables) {
    if (table.name == name) return &table;
  }
  return nullptr;
}

}  // namespace

// `columns` picks from the declaration of `table`, so a new column has to be declared in baseTable
// first.
Status AddBaseColumns(const db::Handle& db, std::string_view table,
                      std::initializer_list<std::string_view> columns) {
  const schema::RecordTable* record = baseTable(table);
  if (record == nullptr) return Failf("no base table {}", table);
  return AddRecordColumns(db, *record, columns);
}

// Passes the whole declaration, not a selection of columns.
Status SyncBaseTable(const db::Handle& db, std::string_view table) {
  const schema::RecordTable* record = baseTable(table);
  if (record == nullptr) return Failf("no base table {}", table);
  return schema::Sync(db, *record);
}

}  // namespace dr::migrations::internal

// 075: the generation evidence tables, their links from studio operations, quotes and artifact
// lineage, the "exactly one owner" rule of dependency bindings, and the triggers that make the
// evidence immutable.
#include <array>
#include <string>
#include <string_view>

#include "backend/migrations/catalog.h"
#include "backend/migrations/internal/conversions.h"
#include "backend/migrations/internal/drop_columns.h"
#include "backend/schema/generation_evidence.h"

namespace dr::migrations::internal {
namespace {

// These six tables get a trg_<table>_immutable trigger, and the rollback looks for that name
// again, so a table added here is covered by both. generation_intents is left out: its
// current_revision_id and updated_at can still be changed as new revisions arrive.
constexpr std::array<std::string_view, 6> kEvidenceTables = {
    "generation_intent_revisions",      "generation_dependency_bindings",
    "generation_requests",              "generation_constraint_deliveries",
    "generation_results",               "generation_result_outputs"};

// One column that points from a table created elsewhere to a piece of evidence. The column is
// plain TEXT without a foreign key, so the database does not check that the evidence exists.
struct EvidenceLink {
  std::string_view table;
  std::string_view column;
};

// Each added only when the linking table exists.
constexpr std::array<EvidenceLink, 4> kLinks = {{
    {"studio_operations", "generation_intent_id"},
    {"studio_operations", "generation_request_id"},
    {"generation_quotes", "generation_intent_revision_id"},
    {"production_artifact_lineage", "generation_result_id"},
}};

// The text is pasted into a single-quoted SQL literal on both engines and serves as the RAISE
// format string in PL/pgSQL, so it must hold neither a single quote nor a percent sign.
constexpr std::string_view kOneOwnerMessage = "generation dependency must have exactly one owner";
// Counts the owners of the new row, with NULL and '' both meaning no owner. In SQLite a comparison
// yields 0 or 1: intent_revision_id 'r1' with a NULL request_id gives 1 + 0 = 1, both set give 2,
// neither gives 0. PostgreSQL cannot add booleans, so its trigger function repeats the expression
// with ::int casts.
constexpr std::string_view kOwnerCount =
    "((COALESCE(NEW.intent_revision_id, '') <> '') + (COALESCE(NEW.request_id, '') <> ''))";

// The statements run parent first, because each REFERENCES clause needs its target: bindings can
// point to a revision or a request and so come after both. IF NOT EXISTS leaves an existing table
// as it is, so an edit to a column list here does not reach databases that already have the table.
// The constraint deliveries start without realization_mode and resolution_route, which 077 adds.
[[nodiscard]] Status createPostgresTables(const db::Handle& db) {
  // generation_intents.current_revision_id has no foreign key, since the revisions table is
  // created later and itself refers back to the intents. The idempotency key is unique over the
  // whole requests table, not per provider or per intent revision.
  return ExecAll(
      db,
      {"CREATE TABLE IF NOT EXISTS generation_intents ("
       "id TEXT PRIMARY KEY, user_id TEXT NOT NULL, project_id TEXT, "
       "entity_type TEXT NOT NULL DEFAULT '', entity_id TEXT NOT NULL DEFAULT '', "
       "kind TEXT NOT NULL, current_revision_id TEXT, "
       "created_at TIMESTAMPTZ NOT NULL DEFAULT CURRENT_TIMESTAMP, "
       "updated_at TIMESTAMPTZ NOT NULL DEFAULT CURRENT_TIMESTAMP)",
       "CREATE INDEX IF NOT EXISTS idx_generation_intents_entity "
       "ON generation_intents (entity_type, entity_id)",
       "CREATE INDEX IF NOT EXISTS idx_generation_intents_user ON generation_intents (user_id)",
       "CREATE TABLE IF NOT EXISTS generation_intent_revisions ("
       "id TEXT PRIMARY KEY, "
       "intent_id TEXT NOT NULL REFERENCES generation_intents(id) ON DELETE CASCADE, "
       "revision_number INTEGER NOT NULL CHECK (revision_number > 0), "
       "payload JSONB NOT NULL DEFAULT '{}'::jsonb, payload_hash VARCHAR(64) NOT NULL, "
       "created_by_kind TEXT NOT NULL DEFAULT 'system', created_by_id TEXT NOT NULL DEFAULT '', "
       "created_at TIMESTAMPTZ NOT NULL DEFAULT CURRENT_TIMESTAMP)",
       "CREATE UNIQUE INDEX IF NOT EXISTS idx_generation_intent_revisions_number "
       "ON generation_intent_revisions (intent_id, revision_number)",
       "CREATE TABLE IF NOT EXISTS generation_requests ("
       "id TEXT PRIMARY KEY, "
       "intent_revision_id TEXT NOT NULL REFERENCES generation_intent_revisions(id), "
       "provider TEXT NOT NULL, model TEXT NOT NULL DEFAULT '', "
       "payload JSONB NOT NULL DEFAULT '{}'::jsonb, payload_hash VARCHAR(64) NOT NULL, "
       "idempotency_key TEXT NOT NULL, created_at TIMESTAMPTZ NOT NULL DEFAULT CURRENT_TIMESTAMP)",
       "CREATE INDEX IF NOT EXISTS idx_generation_requests_intent_revision "
       "ON generation_requests (intent_revision_id)",
       "CREATE UNIQUE INDEX IF NOT EXISTS idx_generation_requests_idempotency "
       "ON generation_requests (idempotency_key)",
       "CREATE TABLE IF NOT EXISTS generation_dependency_bindings ("
       "id TEXT PRIMARY KEY, "
       "intent_revision_id TEXT REFERENCES generation_intent_revisions(id), "
       "request_id TEXT REFERENCES generation_requests(id), "
       "dependency_kind TEXT NOT NULL, dependency_id TEXT NOT NULL, "
       "dependency_revision TEXT NOT NULL DEFAULT '', dependency_hash TEXT NOT NULL DEFAULT '', "
       "role TEXT NOT NULL DEFAULT '', created_at TIMESTAMPTZ NOT NULL DEFAULT CURRENT_TIMESTAMP)",
       "CREATE INDEX IF NOT EXISTS idx_generation_dependency_bindings_intent_revision "
       "ON generation_dependency_bindings (intent_revision_id)",
       "CREATE INDEX IF NOT EXISTS idx_generation_dependency_bindings_request "
       "ON generation_dependency_bindings (request_id)",
       "CREATE TABLE IF NOT EXISTS generation_constraint_deliveries ("
       "id TEXT PRIMARY KEY, "
       "request_id TEXT NOT NULL REFERENCES generation_requests(id), "
       "constraint_key TEXT NOT NULL, delivery TEXT NOT NULL, "
       "detail JSONB NOT NULL DEFAULT '{}'::jsonb, "
       "created_at TIMESTAMPTZ NOT NULL DEFAULT CURRENT_TIMESTAMP)",
       "CREATE UNIQUE INDEX IF NOT EXISTS idx_generation_constraint_deliveries_key "
       "ON generation_constraint_deliveries (request_id, constraint_key)",
       "CREATE TABLE IF NOT EXISTS generation_results ("
       "id TEXT PRIMARY KEY, "
       "request_id TEXT NOT NULL REFERENCES generation_requests(id), "
       "status TEXT NOT NULL, provider_job_id TEXT NOT NULL DEFAULT '', "
       "error TEXT NOT NULL DEFAULT '', payload JSONB NOT NULL DEFAULT '{}'::jsonb, "
       "created_at TIMESTAMPTZ NOT NULL DEFAULT CURRENT_TIMESTAMP)",
       "CREATE INDEX IF NOT EXISTS idx_generation_results_request "
       "ON generation_results (request_id)",
       "CREATE TABLE IF NOT EXISTS generation_result_outputs ("
       "id TEXT PRIMARY KEY, "
       "result_id TEXT NOT NULL REFERENCES generation_results(id), "
       "position INTEGER NOT NULL DEFAULT 0, kind TEXT NOT NULL, "
       "url TEXT NOT NULL DEFAULT '', media_id TEXT, content_hash TEXT NOT NULL DEFAULT '', "
       "created_at TIMESTAMPTZ NOT NULL DEFAULT CURRENT_TIMESTAMP)",
       "CREATE UNIQUE INDEX IF NOT EXISTS idx_generation_result_outputs_position "
       "ON generation_result_outputs (result_id, position)"});
}

// Needs generation_dependency_bindings to exist already. The rule lives in triggers on both
// engines, so it checks rows written from now on and does not examine rows already stored.
[[nodiscard]] Status installOneOwnerRule(const db::Handle& db) {
  if (db.IsSqlite()) {
    // A SQLite trigger handles a single event, so inserts and updates each get their own, with the
    // suffix _insert or _update that the rollback spells out.
    for (std::string_view event : {"INSERT", "UPDATE"}) {
      // The trigger fires only when the count is 0 or 2, and RAISE(ABORT) then undoes the
      // statement. IF NOT EXISTS keeps a trigger that is already there, so a changed condition or
      // message needs the old trigger dropped first.
      auto done = db.Exec(fmt::format(
          "CREATE TRIGGER IF NOT EXISTS trg_generation_dependency_bindings_owner_{} "
          "BEFORE {} ON generation_dependency_bindings FOR EACH ROW WHEN {} <> 1 "
          "BEGIN SELECT RAISE(ABORT, '{}'); END",
          event == "INSERT" ? "insert" : "update", event, kOwnerCount, kOneOwnerMessage));
      if (!done) return Fail(done.error());
    }
    return {};
  }
  // The function comes first because the trigger names it, and the old trigger is dropped because
  // a plain CREATE TRIGGER fails on an existing name. A second run therefore installs the current
  // text. RETURN NEW matters too: a BEFORE row trigger that returns NULL makes PostgreSQL skip the
  // row silently.
  const std::string statements[] = {
      fmt::format("CREATE OR REPLACE FUNCTION require_generation_dependency_owner() "
                  "RETURNS trigger AS $$ BEGIN IF ((COALESCE(NEW.intent_revision_id, '') <> '')::int "
                  "+ (COALESCE(NEW.request_id, '') <> '')::int) <> 1 THEN RAISE EXCEPTION '{}'; "
                  "END IF; RETURN NEW; END $$ LANGUAGE plpgsql",
                  kOneOwnerMessage),
      "DROP TRIGGER IF EXISTS trg_generation_dependency_bindings_owner "
      "ON generation_dependency_bindings",
      "CREATE TRIGGER trg_generation_dependency_bindings_owner BEFORE INSERT OR UPDATE ON "
      "generation_dependency_bindings FOR EACH ROW EXECUTE FUNCTION "
      "require_generation_dependency_owner()",
  };
  for (const std::string& sql : statements) {
    auto done = db.Exec(sql);
    if (!done) return Fail(done.error());
  }
  return {};
}

// Adds one column per entry, so studio_operations is visited twice. AddColumnIfMissing lets a
// repeated run pass over columns that are already present.
[[nodiscard]] Status addLinks(const db::Handle& db) {
  for (const EvidenceLink& link : kLinks) {
    auto exists = TableExists(db, link.table);
    if (!exists) return Fail(exists.error());
    // A missing linking table is no error: the evidence tables are usable without it, and the
    // rollback skips it in the same way.
    if (!*exists) continue;
    if (Status s = AddColumnIfMissing(db, link.table, link.column, "TEXT"); !s) return s;
  }
  return {};
}

// Puts the migration's number before the message of a failure, so "syntax error" becomes
// "migration 075: syntax error", and lets success through unchanged.
[[nodiscard]] Status wrapDDL(Status done) {
  if (done) return {};
  return Fail(Wrap(done.error(), fmt::format("migration 075: {}", done.error().message)));
}

// Tables come first because the triggers are attached to them. SQLite builds them from the schema
// declarations, PostgreSQL from the SQL above, so a change to a table has to be made in both
// places.
[[nodiscard]] Status migrate(const db::Handle& db) {
  if (db.IsSqlite()) {
    if (Status s = schema::SyncAll(db, schema::GenerationEvidenceTables()); !s) return s;
    if (Status s = installOneOwnerRule(db); !s) return s;
    if (Status s = addLinks(db); !s) return s;
  } else {
    if (Status s = wrapDDL(createPostgresTables(db)); !s) return s;
    if (Status s = wrapDDL(installOneOwnerRule(db)); !s) return s;
    if (Status s = wrapDDL(addLinks(db)); !s) return s;
  }
  // Runs last on both engines, once all the tables it guards exist. Its errors, like those of the
  // SQLite branch, go out without the "migration 075" prefix.
  return installGenerationEvidenceProtections(db);
}

// Undoes the migration from the outside in: triggers, then the functions they call, then the
// links, then the tables. Absent tables are skipped, so a partly applied or already reverted
// schema does not stop it.
[[nodiscard]] Status rollback(const db::Handle& db) {
  for (std::string_view table : kEvidenceTables) {
    auto present = db.HasTable(table);
    if (!present) return Fail(present.error());
    if (!*present) continue;
    // SQLite identifies a trigger by its name alone, while in PostgreSQL a trigger name belongs to
    // its table, hence the ON clause there.
    auto done = db.Exec(db.IsSqlite() ? fmt::format("DROP TRIGGER IF EXISTS trg_{}_immutable", table)
                                      : fmt::format("DROP TRIGGER IF EXISTS trg_{0}_immutable ON {0}",
                                                    table));
    if (!done) return Fail(done.error());
  }
  if (db.IsSqlite()) {
    if (Status s = ExecAll(db, {"DROP TRIGGER IF EXISTS trg_generation_dependency_bindings_owner_insert",
                                "DROP TRIGGER IF EXISTS trg_generation_dependency_bindings_owner_update"});
        !s) {
      return s;
    }
  } else {
    auto bindings = db.HasTable("generation_dependency_bindings");
    if (!bindings) return Fail(bindings.error());
    if (*bindings) {
      if (Status s = ExecAll(db, {"DROP TRIGGER IF EXISTS trg_generation_dependency_bindings_owner "
                                  "ON generation_dependency_bindings"});
          !s) {
        return s;
      }
    }
    // PostgreSQL refuses to drop a function that a trigger still uses, so this has to follow the
    // removal of the owner trigger and of the immutability triggers.
    if (Status s = ExecAll(db, {"DROP FUNCTION IF EXISTS require_generation_dependency_owner()",
                                "DROP FUNCTION IF EXISTS prevent_generation_evidence_update()"});
        !s) {
      return s;
    }
  }
  for (const EvidenceLink& link : kLinks) {
    auto exists = db.HasTable(link.table);
    if (!exists) return Fail(exists.error());
    if (!*exists) continue;
    // DropColumnsIfPresent takes a list of names; each pass hands it just one, so the two columns
    // of studio_operations go in separate calls.
    const std::array<std::string, 1> column = {std::string(link.column)};
    if (Status s = DropColumnsIfPresent(db, link.table, column); !s) return s;
  }
  // Children go before parents, the reverse of the foreign keys: outputs refer to results, results
  // to requests, requests to revisions and revisions to intents. generation_intents is listed here
  // although it has no immutability trigger.
  return ExecAll(db, {"DROP TABLE IF EXISTS generation_result_outputs",
                      "DROP TABLE IF EXISTS generation_results",
                      "DROP TABLE IF EXISTS generation_constraint_deliveries",
                      "DROP TABLE IF EXISTS generation_dependency_bindings",
                      "DROP TABLE IF EXISTS generation_requests",
                      "DROP TABLE IF EXISTS generation_intent_revisions",
                      "DROP TABLE IF EXISTS generation_intents"});
}

}  // namespace

// Blocks UPDATE alone: rows can still be inserted and deleted. The tables must exist before the
// call. The wording differs by engine, "generation_results are immutable" on SQLite and
// "generation_results is immutable" on PostgreSQL, so code that matches the text has to accept
// both.
[[nodiscard]] Status installGenerationEvidenceProtections(const db::Handle& db) {
  if (db.IsSqlite()) {
    for (std::string_view table : kEvidenceTables) {
      auto done = db.Exec(fmt::format(
          "CREATE TRIGGER IF NOT EXISTS trg_{0}_immutable BEFORE UPDATE ON {0} FOR EACH ROW "
          "BEGIN SELECT RAISE(ABORT, '{0} are immutable'); END",
          table));
      if (!done) return Fail(done.error());
    }
    return {};
  }
  // One function serves all six tables, because TG_TABLE_NAME supplies the name at run time. It
  // has no RETURN since it raises on every call.
  auto function = db.Exec(
      "CREATE OR REPLACE FUNCTION prevent_generation_evidence_update() RETURNS trigger AS $$ "
      "BEGIN RAISE EXCEPTION '% is immutable', TG_TABLE_NAME; END $$ LANGUAGE plpgsql");
  if (!function) return Fail(function.error());
  for (std::string_view table : kEvidenceTables) {
    // Dropping before creating lets the protections be installed again over existing ones; the
    // drop must stay first in this list.
    for (const std::string& sql :
         {fmt::format("DROP TRIGGER IF EXISTS trg_{0}_immutable ON {0}", table),
          fmt::format("CREATE TRIGGER trg_{0}_immutable BEFORE UPDATE ON {0} FOR EACH ROW "
                      "EXECUTE FUNCTION prevent_generation_evidence_update()",
                      table)}) {
      auto done = db.Exec(sql);
      if (!done) return Fail(done.error());
    }
  }
  return {};
}

// Rolling back deletes the recorded evidence with its tables, so applying the migration again
// starts from empty ones.
Migration GenerationEvidenceMigration() {
  return {.ID = "075_add_generation_evidence", .Migrate = migrate, .Rollback = rollback};
}

}  // namespace dr::migrations::internal

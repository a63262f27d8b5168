// 003: social_shares, with a trigger that stamps updated_at on every update (PostgreSQL: a
// PL/pgSQL function; SQLite: a trigger that rewrites the row's updated_at unless the update
// set it itself).
#include "backend/migrations/catalog.h"
#include "backend/migrations/internal/migrations_001_022.h"
#include "backend/schema/social_shares.h"

namespace dr::migrations::internal {
namespace {

// Creates the table first and its stamping trigger last, by a separate path for each engine, and
// the rollback undoes both. The SQLite path takes the table from the record declaration, while the
// PostgreSQL path spells out its columns and indexes. Both paths can run again over what they
// already created.
[[nodiscard]] Status migrateSqlite(const db::Handle& db) {
  if (Status st = schema::Sync(db, schema::SocialSharesTable()); !st) return st;
  // IS also matches two nulls. The inner UPDATE changes updated_at, so the WHEN condition fails
  // for it and the trigger does not fire itself again.
  return ExecAll(
      db, {
              "CREATE TRIGGER IF NOT EXISTS social_shares_updated_at AFTER UPDATE ON social_shares "
              "FOR EACH ROW WHEN NEW.updated_at IS OLD.updated_at BEGIN "
              "UPDATE social_shares SET updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now') "
              "WHERE id = NEW.id; END",
          });
}

[[nodiscard]] Status migratePostgres(const db::Handle& db) {
  Status st = ExecAll(
      db,
      {
          "CREATE TABLE IF NOT EXISTS social_shares ("
          "id TEXT NOT NULL, "
          "final_cut_id TEXT NOT NULL, "
          "user_id TEXT NOT NULL, "
          "social_account_id TEXT, "
          "platform TEXT NOT NULL, "
          "share_url TEXT, "
          "share_id TEXT, "
          "status TEXT NOT NULL DEFAULT 'pending', "
          "status_note TEXT, "
          "shared_at TIMESTAMPTZ, "
          "created_at TIMESTAMPTZ NOT NULL DEFAULT CURRENT_TIMESTAMP, "
          "updated_at TIMESTAMPTZ NOT NULL DEFAULT CURRENT_TIMESTAMP, "
          "PRIMARY KEY (id))",
          "CREATE INDEX IF NOT EXISTS idx_social_shares_final_cut ON social_shares (final_cut_id)",
          "CREATE INDEX IF NOT EXISTS idx_social_shares_user ON social_shares (user_id)",
          "CREATE OR REPLACE FUNCTION social_shares_stamp_updated_at() RETURNS trigger AS $$ "
          "BEGIN NEW.updated_at = now(); RETURN NEW; END; $$ LANGUAGE plpgsql",
      });
  if (!st) return st;
  // CREATE TRIGGER has no IF NOT EXISTS on PostgreSQL, so this look-up keeps a second run from
  // failing.
  auto exists = TriggerExists(db, "social_shares", "social_shares_updated_at");
  if (!exists) return Fail(exists.error());
  if (*exists) return {};
  // BEFORE lets the function change NEW, so the stamp is stored with the row itself. It replaces
  // even an updated_at the statement set, unlike on SQLite, and now() gives the rows of one
  // transaction the same stamp.
  return ExecAll(db, {
                         "CREATE TRIGGER social_shares_updated_at BEFORE UPDATE ON social_shares "
                         "FOR EACH ROW EXECUTE FUNCTION social_shares_stamp_updated_at()",
                     });
}

[[nodiscard]] Status rollback(const db::Handle& db) {
  if (db.IsSqlite()) {
    return ExecAll(db, {"DROP TRIGGER IF EXISTS social_shares_updated_at",
                        "DROP TABLE IF EXISTS social_shares"});
  }
  // The trigger goes first because PostgreSQL refuses to drop a function that a trigger still
  // uses.
  return ExecAll(db, {"DROP TRIGGER IF EXISTS social_shares_updated_at ON social_shares",
                      "DROP FUNCTION IF EXISTS social_shares_stamp_updated_at()",
                      "DROP TABLE IF EXISTS social_shares"});
}

}  // namespace

Migration AddSocialSharesTable() {
  return Migration{.ID = "003_add_social_shares_table",
                   .Migrate =
                       [](const db::Handle& db) {
                         return db.IsSqlite() ? migrateSqlite(db) : migratePostgres(db);
                       },
                   .Rollback = rollback};
}

}  // namespace dr::migrations::internal

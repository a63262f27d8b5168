// 069: the per-sequence audit of the shot backfill.
#include "backend/migrations/catalog.h"
#include "backend/migrations/internal/shot_migrations.h"
#include "backend/schema/shots.h"

namespace dr::migrations::internal {
namespace {

// None of the ids has a foreign key, so an audit row outlives the scene, storyboard or intent it
// names. A row written without a status counts as needing manual review, not as verified.
// attempted_at has no default, so the writer must supply it.
constexpr std::string_view kCreateAudits = R"(CREATE TABLE IF NOT EXISTS shot_migration_audits (
  id TEXT PRIMARY KEY,
  source_sequence_id TEXT NOT NULL,
  scene_id TEXT NOT NULL,
  project_id TEXT NOT NULL,
  user_id TEXT NOT NULL,
  storyboard_id TEXT,
  directing_intent_id TEXT,
  status VARCHAR(32) NOT NULL DEFAULT 'needs_manual_review' CHECK (status IN ('verified', 'needs_manual_review', 'failed')),
  reasons TEXT[] DEFAULT '{}',
  details JSONB NOT NULL DEFAULT '{}',
  shots_created INTEGER NOT NULL DEFAULT 0,
  media_associations_made INTEGER NOT NULL DEFAULT 0,
  attempted_at TIMESTAMPTZ NOT NULL,
  created_at TIMESTAMPTZ NOT NULL DEFAULT CURRENT_TIMESTAMP,
  updated_at TIMESTAMPTZ NOT NULL DEFAULT CURRENT_TIMESTAMP
))";

// PostgreSQL gets the table from the text first, for the status check; the sync then runs on both
// engines, and on SQLite it does the whole work.
Status migrate069(const db::Handle& db) {
  if (db.IsPostgres()) {
    if (auto r = db.Exec(kCreateAudits); !r) return Fail(r.error());
  }
  return schema::Sync(db, schema::ShotMigrationAuditsTable());
}

Status rollback069(const db::Handle& db) {
  return ExecAll(db, {"DROP TABLE IF EXISTS shot_migration_audits"});
}

}  // namespace

Migration Migration069() { return {"069_add_shot_migration_audit", migrate069, rollback069}; }

}  // namespace dr::migrations::internal

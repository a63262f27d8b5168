// 071: a storyboard's cutover state (a backfilled storyboard stays "shadow" until the legacy
// sequence is retired into it) and the per-shot generation preferences.
#include "backend/migrations/catalog.h"
#include "backend/migrations/internal/shot_migrations.h"
#include "backend/schema/add_columns.h"
#include "backend/schema/shots.h"

namespace dr::migrations::internal {
namespace {

// The preferences go away with their shot, but the reference to users has no ON DELETE action, so
// PostgreSQL refuses to delete a user who still has some. generation_duration_sec may be null,
// while the text settings fall back to ''.
constexpr std::string_view kCreatePreferences = R"(CREATE TABLE IF NOT EXISTS shot_generation_preferences (
  id TEXT PRIMARY KEY,
  shot_id TEXT NOT NULL REFERENCES shots(id) ON DELETE CASCADE,
  user_id TEXT NOT NULL REFERENCES users(id),
  generation_model TEXT NOT NULL DEFAULT '',
  frame_generation_model TEXT NOT NULL DEFAULT '',
  generation_resolution TEXT NOT NULL DEFAULT '',
  generation_input_mode TEXT NOT NULL DEFAULT '',
  generation_duration_sec INTEGER,
  generation_audio_enabled BOOLEAN NOT NULL DEFAULT false,
  generation_audio_prompt TEXT NOT NULL DEFAULT '',
  generation_tier VARCHAR(32) NOT NULL DEFAULT '',
  created_at TIMESTAMPTZ NOT NULL DEFAULT CURRENT_TIMESTAMP,
  updated_at TIMESTAMPTZ NOT NULL DEFAULT CURRENT_TIMESTAMP
))";

// Needs 068 to have run: it extends storyboards, and the new table references shots. An error in
// the first step leaves the preferences table untouched.
Status migrate071(const db::Handle& db) {
  if (Status s = schema::AddColumnsFromRecord(db, schema::StoryboardsTable(), {"cutover_state"});
      !s) {
    return s;
  }
  if (db.IsPostgres()) {
    if (auto r = db.Exec(kCreatePreferences); !r) return Fail(r.error());
  }
  return schema::Sync(db, schema::ShotGenerationPreferencesTable());
}

Status rollback071(const db::Handle& db) {
  if (Status s = ExecAll(db, {"DROP TABLE IF EXISTS shot_generation_preferences"}); !s) return s;
  // SQLite has no DROP COLUMN IF EXISTS, so the column is looked up first. A failed lookup is
  // returned as an error, while a column that is already gone counts as done, which lets the
  // rollback run twice.
  auto has = db.HasColumn("storyboards", "cutover_state");
  if (!has) return Fail(has.error());
  if (!*has) return {};
  return ExecAll(db, {"ALTER TABLE storyboards DROP COLUMN cutover_state"});
}

}  // namespace

Migration Migration071() {
  return {"071_add_cutover_state_and_generation_preferences", migrate071, rollback071};
}

}  // namespace dr::migrations::internal

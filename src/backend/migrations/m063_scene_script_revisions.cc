// 063: the scene script drafts (one per scene) and revisions, with a draft seeded from the
// content of every scene that has some.
#include <string>

#include "backend/migrations/catalog.h"
#include "backend/migrations/internal/content_hash.h"
#include "backend/migrations/internal/conversions.h"
#include "base/timestamp.h"
#include "backend/schema/scene_scripts.h"
#include "base/strings.h"

namespace dr::migrations::internal {
namespace {

// Both tables refer to scenes(id), so scenes must exist first, and deleting a scene deletes its
// drafts and revisions too. The unique indexes hold the rules: one draft per scene, and no
// revision number twice within a scene, though two scenes may each have a revision 1. IF NOT
// EXISTS lets the whole list run again.
[[nodiscard]] Status createPostgresTables(const db::Handle& db) {
  return ExecAll(
      db,
      {"CREATE TABLE IF NOT EXISTS scene_script_drafts ("
       "id TEXT PRIMARY KEY, "
       "scene_id TEXT NOT NULL REFERENCES scenes(id) ON DELETE CASCADE, "
       "project_id TEXT NOT NULL DEFAULT '', "
       "user_id TEXT NOT NULL DEFAULT '', "
       "schema_version INTEGER NOT NULL DEFAULT 1, "
       "content TEXT NOT NULL DEFAULT '', "
       "blocks JSONB NOT NULL DEFAULT '[]'::jsonb, "
       "base_revision_id TEXT, "
       "created_at TIMESTAMPTZ NOT NULL DEFAULT CURRENT_TIMESTAMP, "
       "updated_at TIMESTAMPTZ NOT NULL DEFAULT CURRENT_TIMESTAMP)",
       "CREATE UNIQUE INDEX IF NOT EXISTS idx_scene_script_drafts_scene "
       "ON scene_script_drafts (scene_id)",
       "CREATE TABLE IF NOT EXISTS scene_script_revisions ("
       "id TEXT PRIMARY KEY, "
       "scene_id TEXT NOT NULL REFERENCES scenes(id) ON DELETE CASCADE, "
       "project_id TEXT NOT NULL DEFAULT '', "
       "user_id TEXT NOT NULL DEFAULT '', "
       "revision_number INTEGER NOT NULL DEFAULT 1, "
       "schema_version INTEGER NOT NULL DEFAULT 1, "
       "status TEXT NOT NULL DEFAULT 'draft' CHECK (status IN ('draft', 'in_review', "
       "'approved', 'needs_changes', 'superseded')), "
       "content TEXT NOT NULL DEFAULT '', "
       "blocks JSONB NOT NULL DEFAULT '[]'::jsonb, "
       "content_hash TEXT NOT NULL DEFAULT '', "
       "source_run_id TEXT, "
       "source_task_id TEXT, "
       "artifact_id TEXT, "
       "metadata JSONB NOT NULL DEFAULT '{}'::jsonb, "
       "review_note TEXT NOT NULL DEFAULT '', "
       "created_at TIMESTAMPTZ NOT NULL DEFAULT CURRENT_TIMESTAMP, "
       "updated_at TIMESTAMPTZ NOT NULL DEFAULT CURRENT_TIMESTAMP)",
       "CREATE UNIQUE INDEX IF NOT EXISTS idx_scene_script_revisions_number "
       "ON scene_script_revisions (scene_id, revision_number)"});
}

}  // namespace

// Seeds one draft per scene with non-blank content that has none yet; all drafts of a run carry
// the same creation time.
[[nodiscard]] Status backfillSceneScriptDrafts(const db::Handle& db) {
  // NULL content is filtered out here, blank content in the loop: a scene holding only spaces
  // comes back from the query but gets no draft.
  auto scenes = db.Query(
      "SELECT id, project_id, user_id, content FROM scenes WHERE content IS NOT NULL");
  if (!scenes) return Fail(scenes.error());
  // Read once before the loop, so that every draft of the run gets the same value in both time
  // columns.
  const Timestamp now = NowUTC();
  for (std::size_t r = 0; r < scenes->size(); ++r) {
    const std::string content = scenes->Text(r, "content").value_or("");
    if (IsBlank(content)) continue;
    const std::string scene_id = scenes->Text(r, "id").value_or("");
    // This check makes the backfill repeatable: on a second run the count is 1, the scene is
    // skipped, and a draft edited since then is not overwritten.
    auto existing =
        db.Query("SELECT count(*) AS n FROM scene_script_drafts WHERE scene_id = ?", {scene_id});
    if (!existing) return Fail(existing.error());
    if (existing->Int(0, "n").value_or(0) > 0) continue;
    // Only the text is carried over; blocks starts as an empty JSON array. base_revision_id is
    // left out because the draft comes from the scene and not from a revision. With no conflict
    // rule, a second draft for a scene hits the unique index and is reported as an error.
    auto inserted = db.Insert(db::InsertStatement{
        .table = "scene_script_drafts",
        .columns = {"id", "scene_id", "project_id", "user_id", "schema_version", "content",
                    "blocks", "created_at", "updated_at"},
        .values = {RandomUUID(), scene_id, scenes->Text(r, "project_id").value_or(""),
                   scenes->Text(r, "user_id").value_or(""), std::int64_t{1}, content,
                   std::string("[]"), now, now},
        .on_conflict = std::nullopt});
    // The first failure ends the run. This function opens no transaction, so whether earlier
    // drafts stay depends on the caller; if they do, the next run passes over them.
    if (!inserted) return Fail(inserted.error());
  }
  return {};
}

Migration SceneScriptRevisionsMigration() {
  return {
      .ID = "063_scene_script_revisions",
      .Migrate = [](const db::Handle& db) -> Status {
        // SQLite builds the tables from the schema records, other engines from the SQL above, so a
        // change to a column has to be made in both places.
        if (db.IsSqlite()) {
          if (Status s = schema::Sync(db, schema::SceneScriptDraftsTable()); !s) return s;
          if (Status s = schema::Sync(db, schema::SceneScriptRevisionsTable()); !s) return s;
        } else if (Status s = createPostgresTables(db); !s) {
          return s;
        }
        // Runs on both paths, and only after the tables exist, because it reads and writes
        // scene_script_drafts.
        return backfillSceneScriptDrafts(db);
      },
      .Rollback = [](const db::Handle& db) -> Status {
        // Removes the seeded drafts together with any written later. The scenes keep their
        // content, since the backfill only reads it, so migrating again can seed from there.
        return ExecAll(db, {"DROP TABLE IF EXISTS scene_script_revisions",
                            "DROP TABLE IF EXISTS scene_script_drafts"});
      },
  };
}

}  // namespace dr::migrations::internal

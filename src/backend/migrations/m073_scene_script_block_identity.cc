// 073: block identities and typed revision blocks for scene scripts, one approved revision per
// scene, the normalisation of legacy block lists, and then the triggers that freeze revisions
// and their blocks.
#include <array>
#include <string_view>

#include "backend/migrations/catalog.h"
#include "backend/migrations/internal/conversions.h"
#include "backend/migrations/internal/drop_columns.h"
#include "backend/migrations/internal/immutability.h"
#include "backend/migrations/internal/script_blocks.h"
#include "backend/schema/scene_scripts.h"

namespace dr::migrations::internal {
namespace {

constexpr std::array<std::string_view, 14> kRevisionEnvelope = {
    "scene_id",       "project_id",     "user_id",       "revision_number", "schema_version",
    "content",        "blocks",         "content_hash",  "base_revision_id", "source_run_id",
    "source_task_id", "artifact_id",    "metadata",      "created_at"};
// Filled by the normalisation (also on a later run, for revisions it could not convert yet).
constexpr std::array<std::string_view, 1> kRevisionSetOnce = {"semantic_hash"};

const ImmutableRule kRevisionRule{.table = "scene_script_revisions",
                                  .message = "scene script revision semantic envelope is immutable",
                                  .frozen = kRevisionEnvelope,
                                  .set_once = kRevisionSetOnce,
                                  .trigger = "trg_scene_script_revisions_semantic_immutable",
                                  .function = "prevent_scene_script_revision_semantic_update"};

const ImmutableRule kBlockRule{.table = "scene_script_revision_blocks",
                               .message = "scene script revision blocks are immutable",
                               .trigger = "trg_scene_script_revision_blocks_immutable",
                               .function = "prevent_scene_script_revision_block_update"};

[[nodiscard]] Status refuseMultipleApproved(const db::Handle& db) {
  auto rows = db.Query(
      "SELECT count(*) AS n FROM (SELECT scene_id FROM scene_script_revisions "
      "WHERE status = 'approved' GROUP BY scene_id HAVING count(*) > 1) AS multiple");
  if (!rows) return Fail(rows.error());
  const std::int64_t scenes = rows->Int(0, "n").value_or(0);
  if (scenes > 0) {
    return Failf("migration 073 refused: {} scenes have multiple approved script revisions",
                 scenes);
  }
  return {};
}

[[nodiscard]] Status createPostgresSchema(const db::Handle& db) {
  return ExecAll(
      db,
      {"ALTER TABLE scene_script_revisions ADD COLUMN IF NOT EXISTS semantic_hash VARCHAR(64)",
       "ALTER TABLE scene_script_revisions ADD COLUMN IF NOT EXISTS base_revision_id TEXT",
       "CREATE INDEX IF NOT EXISTS idx_scene_script_revisions_semantic_hash "
       "ON scene_script_revisions (semantic_hash)",
       "CREATE INDEX IF NOT EXISTS idx_scene_script_revisions_base_revision "
       "ON scene_script_revisions (base_revision_id)",
       "CREATE UNIQUE INDEX IF NOT EXISTS idx_scene_script_revisions_one_approved "
       "ON scene_script_revisions (scene_id) WHERE status = 'approved'",
       "CREATE TABLE IF NOT EXISTS scene_script_block_identities ("
       "id TEXT PRIMARY KEY, "
       "scene_id TEXT NOT NULL REFERENCES scenes(id) ON DELETE CASCADE, "
       "project_id TEXT NOT NULL REFERENCES projects(id) ON DELETE CASCADE, "
       "user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE, "
       "created_by_kind TEXT NOT NULL DEFAULT 'system', "
       "created_by_id TEXT NOT NULL DEFAULT '', "
       "created_at TIMESTAMPTZ NOT NULL DEFAULT CURRENT_TIMESTAMP)",
       "CREATE INDEX IF NOT EXISTS idx_scene_script_block_identities_scene "
       "ON scene_script_block_identities (scene_id)",
       "CREATE TABLE IF NOT EXISTS scene_script_revision_blocks ("
       "scene_script_revision_id TEXT NOT NULL REFERENCES scene_script_revisions(id) "
       "ON DELETE CASCADE, "
       "block_id TEXT NOT NULL REFERENCES scene_script_block_identities(id) ON DELETE RESTRICT, "
       "type TEXT NOT NULL CHECK (type IN ('scene_heading', 'action', 'dialogue', 'character', "
       "'parenthetical', 'transition')), "
       "content TEXT NOT NULL CHECK (btrim(content) <> ''), "
       "position INTEGER NOT NULL CHECK (position > 0), "
       "content_hash VARCHAR(64) NOT NULL CHECK (content_hash ~ '^[0-9a-f]{64}$'), "
       "semantic_hash VARCHAR(64) NOT NULL CHECK (semantic_hash ~ '^[0-9a-f]{64}$'), "
       "created_at TIMESTAMPTZ NOT NULL DEFAULT CURRENT_TIMESTAMP, "
       "PRIMARY KEY (scene_script_revision_id, block_id), "
       "UNIQUE (scene_script_revision_id, position))",
       "CREATE INDEX IF NOT EXISTS idx_scene_script_revision_blocks_block "
       "ON scene_script_revision_blocks (block_id)"});
}

[[nodiscard]] Status migrate(const db::Handle& db) {
  if (db.IsSqlite()) {
    if (Status s = schema::Sync(db, schema::SceneScriptBlockIdentitiesTable()); !s) return s;
    if (Status s = schema::Sync(db, schema::SceneScriptRevisionBlocksTable()); !s) return s;
    // Adds semantic_hash and base_revision_id with their indexes when missing.
    if (Status s = schema::Sync(db, schema::SceneScriptRevisionsTable()); !s) return s;
  } else {
    if (Status s = refuseMultipleApproved(db); !s) return s;
    if (Status s = createPostgresSchema(db); !s) return s;
  }
  if (Status s = normalizeLegacySceneRevisionBlocks(db, LogToStderr); !s) return s;
  // After the normalisation, which sets the semantic hashes. SQLite gets the same rules as
  // RAISE(ABORT) triggers.
  if (Status s = InstallImmutability(db, kRevisionRule); !s) return s;
  return InstallImmutability(db, kBlockRule);
}

[[nodiscard]] Status rollback(const db::Handle& db) {
  if (Status s = RemoveImmutability(db, kBlockRule); !s) return s;
  if (Status s = RemoveImmutability(db, kRevisionRule); !s) return s;
  if (Status s = ExecAll(db, {"DROP TABLE IF EXISTS scene_script_revision_blocks",
                              "DROP TABLE IF EXISTS scene_script_block_identities",
                              "DROP INDEX IF EXISTS idx_scene_script_revisions_one_approved",
                              "DROP INDEX IF EXISTS idx_scene_script_revisions_base_revision",
                              "DROP INDEX IF EXISTS idx_scene_script_revisions_semantic_hash"});
      !s) {
    return s;
  }
  static const std::array<std::string, 2> kAdded = {"base_revision_id", "semantic_hash"};
  return DropColumnsIfPresent(db, "scene_script_revisions", kAdded);
}

}  // namespace

Migration SceneScriptBlockIdentityMigration() {
  return {.ID = "073_add_scene_script_block_identity", .Migrate = migrate, .Rollback = rollback};
}

}  // namespace dr::migrations::internal

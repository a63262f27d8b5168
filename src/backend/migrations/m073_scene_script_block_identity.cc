// 073: block identities and typed revision blocks for scene scripts, one approved revision per
// scene, the normalisation of legacy block lists, the tables' references (PostgreSQL, once the
// normalisation has filled them), and then the triggers that freeze revisions and their blocks.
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
       "scene_id TEXT NOT NULL, "
       "project_id TEXT NOT NULL, "
       "user_id TEXT NOT NULL, "
       "created_by_kind TEXT NOT NULL DEFAULT 'system', "
       "created_by_id TEXT NOT NULL DEFAULT '', "
       "created_at TIMESTAMPTZ NOT NULL DEFAULT CURRENT_TIMESTAMP)",
       "CREATE TABLE IF NOT EXISTS scene_script_revision_blocks ("
       "scene_script_revision_id TEXT NOT NULL, "
       "block_id TEXT NOT NULL, "
       "type TEXT NOT NULL CHECK (type IN ('scene_heading', 'action', 'dialogue', 'character', "
       "'parenthetical', 'transition')), "
       "content TEXT NOT NULL CHECK (btrim(content) <> ''), "
       "position INTEGER NOT NULL CHECK (position > 0), "
       "content_hash VARCHAR(64) NOT NULL CHECK (content_hash ~ '^[0-9a-f]{64}$'), "
       "semantic_hash VARCHAR(64) NOT NULL CHECK (semantic_hash ~ '^[0-9a-f]{64}$'), "
       "created_at TIMESTAMPTZ NOT NULL DEFAULT CURRENT_TIMESTAMP, "
       "PRIMARY KEY (scene_script_revision_id, block_id), "
       "UNIQUE (scene_script_revision_id, position))"});
}

// The look-up indexes of the two tables, which no rule of the normalisation needs: built once
// it has filled the tables, in one pass each, rather than entry by entry at random keys while
// it inserts. A table that has them keeps them.
[[nodiscard]] Status createPostgresLookupIndexes(const db::Handle& db) {
  if (db.IsSqlite()) return {};
  return ExecAll(db, {"CREATE INDEX IF NOT EXISTS idx_scene_script_block_identities_scene "
                      "ON scene_script_block_identities (scene_id)",
                      "CREATE INDEX IF NOT EXISTS idx_scene_script_revision_blocks_block "
                      "ON scene_script_revision_blocks (block_id)"});
}

// The references of the two tables, added after the normalisation has filled them: checked
// row by row while the normalisation inserts, they took a third of its time on PostgreSQL; added
// afterwards, each is checked by one query over the table. Their names are those PostgreSQL
// gives a reference declared with its column, and a table that has them keeps them.
struct Reference {
  std::string_view table;
  std::string_view name;
  std::string_view definition;
};
constexpr Reference kReferences[] = {
    {"scene_script_block_identities", "scene_script_block_identities_scene_id_fkey",
     "FOREIGN KEY (scene_id) REFERENCES scenes(id) ON DELETE CASCADE"},
    {"scene_script_block_identities", "scene_script_block_identities_project_id_fkey",
     "FOREIGN KEY (project_id) REFERENCES projects(id) ON DELETE CASCADE"},
    {"scene_script_block_identities", "scene_script_block_identities_user_id_fkey",
     "FOREIGN KEY (user_id) REFERENCES users(id) ON DELETE CASCADE"},
    {"scene_script_revision_blocks", "scene_script_revision_blocks_scene_script_revision_id_fkey",
     "FOREIGN KEY (scene_script_revision_id) REFERENCES scene_script_revisions(id) ON DELETE "
     "CASCADE"},
    {"scene_script_revision_blocks", "scene_script_revision_blocks_block_id_fkey",
     "FOREIGN KEY (block_id) REFERENCES scene_script_block_identities(id) ON DELETE RESTRICT"},
};

// The referenced tables are locked as a reference declared with the table would lock them, so
// that no row the normalisation points at goes away before the references are checked.
[[nodiscard]] Status lockReferencedTables(const db::Handle& db) {
  if (db.IsSqlite()) return {};
  return ExecAll(db, {"LOCK TABLE scenes, projects, users, scene_script_revisions IN SHARE ROW "
                      "EXCLUSIVE MODE"});
}

[[nodiscard]] Status addReferences(const db::Handle& db) {
  for (const Reference& reference : kReferences) {
    if (Status s =
            AddConstraintIfMissing(db, reference.table, reference.name, reference.definition);
        !s) {
      return s;
    }
  }
  return {};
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
  // One transaction (a savepoint inside the runner's), so the locks hold until the references
  // are there.
  Status normalized = db.Transaction([](const db::Handle& tx) -> Status {
    if (Status s = lockReferencedTables(tx); !s) return s;
    if (Status s = normalizeLegacySceneRevisionBlocks(tx, LogToStderr); !s) return s;
    if (Status s = createPostgresLookupIndexes(tx); !s) return s;
    return addReferences(tx);
  });
  if (!normalized) return normalized;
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

// 074: narrative anchors (block boundaries and moments) and shot coverages, the boundary
// anchors of every existing block, then the triggers that freeze both.
#include <array>
#include <string_view>

#include "backend/migrations/catalog.h"
#include "backend/migrations/internal/conversions.h"
#include "backend/migrations/internal/immutability.h"
#include "backend/migrations/internal/script_blocks.h"
#include "backend/schema/narrative_anchors.h"

namespace dr::migrations::internal {
namespace {

// Of the columns of shot_coverages, id, status and updated_at are left out, so a coverage can
// still change its status after it is written. A new column that must not change has to be added
// here and the array size raised with it.
constexpr std::array<std::string_view, 12> kCoverageSemantics = {
    "shot_id",        "scene_script_revision_id", "start_anchor_id", "end_anchor_id",
    "kind",           "priority",                 "created_by_kind", "created_by_id",
    "source_run_id",  "source_task_id",           "source_attempt_id", "created_at"};

// Lists no frozen columns, unlike the coverage rule. An anchor has no status or updated_at column
// that would need to change after the insert.
const ImmutableRule kAnchorRule{.table = "narrative_anchors",
                                .message = "narrative anchors are immutable",
                                .function = "prevent_narrative_anchor_update"};

// The same object serves the install and the rollback. If a trigger or function were renamed here,
// the new name would no longer match what an already migrated database holds.
const ImmutableRule kCoverageRule{.table = "shot_coverages",
                                  .message = "shot coverage semantics are immutable",
                                  .frozen = kCoverageSemantics,
                                  .trigger = "trg_shot_coverages_semantics_immutable",
                                  .function = "prevent_shot_coverage_semantic_update"};

// Needs 073 to have run: the anchor's foreign key is the pair of revision and block, which is the
// primary key of scene_script_revision_blocks. An anchor can therefore name a block only together
// with a revision that contains it, and it goes away with that block row. narrative_anchors comes
// first because shot_coverages references it twice.
[[nodiscard]] Status createPostgresTables(const db::Handle& db) {
  // The long CHECK ties the kind to the other two columns: 'block_start' with position 'end' is
  // refused, and so is a 'moment' with ordinal -1, while a 'moment' with ordinal 0 and no position
  // passes. The partial unique index lets each ordinal occur once per block of a revision. shot_id
  // in shot_coverages has no reference, so deleting a shot does not remove its coverages through
  // the database.
  return ExecAll(
      db,
      {"CREATE TABLE IF NOT EXISTS narrative_anchors ("
       "id TEXT PRIMARY KEY, "
       "scene_script_revision_id TEXT NOT NULL, "
       "block_id TEXT NOT NULL, "
       "kind TEXT NOT NULL CHECK (kind IN ('block_start', 'block_end', 'moment')), "
       "name TEXT NOT NULL DEFAULT '', "
       "boundary_position TEXT, "
       "moment_ordinal INTEGER, "
       "created_by_kind TEXT NOT NULL DEFAULT 'system', "
       "created_by_id TEXT NOT NULL DEFAULT '', "
       "source_run_id TEXT, "
       "source_task_id TEXT, "
       "source_attempt_id TEXT, "
       "created_at TIMESTAMPTZ NOT NULL DEFAULT CURRENT_TIMESTAMP, "
       "FOREIGN KEY (scene_script_revision_id, block_id) REFERENCES "
       "scene_script_revision_blocks (scene_script_revision_id, block_id) ON DELETE CASCADE, "
       "CHECK ((kind = 'block_start' AND boundary_position = 'start' AND moment_ordinal IS NULL) "
       "OR (kind = 'block_end' AND boundary_position = 'end' AND moment_ordinal IS NULL) "
       "OR (kind = 'moment' AND boundary_position IS NULL AND moment_ordinal >= 0)))",
       "CREATE INDEX IF NOT EXISTS idx_narrative_anchors_block "
       "ON narrative_anchors (scene_script_revision_id, block_id)",
       "CREATE UNIQUE INDEX IF NOT EXISTS idx_narrative_anchors_moment "
       "ON narrative_anchors (scene_script_revision_id, block_id, moment_ordinal) "
       "WHERE moment_ordinal IS NOT NULL",
       "CREATE TABLE IF NOT EXISTS shot_coverages ("
       "id TEXT PRIMARY KEY, "
       "shot_id TEXT NOT NULL, "
       "scene_script_revision_id TEXT NOT NULL REFERENCES scene_script_revisions(id) "
       "ON DELETE CASCADE, "
       "start_anchor_id TEXT NOT NULL REFERENCES narrative_anchors(id), "
       "end_anchor_id TEXT NOT NULL REFERENCES narrative_anchors(id), "
       "kind TEXT NOT NULL DEFAULT 'primary', "
       "priority INTEGER NOT NULL DEFAULT 0, "
       "status TEXT NOT NULL DEFAULT 'active', "
       "created_by_kind TEXT NOT NULL DEFAULT 'system', "
       "created_by_id TEXT NOT NULL DEFAULT '', "
       "source_run_id TEXT, "
       "source_task_id TEXT, "
       "source_attempt_id TEXT, "
       "created_at TIMESTAMPTZ NOT NULL DEFAULT CURRENT_TIMESTAMP, "
       "updated_at TIMESTAMPTZ NOT NULL DEFAULT CURRENT_TIMESTAMP)",
       "CREATE INDEX IF NOT EXISTS idx_shot_coverages_shot ON shot_coverages (shot_id)",
       "CREATE INDEX IF NOT EXISTS idx_shot_coverages_revision "
       "ON shot_coverages (scene_script_revision_id)"});
}

// Passes success through and puts "migration 074: " before the message of an error, handing the
// original error to Wrap as well. Errors from the SQLite sync and from the backfill are returned
// without this prefix.
[[nodiscard]] Status wrapDDL(Status done) {
  if (done) return {};
  return Fail(Wrap(done.error(), fmt::format("migration 074: {}", done.error().message)));
}

[[nodiscard]] Status migrate(const db::Handle& db) {
  if (db.IsSqlite()) {
    if (Status s = schema::Sync(db, schema::NarrativeAnchorsTable()); !s) return s;
    if (Status s = schema::Sync(db, schema::ShotCoveragesTable()); !s) return s;
  } else if (Status s = wrapDDL(createPostgresTables(db)); !s) {
    return s;
  }
  // Comes after the tables exist and before the triggers, so that no change the backfill makes to
  // a row can be refused by them. If it fails, no trigger is installed.
  if (Status s = backfillBoundaryAnchors(db); !s) return s;
  // SQLite gets the same rules as RAISE(ABORT) triggers.
  if (Status s = InstallImmutability(db, kAnchorRule); !s) return wrapDDL(s);
  return wrapDDL(InstallImmutability(db, kCoverageRule));
}

// Takes the triggers off before the tables go. On PostgreSQL, dropping a table removes its
// triggers but not the functions they call, so the table drops alone would not undo the migration.
[[nodiscard]] Status rollback(const db::Handle& db) {
  if (Status s = RemoveImmutability(db, kCoverageRule); !s) return s;
  if (Status s = RemoveImmutability(db, kAnchorRule); !s) return s;
  // shot_coverages goes first because its start and end anchors reference narrative_anchors, and
  // PostgreSQL refuses to drop a table that is still referenced.
  return ExecAll(db, {"DROP TABLE IF EXISTS shot_coverages", "DROP TABLE IF EXISTS narrative_anchors"});
}

}  // namespace

Migration NarrativeAnchorsMigration() {
  return {.ID = "074_add_narrative_anchors_and_shot_coverage",
          .Migrate = migrate,
          .Rollback = rollback};
}

}  // namespace dr::migrations::internal

// Migrations that extend the base tables (storyboard sequences, agent conversations, token
// usages, cut export jobs, media assets), the social publish attempts and the admission tables.
#include "backend/migrations/catalog.h"
#include "backend/migrations/internal/column_migration.h"
#include "backend/migrations/internal/m050_114.h"
#include "backend/migrations/internal/tables.h"
#include "backend/schema/add_columns.h"
#include "backend/schema/base_tables.h"
#include "backend/schema/studio_misc.h"

namespace dr::migrations {

Migration M053AddEpisodeConsistencyLocks() {
  return internal::ColumnMigration("053_add_episode_consistency_locks",
                                   {{&schema::StoryboardSequencesTable(), {"geo_layout"}}});
}

Migration M106SocialPublishAttempts() {
  return internal::TableMigration("106_social_publish_attempts",
                                  schema::SocialPublishAttemptsTable(), false);
}

Migration M107AgentTaskOutcome() {
  // Syncs the table against its full record instead of naming the new columns. The empty last
  // member means no rollback step is supplied.
  return {"107_agent_task_outcome",
          [](const db::Handle& db) { return schema::Sync(db, schema::TokenUsagesTable()); },
          {}};
}

Migration M109CutExportWorkerLease() {
  return {"109_cut_export_worker_lease",
          [](const db::Handle& db) {
            // Only the two lease columns are named; their definitions come from the table's
            // record.
            return schema::AddColumnsFromRecord(db, schema::CutExportJobsTable(),
                                                {"worker_lease_token", "worker_lease_until"});
          },
          {}};
}

// All three or none: a conversation list must not see a half-managed table.
Migration M111AgentChatManagement() {
  return {"111_agent_chat_management",
          [](const db::Handle& db) {
            // The columns are added through tx, not the outer handle, so that they belong to the
            // transaction and a failure on the third also undoes the first two.
            return db.Transaction([](const db::Handle& tx) {
              return schema::AddColumnsFromRecord(tx, schema::AgentConversationsTable(),
                                                  {"pinned_at", "archived_at", "deleted_at"});
            });
          },
          {}};
}

Migration M112CutExportProfile() {
  return {"112_cut_export_profile",
          [](const db::Handle& db) -> Status {
            // The columns come first because the index below is built on profile, which this call
            // adds. completed_at and status are not in the list, so the table must already have
            // them.
            if (Status st = schema::AddColumnsFromRecord(
                    db, schema::CutExportJobsTable(),
                    {"work_dir", "work_started_at", "profile", "profile_settings"});
                !st) {
              return st;
            }
            // Holds completed jobs only, so a query has to ask for status = 'completed' to use it.
            // Within one profile the entries are ordered by completion time.
            return ExecAll(db, {"CREATE INDEX IF NOT EXISTS idx_cut_export_jobs_completed_profile "
                                "ON cut_export_jobs (profile, completed_at) "
                                "WHERE status = 'completed'"});
          },
          {}};
}

Migration M113GalleryPaging() {
  return {"113_gallery_paging",
          [](const db::Handle& db) {
            // For one user and universe the entries lie in created_at order, and id settles equal
            // times, so a page can start right after the last row of the page before. Rows with
            // deleted_at set are not in the index, and a query must filter them out to use it.
            return ExecAll(db, {"CREATE INDEX IF NOT EXISTS idx_media_assets_gallery_paging ON "
                                "media_assets (user_id, universe_id, created_at, id) "
                                "WHERE deleted_at IS NULL"});
          },
          {}};
}

// The capacity row is seeded once: a later run leaves the limits an operator has set.
Migration M114Admission() {
  return {"114_admission",
          [](const db::Handle& db) -> Status {
            // The tables have to exist before the seed row can be inserted.
            if (Status st = internal::SyncTables(
                    db, {&schema::StudioCapacityTable(), &schema::StudioCheckoutHoldsTable()});
                !st) {
              return st;
            }
            // The fixed id 1 is what makes the seed repeatable: a second run conflicts on it and
            // does nothing, so a free_limit changed from 1500 to 2000 stays 2000. Without the
            // conflict clause that run would fail on the duplicate id.
            return ExecAll(db, {"INSERT INTO studio_capacity (id, free_limit, paid_limit) "
                                "VALUES (1, 1500, 350) ON CONFLICT (id) DO NOTHING"});
          },
          {}};
}

}  // namespace dr::migrations

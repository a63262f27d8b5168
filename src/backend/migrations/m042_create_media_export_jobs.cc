// 042: media export jobs.
#include "backend/migrations/catalog.h"
#include "backend/migrations/internal/migrations_023_049.h"
#include "backend/schema/media_export_jobs.h"

namespace dr::migrations::internal {
namespace {

Status migrate(const db::Handle& db) {
  // SQLite builds the table from its record, which has to agree with the SQL below.
  if (db.IsSqlite()) return schema::Sync(db, schema::MediaExportJobsTable());
  // The check on progress includes both ends: 0 and 100 are stored, while 101 or -1 makes the
  // insert or update fail. A row given only an id, user and scope starts as `queued` at 0 with its
  // expiry, start and completion times null. The status index also holds created_at, so the jobs
  // of one status can be read oldest first.
  return ExecAll(
      db,
      {"CREATE TABLE IF NOT EXISTS media_export_jobs ("
       "id TEXT PRIMARY KEY, "
       "user_id TEXT NOT NULL, "
       "scope TEXT NOT NULL, "
       "filters JSONB NOT NULL DEFAULT '{}'::jsonb, "
       "status TEXT NOT NULL DEFAULT 'queued', "
       "progress INTEGER NOT NULL DEFAULT 0 CHECK (progress BETWEEN 0 AND 100), "
       "archive_key TEXT NOT NULL DEFAULT '', "
       "error TEXT NOT NULL DEFAULT '', "
       "expires_at TIMESTAMPTZ, "
       "started_at TIMESTAMPTZ, "
       "completed_at TIMESTAMPTZ, "
       "created_at TIMESTAMPTZ NOT NULL DEFAULT CURRENT_TIMESTAMP, "
       "updated_at TIMESTAMPTZ NOT NULL DEFAULT CURRENT_TIMESTAMP)",
       "CREATE INDEX IF NOT EXISTS idx_media_export_jobs_owner_created "
       "ON media_export_jobs (user_id, created_at)",
       "CREATE INDEX IF NOT EXISTS idx_media_export_jobs_status "
       "ON media_export_jobs (status, created_at)"});
}

Status rollback(const db::Handle& db) {
  // The indexes go with the table.
  return ExecAll(db, {"DROP TABLE IF EXISTS media_export_jobs"});
}

}  // namespace

Migration CreateMediaExportJobs() {
  return {.ID = "042_create_media_export_jobs", .Migrate = migrate, .Rollback = rollback};
}

}  // namespace dr::migrations::internal

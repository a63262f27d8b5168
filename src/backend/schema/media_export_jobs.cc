/*
 * Declares the export job table as one shared constant object, whose column defaults describe a
 * job that has been requested but not started.
 */
#include "backend/schema/media_export_jobs.h"

namespace dr::schema {

// An insert needs just id, user_id and scope: the job then starts as 'queued' at progress 0, with
// an empty archive_key and error and NULL start, completion and expiry times. The CHECK accepts 0
// and 100 but rejects 101, so a computed percentage must be clamped before it is written. The
// status index yields jobs of one status by age.
const RecordTable& MediaExportJobsTable() {
  static const RecordTable table{
      .name = "media_export_jobs",
      .columns = {{"id", Of(Type::kText), "NOT NULL"},
                  {"user_id", Of(Type::kText), "NOT NULL"},
                  {"scope", Of(Type::kText), "NOT NULL"},
                  {"filters", Of(Type::kJson), "NOT NULL DEFAULT '{}'"},
                  {"status", Of(Type::kText), "NOT NULL DEFAULT 'queued'"},
                  {"progress", Of(Type::kInteger), "NOT NULL DEFAULT 0 CHECK (progress BETWEEN 0 AND 100)"},
                  {"archive_key", Of(Type::kText), "NOT NULL DEFAULT ''"},
                  {"error", Of(Type::kText), "NOT NULL DEFAULT ''"},
                  {"expires_at", Of(Type::kTimestamp), ""},
                  {"started_at", Of(Type::kTimestamp), ""},
                  {"completed_at", Of(Type::kTimestamp), ""},
                  {"created_at", Of(Type::kTimestamp), "NOT NULL DEFAULT CURRENT_TIMESTAMP"},
                  {"updated_at", Of(Type::kTimestamp), "NOT NULL DEFAULT CURRENT_TIMESTAMP"}},
      .primary_key = {"id"},
      .indexes = {{.name = "idx_media_export_jobs_owner_created",
                   .columns = {"user_id", "created_at"},
                   .unique = false,
                   .where = ""},
                  {.name = "idx_media_export_jobs_status",
                   .columns = {"status", "created_at"},
                   .unique = false,
                   .where = ""}}};
  return table;
}

}  // namespace dr::schema

// A queued export of a cut, claimed by a worker through a lease.
#include "backend/schema/base_tables.h"
#include "backend/schema/common_columns.h"

namespace dr::schema {

const RecordTable& CutExportJobsTable() {
  static const RecordTable table = {
      .name = "cut_export_jobs",
      .columns = Columns(
          {
              {"id", Of(Type::kText), "NOT NULL"},
              {"cut_id", Of(Type::kText), "NOT NULL"},
              {"user_id", Of(Type::kText), "NOT NULL"},
              {"status", Of(Type::kText), "NOT NULL DEFAULT 'queued'"},
              {"progress", Of(Type::kDouble), "NOT NULL DEFAULT 0"},
              {"final_cut_id", Of(Type::kText), ""},
              {"output_url", Of(Type::kText), ""},
              {"error", Of(Type::kText), ""},
              {"worker_lease_token", Of(Type::kText), ""},
              {"worker_lease_until", Of(Type::kTimestamp), ""},
              {"work_dir", Of(Type::kText), ""},
              {"work_started_at", Of(Type::kTimestamp), ""},
              {"profile", Of(Type::kText), "NOT NULL DEFAULT 'default'"},
              {"profile_settings", Of(Type::kJson), "NOT NULL DEFAULT '{}'"},
              {"completed_at", Of(Type::kTimestamp), ""},
              // Claims that started a render and did not end in a graceful release: a worker
              // that keeps dying on a job stops it after a bound.
              {"attempts", Of(Type::kInteger), "NOT NULL DEFAULT 0"},
          },
          {TimestampColumns()}),
      .primary_key = {"id"},
      .indexes = {{.name = "idx_cut_export_jobs_status",
                   .columns = {"status"},
                   .unique = false,
                   .where = ""}},
  };
  return table;
}

}  // namespace dr::schema

// Migrations from 115 on: the attempt count of cut export jobs.
#include "backend/migrations/internal/groups.h"
#include "backend/schema/add_columns.h"
#include "backend/schema/base_tables.h"

namespace dr::migrations::internal {
namespace {

// Export workers count their claims of a job, so that a job whose workers keep dying fails
// after a bound instead of being taken over for ever.
Migration M115CutExportAttempts() {
  return {"115_cut_export_attempts",
          [](const db::Handle& db) {
            return schema::AddColumnsFromRecord(db, schema::CutExportJobsTable(), {"attempts"});
          },
          {}};
}

}  // namespace

std::vector<Migration> Migrations115On() { return {M115CutExportAttempts()}; }

}  // namespace dr::migrations::internal

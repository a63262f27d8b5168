/*
 * Adds storage for reasoning runs and their findings in two steps: 051 creates both tables, and
 * 052 adds columns to them, so 051 has to run first.
 */
#include "backend/migrations/internal/column_migration.h"
#include "backend/migrations/internal/m050_114.h"
#include "backend/migrations/internal/tables.h"
#include "backend/schema/reasoning.h"

namespace dr::migrations {

using internal::DropColumns;

Migration M051CreateReasoningTables() {
  return {"051_create_reasoning_tables",
          [](const db::Handle& db) {
            return internal::SyncTables(
                db, {&schema::ReasoningRunsTable(), &schema::ReasoningFindingsTable()});
          },
          [](const db::Handle& db) {
            // Findings are dropped before runs, the reverse of the order in which they are
            // created.
            return internal::DropTables(db, {"reasoning_findings", "reasoning_runs"});
          }};
}

Migration M052ReasoningExplanationAndConsumer() {
  return internal::ColumnMigration(
      "052_reasoning_explanation_and_consumer",
      {{&schema::ReasoningFindingsTable(), {"explanation_json"}},
       {&schema::ReasoningRunsTable(), {"consumer", "parent_run_id"}}});
}

}  // namespace dr::migrations

#include "backend/migrations/internal/m050_114.h"
#include "backend/migrations/internal/tables.h"
#include "backend/schema/add_columns.h"
#include "backend/schema/reasoning.h"

namespace dr::migrations {

using internal::DropColumns;
using schema::AddColumnsFromRecord;

Migration M051CreateReasoningTables() {
  return {"051_create_reasoning_tables",
          [](const db::Handle& db) {
            return internal::SyncTables(
                db, {&schema::ReasoningRunsTable(), &schema::ReasoningFindingsTable()});
          },
          [](const db::Handle& db) {
            return internal::DropTables(db, {"reasoning_findings", "reasoning_runs"});
          }};
}

Migration M052ReasoningExplanationAndConsumer() {
  return {"052_reasoning_explanation_and_consumer",
          [](const db::Handle& db) -> Status {
            if (Status st = AddColumnsFromRecord(db, schema::ReasoningFindingsTable(),
                                                 {"explanation_json"});
                !st) {
              return st;
            }
            return AddColumnsFromRecord(db, schema::ReasoningRunsTable(),
                                        {"consumer", "parent_run_id"});
          },
          [](const db::Handle& db) -> Status {
            if (Status st = DropColumns(db, "reasoning_runs", {"parent_run_id", "consumer"}); !st) {
              return st;
            }
            return DropColumns(db, "reasoning_findings", {"explanation_json"});
          }};
}

}  // namespace dr::migrations

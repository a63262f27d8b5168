/*
 * Declares the tables for reasoning runs and their findings, which are linked by the run_id of a
 * finding. The column helpers come from the shorthand namespace, and each table is filled by
 * position: name, columns, primary key, indexes. Swapping two of these parts would change the
 * meaning or fail to compile.
 */
#include "backend/schema/reasoning.h"

#include "backend/schema/column_shorthands.h"

namespace dr::schema {
using namespace shorthand;

// A new run starts as 'queued'. The index puts user_id before created_at, so one user's runs can
// be read in time order without a separate sort.
const RecordTable& ReasoningRunsTable() {
  static const RecordTable table{"reasoning_runs",
                                 {Id(),
                                  NotNullText("user_id"),
                                  Text("universe_id"),
                                  Text("project_id"),
                                  Short("kind", "NOT NULL"),
                                  State("status", "queued"),
                                  Json("input"),
                                  NullableJson("output"),
                                  {"model", Varchar(128), "NOT NULL DEFAULT ''"},
                                  Short("consumer", "NOT NULL DEFAULT ''"),
                                  Text("parent_run_id"),
                                  Text("error"),
                                  Time("started_at"),
                                  Time("completed_at"),
                                  CreatedAt(),
                                  UpdatedAt()},
                                 {"id"},
                                 {Index("idx_reasoning_runs_user", {"user_id", "created_at"})}};
  return table;
}

// A finding holds no user_id, so its owner is found through the run. The index on run_id is not
// unique, which lets one run have many findings. The evidence column is given a list as its
// default.
const RecordTable& ReasoningFindingsTable() {
  static const RecordTable table{
      "reasoning_findings",
      {Id(), NotNullText("run_id"), Short("kind", "NOT NULL"), State("severity", "info"),
       Short("entity_type", "NOT NULL DEFAULT ''"), EmptyText("entity_id"), EmptyText("title"),
       EmptyText("detail"), Json("evidence", "[]"), Json("explanation_json"), CreatedAt()},
      {"id"},
      {Index("idx_reasoning_findings_run", {"run_id"})}};
  return table;
}

}  // namespace dr::schema

/*
 * Declares the tables behind a production run as shared constant objects, written positionally as
 * name, columns, primary key, indexes. Tasks, events, gates, artifacts, agents, plans and findings
 * carry the run's id. Tasks branch into dependencies and attempts, plans into nodes, edges and
 * policies, and findings into evidence. Parent rows must therefore be written before the rows that
 * name them. Several unique indexes serve as guards against repeated work, so a writer should
 * expect a conflict there and treat it as "already recorded".
 */
#include "backend/schema/production.h"

#include "backend/schema/column_shorthands.h"

namespace dr::schema {
using namespace shorthand;

// Money appears in two units: budget_credits and spent_credits are decimals with three places, the
// *_micros columns are integers. Convert before comparing them: 2.5 credits is 2500000 micros, and
// 1500 micros is 0.0015 credits, which three places cannot hold. limit_micros is given an empty
// constraint in place of the helper's default, so it may be NULL, and a missing limit stays
// distinct from a limit of 0.
const RecordTable& ProductionRunsTable() {
  static const RecordTable table{"production_runs",
                                 {Id(),
                                  NotNullText("user_id"),
                                  NotNullText("project_id"),
                                  Text("universe_id"),
                                  EmptyText("title"),
                                  State("stage", "brief"),
                                  State("status", "active"),
                                  {"aspect_ratio", Varchar(16), "NOT NULL DEFAULT '16:9'"},
                                  {"budget_credits", Numeric(12, 3), "NOT NULL DEFAULT 0"},
                                  {"spent_credits", Numeric(12, 3), "NOT NULL DEFAULT 0"},
                                  State("production_kind", "movie"),
                                  {"project_format", Varchar(32), "NOT NULL DEFAULT ''"},
                                  Big("reserved_micros"),
                                  Big("limit_micros", ""),
                                  Json("settings"),
                                  Text("error"),
                                  CreatedAt(),
                                  UpdatedAt(),
                                  Time("completed_at")},
                                 {"id"},
                                 {Index("idx_production_runs_user_status", {"user_id", "status"}),
                                  Index("idx_production_runs_project", {"project_id"})}};
  return table;
}

// run_id is the whole key, so a run has at most one lease row and a second holder's insert fails.
// Taking over an expired lease means updating that row. If each takeover writes a new lease_token,
// an update that also matches the token changes nothing for a former holder. The index finds
// leases by expiry time.
const RecordTable& ProductionRunLeasesTable() {
  static const RecordTable table{"production_run_leases",
                                 {Parent("run_id", "production_runs"),
                                  {"holder", Varchar(128), "NOT NULL"},
                                  NotNullText("lease_token"),
                                  Time("lease_until"),
                                  Text("shot_id"),
                                  CreatedAt(),
                                  UpdatedAt()},
                                 {"run_id"},
                                 {Index("idx_production_run_leases_until", {"lease_until"})}};
  return table;
}

// Unlike a run, a task keeps its lease in its own row, and the lease columns can be NULL while
// nobody holds it. attempts and max_attempts are separate numbers that no constraint compares, so
// the code that claims or retries a task must apply the limit. The index narrows by run and
// status; priority and available_at are checked afterwards.
const RecordTable& ProductionTasksTable() {
  static const RecordTable table{"production_tasks",
                                 {Id(),
                                  NotNullText("run_id"),
                                  Short("kind", "NOT NULL"),
                                  State("status", "pending"),
                                  Short("stage", "NOT NULL DEFAULT ''"),
                                  Int("priority"),
                                  Json("payload"),
                                  NullableJson("result"),
                                  Int("attempts"),
                                  Int("max_attempts", "NOT NULL DEFAULT 3"),
                                  Time("available_at"),
                                  {"lease_owner", Varchar(128), ""},
                                  Text("lease_token"),
                                  Time("lease_expires_at"),
                                  Text("shot_id"),
                                  Text("storyboard_id"),
                                  Text("last_error"),
                                  CreatedAt(),
                                  UpdatedAt(),
                                  Time("completed_at")},
                                 {"id"},
                                 {Index("idx_production_tasks_run_status", {"run_id", "status"})}};
  return table;
}

// The key rejects a repeated edge and answers what a task waits for. The index answers the
// reverse, which tasks wait for this one, as needed when a task finishes. Neither detects a cycle,
// so the writer must keep the graph acyclic.
const RecordTable& ProductionTaskDependenciesTable() {
  static const RecordTable table{
      "production_task_dependencies",
      {Parent("task_id", "production_tasks"), Parent("depends_on_task_id", "production_tasks"),
       NotNullText("run_id"), CreatedAt()},
      {"task_id", "depends_on_task_id"},
      {Index("idx_production_task_dependencies_on", {"depends_on_task_id"})}};
  return table;
}

// Each try is its own row, so earlier errors and outputs survive a retry. If two workers record
// attempt 2 of the same task, the second insert fails.
const RecordTable& ProductionTaskAttemptsTable() {
  static const RecordTable table{
      "production_task_attempts",
      {Id(),
       Parent("task_id", "production_tasks"),
       NotNullText("run_id"),
       Int("attempt"),
       State("status", "running"),
       {"worker", Varchar(128), "NOT NULL DEFAULT ''"},
       NullableJson("output"),
       Text("error"),
       {"started_at", Of(Type::kTimestamp), "NOT NULL DEFAULT CURRENT_TIMESTAMP"},
       Time("finished_at")},
      {"id"},
      {Unique("idx_production_task_attempts_task_attempt", {"task_id", "attempt"})}};
  return table;
}

// The index reads one run's events in time order. Events with equal created_at have no defined
// order, so a reader that needs a stable one must add a tie-breaker such as id.
const RecordTable& ProductionRunEventsTable() {
  static const RecordTable table{
      "production_run_events",
      {Id(), NotNullText("run_id"), Text("task_id"), Short("kind", "NOT NULL"), Json("payload"),
       CreatedAt()},
      {"id"},
      {Index("idx_production_run_events_run", {"run_id", "created_at"})}};
  return table;
}

// A run has one row per gate, so a new decision on the same gate updates that row, and the earlier
// decision is not kept here.
const RecordTable& ProductionRunGatesTable() {
  static const RecordTable table{
      "production_run_gates",
      {Id(), NotNullText("run_id"), Short("gate", "NOT NULL"), State("status", "pending"),
       Text("decided_by"), Time("decided_at"), EmptyText("note"), CreatedAt(), UpdatedAt()},
      {"id"},
      {Unique("idx_production_run_gates_run_gate", {"run_id", "gate"})}};
  return table;
}

// task_id may be NULL for an artifact that no task produced. The index serves listing a run's
// artifacts, optionally by kind; a search by entity is not covered.
const RecordTable& ProductionRunArtifactsTable() {
  static const RecordTable table{
      "production_run_artifacts",
      {Id(), NotNullText("run_id"), Text("task_id"), Short("kind", "NOT NULL"),
       Short("entity_type", "NOT NULL DEFAULT ''"), EmptyText("entity_id"), EmptyText("url"),
       Json("metadata"), CreatedAt()},
      {"id"},
      {Index("idx_production_run_artifacts_run", {"run_id", "kind"})}};
  return table;
}

// One agent per role in a run: replacing the agent in a role means changing its row, not adding
// another.
const RecordTable& ProductionAgentsTable() {
  static const RecordTable table{"production_agents",
                                 {Id(),
                                  NotNullText("run_id"),
                                  Short("role", "NOT NULL"),
                                  EmptyText("name"),
                                  {"model", Varchar(128), "NOT NULL DEFAULT ''"},
                                  State("status", "idle"),
                                  Text("conversation_id"),
                                  Json("config"),
                                  CreatedAt(),
                                  UpdatedAt()},
                                 {"id"},
                                 {Unique("idx_production_agents_run_role", {"run_id", "role"})}};
  return table;
}

// version defaults to 1 and must be unique within the run. A second plan inserted without a
// version would also get 1 and fail, so the writer has to supply 2.
const RecordTable& ProductionPlansTable() {
  static const RecordTable table{
      "production_plans",
      {Id(), NotNullText("run_id"), Int("version", "NOT NULL DEFAULT 1"), State("status", "draft"),
       EmptyText("summary"), Text("created_by"), CreatedAt(), Time("approved_at")},
      {"id"},
      {Unique("idx_production_plans_run_version", {"run_id", "version"})}};
  return table;
}

// node_key is unique within its plan, not globally, so a later plan version can reuse the same
// keys for its own nodes.
const RecordTable& ProductionPlanNodesTable() {
  static const RecordTable table{
      "production_plan_nodes",
      {Id(),
       Parent("plan_id", "production_plans"),
       {"node_key", Varchar(128), "NOT NULL"},
       Short("kind", "NOT NULL"),
       EmptyText("title"),
       Json("payload"),
       Int("position"),
       CreatedAt()},
      {"id"},
      {Unique("idx_production_plan_nodes_plan_key", {"plan_id", "node_key"})}};
  return table;
}

// Edges name their ends by node_key, not by node id, so they make sense only together with
// plan_id. Both keys have the node table's width of 128. The index is not unique, so a repeated
// edge is accepted.
const RecordTable& ProductionPlanEdgesTable() {
  static const RecordTable table{"production_plan_edges",
                                 {Id(),
                                  Parent("plan_id", "production_plans"),
                                  {"from_node_key", Varchar(128), "NOT NULL"},
                                  {"to_node_key", Varchar(128), "NOT NULL"},
                                  Short("kind", "NOT NULL DEFAULT 'depends_on'"),
                                  CreatedAt()},
                                 {"id"},
                                 {Index("idx_production_plan_edges_plan", {"plan_id"})}};
  return table;
}

// A plan holds one value per policy name; changing a policy replaces its JSON value.
const RecordTable& ProductionPlanPoliciesTable() {
  static const RecordTable table{
      "production_plan_policies",
      {Id(), Parent("plan_id", "production_plans"), Short("policy", "NOT NULL"), Json("value"),
       CreatedAt()},
      {"id"},
      {Unique("idx_production_plan_policies_plan_policy", {"plan_id", "policy"})}};
  return table;
}

// Amounts are integer micro-units of a credit, so sums never round.
const RecordTable& ProductionCostLedgersTable() {
  // Repeating a charge with the same user and idempotency_key violates the unique index, so a
  // retry cannot count an amount twice. Another user may use the same key. kind defaults to
  // 'reserve', so entries of another kind must set it explicitly. An amount of 1.5 credits is
  // stored as 1500000.
  static const RecordTable table{
      "production_cost_ledgers",
      {Id(),
       NotNullText("user_id"),
       Text("run_id"),
       Text("task_id"),
       State("kind", "reserve"),
       Big("amount_micros"),
       {"idempotency_key", Varchar(255), "NOT NULL"},
       Json("metadata"),
       CreatedAt()},
      {"id"},
      {Unique("idx_production_cost_ledgers_idempotency", {"user_id", "idempotency_key"}),
       Index("idx_production_cost_ledgers_run", {"run_id"})}};
  return table;
}

// Each row is one link from an artifact to a parent, so an artifact made from two others has two
// rows, and parent_artifact_id may be NULL where there is no parent. The two indexes allow walking
// the links in either direction.
const RecordTable& ProductionArtifactLineageTable() {
  static const RecordTable table{
      "production_artifact_lineage",
      {Id(), NotNullText("run_id"), NotNullText("artifact_id"), Text("parent_artifact_id"),
       Short("relation", "NOT NULL DEFAULT 'derived_from'"), Text("task_id"), CreatedAt()},
      {"id"},
      {Index("idx_production_artifact_lineage_artifact", {"artifact_id"}),
       Index("idx_production_artifact_lineage_parent", {"parent_artifact_id"})}};
  return table;
}

// severity and status are independent: a 'warning' stays 'open' until its status is changed, and
// resolved_at must be set along with it. The index finds a run's open findings.
const RecordTable& ProductionQaFindingsTable() {
  static const RecordTable table{
      "production_qa_findings",
      {Id(), NotNullText("run_id"), Text("artifact_id"), Text("task_id"),
       State("severity", "warning"), Short("category", "NOT NULL DEFAULT ''"), EmptyText("message"),
       State("status", "open"), CreatedAt(), Time("resolved_at")},
      {"id"},
      {Index("idx_production_qa_findings_run", {"run_id", "status"})}};
  return table;
}

// Evidence reaches its run through finding_id, having no run_id of its own. One finding can have
// several pieces, each with a url, a payload or both.
const RecordTable& ProductionQaEvidenceTable() {
  static const RecordTable table{
      "production_qa_evidence",
      {Id(), Parent("finding_id", "production_qa_findings"), Short("kind", "NOT NULL"),
       EmptyText("url"), Json("payload"), CreatedAt()},
      {"id"},
      {Index("idx_production_qa_evidence_finding", {"finding_id"})}};
  return table;
}

}  // namespace dr::schema

/*
 * Builds up the production tables step by step: runs and leases, then tasks with their events,
 * gates, artifacts and agents, then plans, costs and quality findings. Later steps add columns or
 * an index to tables that earlier ones create, so they depend on running in number order.
 * Rollbacks written out here undo their steps in reverse. Table definitions come from the schema
 * records, while the drops use plain table names that have to match them.
 */
#include "backend/migrations/internal/column_migration.h"
#include "backend/migrations/internal/m050_114.h"
#include "backend/migrations/internal/tables.h"
#include "backend/schema/add_columns.h"
#include "backend/schema/base_tables.h"
#include "backend/schema/mcp_oauth.h"
#include "backend/schema/production.h"

namespace dr::migrations {

using internal::DropColumns;
using internal::DropIndexes;
using internal::DropTables;
using internal::SyncTables;

Migration M054CreateProductionRuns() {
  return {"054_create_production_runs",
          [](const db::Handle& db) {
            return SyncTables(
                db, {&schema::ProductionRunsTable(), &schema::ProductionRunLeasesTable()});
          },
          [](const db::Handle& db) {
            // Leases go before runs, the reverse of creation.
            return DropTables(db, {"production_run_leases", "production_runs"});
          }};
}

namespace {

// The agent conversations (a base table) and the studio operations (044) learn which production
// run, task or agent they belong to.
const std::vector<internal::TableColumns>& orchestrationColumns() {
  // Migrate and rollback of 055 both read this one list, so a column added here is also dropped on
  // the way back. The static is built on the first call and lives until the program ends, which
  // keeps the returned reference valid.
  static const std::vector<internal::TableColumns> columns = {
      {&schema::AgentConversationsTable(), {"production_run_id", "agent_id", "agent_role"}},
      {&schema::StudioOperationsTable(),
       {"production_run_id", "production_task_id", "agent_role"}}};
  return columns;
}

}  // namespace

Migration M055EpisodeOrchestration() {
  return {
      "055_episode_orchestration",
      [](const db::Handle& db) -> Status {
        // The new tables are made before the existing ones are extended; if one fails, no column
        // is added.
        if (Status st = SyncTables(
                db, {&schema::ProductionTasksTable(), &schema::ProductionTaskDependenciesTable(),
                     &schema::ProductionTaskAttemptsTable(), &schema::ProductionRunEventsTable(),
                     &schema::ProductionRunGatesTable(), &schema::ProductionRunArtifactsTable(),
                     &schema::ProductionAgentsTable()});
            !st) {
          return st;
        }
        return internal::AddRecordColumns(db, orchestrationColumns());
      },
      [](const db::Handle& db) -> Status {
        // Undoes the steps backwards: first the columns on the two older tables, then the tables
        // made here, last one first. If the columns cannot be dropped, the tables stay.
        if (Status st = internal::DropRecordColumns(db, orchestrationColumns()); !st) return st;
        return DropTables(db,
                          {"production_agents", "production_run_artifacts", "production_run_gates",
                           "production_run_events", "production_task_attempts",
                           "production_task_dependencies", "production_tasks"});
      }};
}

// Extends production_runs, which 054 creates, so it has to run after that step.
Migration M056PaperProductionRuns() {
  return internal::ColumnMigration(
      "056_paper_production_runs",
      {{&schema::ProductionRunsTable(), {"production_kind", "project_format"}}});
}

Migration M057VersionedProductionPlans() {
  return {"057_versioned_production_plans",
          [](const db::Handle& db) {
            return SyncTables(
                db, {&schema::ProductionPlansTable(), &schema::ProductionPlanNodesTable(),
                     &schema::ProductionPlanEdgesTable(), &schema::ProductionPlanPoliciesTable()});
          },
          [](const db::Handle& db) {
            // Policies, edges and nodes go before the plans, the reverse of creation.
            return DropTables(db, {"production_plan_policies", "production_plan_edges",
                                   "production_plan_nodes", "production_plans"});
          }};
}

Migration M058ProductionCostLedger() {
  return {"058_production_cost_ledger",
          [](const db::Handle& db) -> Status {
            // The run's own amounts are added first and the ledger table second; the rollback
            // below takes them away in the opposite order.
            if (Status st = schema::AddColumnsFromRecord(db, schema::ProductionRunsTable(),
                                                         {"reserved_micros", "limit_micros"});
                !st) {
              return st;
            }
            return SyncTables(db, {&schema::ProductionCostLedgersTable()});
          },
          [](const db::Handle& db) -> Status {
            if (Status st = DropTables(db, {"production_cost_ledgers"}); !st) return st;
            // Reached only once the ledger table is gone; an error there returns early and leaves
            // both columns on the runs.
            return DropColumns(db, "production_runs", {"limit_micros", "reserved_micros"});
          }};
}

Migration M059ProductionReviewLineage() {
  return {"059_production_review_lineage",
          [](const db::Handle& db) {
            return SyncTables(
                db, {&schema::ProductionArtifactLineageTable(),
                     &schema::ProductionQaFindingsTable(), &schema::ProductionQaEvidenceTable()});
          },
          [](const db::Handle& db) {
            // Evidence is dropped before findings, and lineage last, which mirrors the creation
            // order backwards.
            return DropTables(db, {"production_qa_evidence", "production_qa_findings",
                                   "production_artifact_lineage"});
          }};
}

Migration M066ProductionTasksReconcileIndex() {
  return {"066_production_tasks_reconcile_index",
          [](const db::Handle& db) -> Status {
            // With status leading, a search for one status reads a single stretch of the index,
            // ordered by available_at and then lease_expires_at. An index that already has this
            // name is kept as it is, so changed columns would need a new name or a drop first.
            auto done = db.Exec(
                "CREATE INDEX IF NOT EXISTS idx_production_tasks_reconcile ON production_tasks "
                "(status, available_at, lease_expires_at)");
            // Exec returns a result of its own, so its error is passed on and success becomes an
            // empty Status.
            if (!done) return Fail(done.error());
            return {};
          },
          [](const db::Handle& db) { return DropIndexes(db, {"idx_production_tasks_reconcile"}); }};
}

// Touches two tables from different steps, the leases of 054 and the tasks of 055, so both have to
// run before it.
Migration M072AddShotIdentityToProductionTasks() {
  return internal::ColumnMigration("072_add_shot_identity_to_production_tasks",
                                   {{&schema::ProductionTasksTable(), {"shot_id", "storyboard_id"}},
                                    {&schema::ProductionRunLeasesTable(), {"shot_id"}}});
}

}  // namespace dr::migrations

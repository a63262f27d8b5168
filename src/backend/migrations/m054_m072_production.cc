#include "backend/migrations/internal/m050_114.h"
#include "backend/migrations/internal/tables.h"
#include "backend/schema/add_columns.h"
#include "backend/schema/base_tables.h"
#include "backend/schema/column_shorthands.h"
#include "backend/schema/production.h"

namespace dr::migrations {

using internal::AddColumns;
using internal::DropColumns;
using internal::DropIndexes;
using internal::DropTables;
using internal::SyncTables;
using schema::AddColumnsFromRecord;

Migration M054CreateProductionRuns() {
  return {"054_create_production_runs",
          [](const db::Handle& db) {
            return SyncTables(
                db, {&schema::ProductionRunsTable(), &schema::ProductionRunLeasesTable()});
          },
          [](const db::Handle& db) {
            return DropTables(db, {"production_run_leases", "production_runs"});
          }};
}

Migration M055EpisodeOrchestration() {
  return {
      "055_episode_orchestration",
      [](const db::Handle& db) -> Status {
        if (Status st = SyncTables(
                db, {&schema::ProductionTasksTable(), &schema::ProductionTaskDependenciesTable(),
                     &schema::ProductionTaskAttemptsTable(), &schema::ProductionRunEventsTable(),
                     &schema::ProductionRunGatesTable(), &schema::ProductionRunArtifactsTable(),
                     &schema::ProductionAgentsTable()});
            !st) {
          return st;
        }
        if (Status st =
                schema::AddColumnsFromRecord(db, schema::AgentConversationsTable(),
                                             {"production_run_id", "agent_id", "agent_role"});
            !st)
          return st;
        // studio_operations is created by 044; its run, task and role columns are added here.
        using namespace schema::shorthand;
        return AddColumns(
            db, "studio_operations",
            {Text("production_run_id"), Text("production_task_id"), Short("agent_role")});
      },
      [](const db::Handle& db) -> Status {
        if (Status st = DropColumns(db, "studio_operations",
                                    {"agent_role", "production_task_id", "production_run_id"});
            !st) {
          return st;
        }
        if (Status st = DropColumns(db, "agent_conversations",
                                    {"agent_role", "agent_id", "production_run_id"});
            !st)
          return st;
        return DropTables(db,
                          {"production_agents", "production_run_artifacts", "production_run_gates",
                           "production_run_events", "production_task_attempts",
                           "production_task_dependencies", "production_tasks"});
      }};
}

Migration M056PaperProductionRuns() {
  return {"056_paper_production_runs",
          [](const db::Handle& db) {
            return AddColumnsFromRecord(db, schema::ProductionRunsTable(),
                                        {"production_kind", "project_format"});
          },
          [](const db::Handle& db) {
            return DropColumns(db, "production_runs", {"project_format", "production_kind"});
          }};
}

Migration M057VersionedProductionPlans() {
  return {"057_versioned_production_plans",
          [](const db::Handle& db) {
            return SyncTables(
                db, {&schema::ProductionPlansTable(), &schema::ProductionPlanNodesTable(),
                     &schema::ProductionPlanEdgesTable(), &schema::ProductionPlanPoliciesTable()});
          },
          [](const db::Handle& db) {
            return DropTables(db, {"production_plan_policies", "production_plan_edges",
                                   "production_plan_nodes", "production_plans"});
          }};
}

Migration M058ProductionCostLedger() {
  return {"058_production_cost_ledger",
          [](const db::Handle& db) -> Status {
            if (Status st = AddColumnsFromRecord(db, schema::ProductionRunsTable(),
                                                 {"reserved_micros", "limit_micros"});
                !st) {
              return st;
            }
            return SyncTables(db, {&schema::ProductionCostLedgersTable()});
          },
          [](const db::Handle& db) -> Status {
            if (Status st = DropTables(db, {"production_cost_ledgers"}); !st) return st;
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
            return DropTables(db, {"production_qa_evidence", "production_qa_findings",
                                   "production_artifact_lineage"});
          }};
}

Migration M066ProductionTasksReconcileIndex() {
  return {"066_production_tasks_reconcile_index",
          [](const db::Handle& db) -> Status {
            auto done = db.Exec(
                "CREATE INDEX IF NOT EXISTS idx_production_tasks_reconcile ON production_tasks "
                "(status, available_at, lease_expires_at)");
            if (!done) return Fail(done.error());
            return {};
          },
          [](const db::Handle& db) { return DropIndexes(db, {"idx_production_tasks_reconcile"}); }};
}

Migration M072AddShotIdentityToProductionTasks() {
  return {"072_add_shot_identity_to_production_tasks",
          [](const db::Handle& db) -> Status {
            if (Status st = AddColumnsFromRecord(db, schema::ProductionTasksTable(),
                                                 {"shot_id", "storyboard_id"});
                !st) {
              return st;
            }
            return AddColumnsFromRecord(db, schema::ProductionRunLeasesTable(), {"shot_id"});
          },
          [](const db::Handle& db) -> Status {
            if (Status st = DropColumns(db, "production_run_leases", {"shot_id"}); !st) return st;
            return DropColumns(db, "production_tasks", {"storyboard_id", "shot_id"});
          }};
}

}  // namespace dr::migrations

// Record types of the production runs: a run with its lease, the task graph the orchestrator
// works through (tasks, dependencies, attempts, events, gates, artifacts, agents), the
// versioned plans, the cost ledger and the review lineage (artifact lineage, QA findings and
// their evidence).
//
// Each function returns its table's declaration, built once and never changed; nothing here
// fails.
#pragma once

#include "backend/schema/record_table.h"

namespace dr::schema {

const RecordTable& ProductionRunsTable();
const RecordTable& ProductionRunLeasesTable();
const RecordTable& ProductionTasksTable();
const RecordTable& ProductionTaskDependenciesTable();
const RecordTable& ProductionTaskAttemptsTable();
const RecordTable& ProductionRunEventsTable();
const RecordTable& ProductionRunGatesTable();
const RecordTable& ProductionRunArtifactsTable();
const RecordTable& ProductionAgentsTable();
const RecordTable& ProductionPlansTable();
const RecordTable& ProductionPlanNodesTable();
const RecordTable& ProductionPlanEdgesTable();
const RecordTable& ProductionPlanPoliciesTable();
const RecordTable& ProductionCostLedgersTable();
const RecordTable& ProductionArtifactLineageTable();
const RecordTable& ProductionQaFindingsTable();
const RecordTable& ProductionQaEvidenceTable();

}  // namespace dr::schema

// 019: generation_workflows, the node graph of a generation scoped to one entity (default
// title "Workflow"). 020: workflow_templates, reusable workflow graphs of a user.
#include "backend/migrations/catalog.h"
#include "backend/migrations/internal/migrations_001_022.h"
#include "backend/schema/workflows.h"

namespace dr::migrations::internal {
namespace {

// The graph and time columns both tables share, as PostgreSQL DDL.
#define DR_WORKFLOW_GRAPH_COLUMNS                                                       \
  "nodes JSONB NOT NULL DEFAULT '[]', edges JSONB NOT NULL DEFAULT '[]', "              \
  "viewport JSONB NOT NULL DEFAULT '{}', "                                              \
  "created_at TIMESTAMPTZ NOT NULL DEFAULT CURRENT_TIMESTAMP, "                         \
  "updated_at TIMESTAMPTZ NOT NULL DEFAULT CURRENT_TIMESTAMP, deleted_at TIMESTAMPTZ, " \
  "PRIMARY KEY (id))"

// Creates the two workflow tables, each under its own migration, so that one can be applied or
// rolled back without the other. On SQLite a table comes from its record declaration, on
// PostgreSQL from handwritten DDL whose shared tail is pasted in by the macro above. That tail
// ends with the primary key and the closing parenthesis, so it has to be the last piece of a
// CREATE TABLE string, and a table's own columns go before it, each followed by a comma.
[[nodiscard]] Status createWorkflows(const db::Handle& db) {
  if (db.IsSqlite()) return schema::Sync(db, schema::GenerationWorkflowsTable());
  // The entity index holds just the rows with no deleted_at, and PostgreSQL uses it only for
  // queries that carry that condition as well. The user index has no such filter and covers
  // deleted workflows too.
  return ExecAll(db,
                 {
                     "CREATE TABLE IF NOT EXISTS generation_workflows (id TEXT NOT NULL, "
                     "user_id TEXT NOT NULL, entity_type TEXT NOT NULL, entity_id TEXT NOT NULL, "
                     "title TEXT NOT NULL DEFAULT 'Workflow', " DR_WORKFLOW_GRAPH_COLUMNS,
                     "CREATE INDEX IF NOT EXISTS idx_generation_workflows_entity "
                     "ON generation_workflows (entity_type, entity_id) WHERE deleted_at IS NULL",
                     "CREATE INDEX IF NOT EXISTS idx_generation_workflows_user ON "
                     "generation_workflows (user_id)",
                 });
}

// Follows the same two paths as createWorkflows. Here entity_type may stay empty and there is no
// entity_id, since a template is not tied to one entity. The user index skips deleted templates,
// unlike the one on generation_workflows.
[[nodiscard]] Status createTemplates(const db::Handle& db) {
  if (db.IsSqlite()) return schema::Sync(db, schema::WorkflowTemplatesTable());
  return ExecAll(
      db, {
              "CREATE TABLE IF NOT EXISTS workflow_templates (id TEXT NOT NULL, "
              "user_id TEXT NOT NULL, name TEXT NOT NULL, description TEXT NOT NULL DEFAULT '', "
              "entity_type TEXT NOT NULL DEFAULT '', " DR_WORKFLOW_GRAPH_COLUMNS,
              "CREATE INDEX IF NOT EXISTS idx_workflow_templates_user "
              "ON workflow_templates (user_id) WHERE deleted_at IS NULL",
          });
}

#undef DR_WORKFLOW_GRAPH_COLUMNS

}  // namespace

Migration AddGenerationWorkflows() {
  return Migration{.ID = "019_add_generation_workflows",
                   .Migrate = createWorkflows,
                   .Rollback = [](const db::Handle& db) {
                     // Dropping the table takes its indexes and all stored workflows with it;
                     // applying the migration again starts from an empty table.
                     return ExecAll(db, {"DROP TABLE IF EXISTS generation_workflows"});
                   }};
}

Migration AddWorkflowTemplates() {
  return Migration{.ID = "020_add_workflow_templates",
                   .Migrate = createTemplates,
                   .Rollback = [](const db::Handle& db) {
                     return ExecAll(db, {"DROP TABLE IF EXISTS workflow_templates"});
                   }};
}

}  // namespace dr::migrations::internal

/*
 * Declares the tables for workflows attached to an entity and for reusable templates. Both take
 * their graph from graphColumns and their soft-delete timestamps from a shared helper, so a graph
 * has the same columns in either table.
 */
#include "backend/schema/workflows.h"

#include "backend/schema/common_columns.h"

namespace dr::schema {
namespace {

// The graph of a workflow or template: nodes, the edges between them and the editor's view.
std::vector<Column> graphColumns() {
  // A new row starts as an empty graph, with no nodes or edges and an empty viewport object. A
  // column added here appears in both tables, so both need a migration.
  return {{"nodes", Of(Type::kJson), "NOT NULL DEFAULT '[]'"},
          {"edges", Of(Type::kJson), "NOT NULL DEFAULT '[]'"},
          {"viewport", Of(Type::kJson), "NOT NULL DEFAULT '{}'"}};
}

}  // namespace

const RecordTable& GenerationWorkflowsTable() {
  // The entity index skips soft-deleted rows, so a query benefits from it only when it also asks
  // for deleted_at IS NULL. It is not unique, so an entity may have several workflows. The user
  // index has no filter and covers deleted rows too.
  static const RecordTable table{
      .name = "generation_workflows",
      .columns = Columns(
          {
              {"id", Of(Type::kText), "NOT NULL"},
              {"user_id", Of(Type::kText), "NOT NULL"},
              {"entity_type", Of(Type::kText), "NOT NULL"},
              {"entity_id", Of(Type::kText), "NOT NULL"},
              {"title", Of(Type::kText), "NOT NULL DEFAULT 'Workflow'"},
          },
          {graphColumns(), SoftDeleteTimestampColumns()}),
      .primary_key = {"id"},
      .indexes = {{.name = "idx_generation_workflows_entity",
                   .columns = {"entity_type", "entity_id"},
                   .unique = false,
                   .where = "deleted_at IS NULL"},
                  {.name = "idx_generation_workflows_user",
                   .columns = {"user_id"},
                   .unique = false,
                   .where = ""}},
  };
  return table;
}

// A template has an entity_type but no entity id, so it is not bound to one entity; the type may
// stay empty.
const RecordTable& WorkflowTemplatesTable() {
  static const RecordTable table{
      .name = "workflow_templates",
      .columns = Columns(
          {
              {"id", Of(Type::kText), "NOT NULL"},
              {"user_id", Of(Type::kText), "NOT NULL"},
              {"name", Of(Type::kText), "NOT NULL"},
              {"description", Of(Type::kText), "NOT NULL DEFAULT ''"},
              {"entity_type", Of(Type::kText), "NOT NULL DEFAULT ''"},
          },
          {graphColumns(), SoftDeleteTimestampColumns()}),
      .primary_key = {"id"},
      .indexes = {{.name = "idx_workflow_templates_user",
                   .columns = {"user_id"},
                   .unique = false,
                   .where = "deleted_at IS NULL"}},
  };
  return table;
}

}  // namespace dr::schema

// Generation workflows (node graphs scoped to one entity, migration 019) and the reusable
// workflow templates (migration 020).
#pragma once

#include "backend/schema/record_table.h"

namespace dr::schema {

const RecordTable& GenerationWorkflowsTable();
const RecordTable& WorkflowTemplatesTable();

}  // namespace dr::schema

// Record types of the reasoning passes: a run (what was asked, by which consumer, under which
// parent run) and the findings it produced, each with its explanation document.
//
// Each function returns its table's declaration, built once and never changed; nothing here
// fails.
#pragma once

#include "backend/schema/record_table.h"

namespace dr::schema {

const RecordTable& ReasoningRunsTable();
const RecordTable& ReasoningFindingsTable();

}  // namespace dr::schema

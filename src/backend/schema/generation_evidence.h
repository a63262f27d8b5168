// Record types of the generation evidence: what a generation was asked to make (intents and
// their revisions, with the dependencies each is bound to), the requests sent to a provider
// with the constraints delivered in them, and the results with their outputs.
//
// Every table but generation_intents holds evidence that never changes once written. The
// declarations hold the records' current shape; nothing here fails.
#pragma once

#include <span>

#include "backend/schema/record_table.h"

namespace dr::schema {

const RecordTable& GenerationIntentsTable();
const RecordTable& GenerationIntentRevisionsTable();
const RecordTable& GenerationDependencyBindingsTable();
const RecordTable& GenerationRequestsTable();
const RecordTable& GenerationConstraintDeliveriesTable();
const RecordTable& GenerationResultsTable();
const RecordTable& GenerationResultOutputsTable();

// The seven tables in creation order (referenced tables first).
std::span<const RecordTable* const> GenerationEvidenceTables();

}  // namespace dr::schema

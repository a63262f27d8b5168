// Record types of the long-term memory: the outbox of facts waiting to be remembered, the
// events and knowledge units they become, their embeddings, the distilled memories with their
// evidence, what a generation was given from memory, and the processing bookkeeping.
//
// Each function returns its table's declaration, built once and never changed; nothing here
// fails. The embedding column is declared as bytes: SQLite keeps the 1536 floats as a BLOB; on
// PostgreSQL the memory migration gives it the vector type (or a checked real[] where the
// extension is absent).
#pragma once

#include "backend/schema/record_table.h"

namespace dr::schema {

inline constexpr int kMemoryEmbeddingDimensions = 1536;

const RecordTable& MemoryOutboxTable();
const RecordTable& MemoryEventsTable();
const RecordTable& KnowledgeUnitsTable();
const RecordTable& MemoryEmbeddingsTable();
const RecordTable& DistilledMemoriesTable();
const RecordTable& MemoryEvidenceTable();
const RecordTable& GenerationMemoryContextsTable();
const RecordTable& GenerationMemoryProvenanceTable();
const RecordTable& MemoryProcessingStateTable();
const RecordTable& MemoryDistillRequestsTable();

}  // namespace dr::schema

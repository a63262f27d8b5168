/*
 * Declares the memory tables with positional initialisers, so the order name, columns, primary
 * key, indexes must be kept. Columns come from the shorthand helpers, or are spelled out as name,
 * type and constraint. Ids lead from one stage to the next: an event names its outbox row, a
 * knowledge unit its source event, and evidence ties a distilled memory to units or events.
 * Provenance rows hang from the context recorded for a generation.
 */
#include "backend/schema/memory.h"

#include "backend/schema/column_shorthands.h"

namespace dr::schema {
using namespace shorthand;

// The index puts status before available_at, so a reader can take 'pending' rows in order of due
// time without scanning processed ones.
const RecordTable& MemoryOutboxTable() {
  static const RecordTable table{
      "memory_outbox",
      {Id(), NotNullText("user_id"), Text("universe_id"), Text("project_id"),
       Short("event_type", "NOT NULL"), Short("entity_type", "NOT NULL DEFAULT ''"),
       EmptyText("entity_id"), Json("payload"), State("status", "pending"), Int("attempts"),
       Time("available_at"), Text("last_error"), CreatedAt(), Time("processed_at")},
      {"id"},
      {Index("idx_memory_outbox_pending", {"status", "available_at"})}};
  return table;
}

// The unique index lets an outbox row produce at most one event, so processing it again causes a
// conflict instead of a duplicate. Events with a NULL outbox_id are exempt. occurred_at is
// separate from created_at, so an event can be stored later than it happened, and the scope index
// sorts by the former.
const RecordTable& MemoryEventsTable() {
  static const RecordTable table{
      "memory_events",
      {Id(),
       NotNullText("user_id"),
       Text("universe_id"),
       Text("project_id"),
       Text("outbox_id"),
       Short("source_type", "NOT NULL DEFAULT ''"),
       EmptyText("source_id"),
       Short("event_type", "NOT NULL"),
       Json("payload"),
       {"occurred_at", Of(Type::kTimestamp), "NOT NULL DEFAULT CURRENT_TIMESTAMP"},
       CreatedAt()},
      {"id"},
      {Index("idx_memory_events_scope", {"user_id", "universe_id", "occurred_at"}),
       Unique("idx_memory_events_outbox", {"outbox_id"}, "outbox_id IS NOT NULL")}};
  return table;
}

// Among live rows a user can hold a content_hash once. The index omits universe_id and project_id,
// so an equal hash in another universe also conflicts. Setting deleted_at frees the hash for a new
// row, and clearing it again fails if such a row now exists.
const RecordTable& KnowledgeUnitsTable() {
  static const RecordTable table{
      "knowledge_units",
      {Id(),
       NotNullText("user_id"),
       Text("universe_id"),
       Text("project_id"),
       Short("kind", "NOT NULL"),
       Short("subject_type", "NOT NULL DEFAULT ''"),
       EmptyText("subject_id"),
       NotNullText("content"),
       {"content_hash", Varchar(128), "NOT NULL"},
       Json("metadata"),
       Real("confidence", "NOT NULL DEFAULT 1"),
       State("status", "active"),
       Text("source_event_id"),
       CreatedAt(),
       UpdatedAt(),
       Time("deleted_at")},
      {"id"},
      {Index("idx_knowledge_units_scope", {"user_id", "universe_id", "kind"}),
       Unique("idx_knowledge_units_hash", {"user_id", "content_hash"}, "deleted_at IS NULL")}};
  return table;
}

// An owner has one vector per model: a second model adds a row, while embedding again with the
// same model must replace the old one. The default 1536 repeats kMemoryEmbeddingDimensions in the
// header, so the two must change together.
const RecordTable& MemoryEmbeddingsTable() {
  static const RecordTable table{
      "memory_embeddings",
      {Id(),
       Short("owner_type", "NOT NULL"),
       NotNullText("owner_id"),
       {"model", Varchar(128), "NOT NULL"},
       Int("dimensions", "NOT NULL DEFAULT 1536"),
       {"embedding", Of(Type::kBytes), "NOT NULL"},
       {"content_hash", Varchar(128), "NOT NULL DEFAULT ''"},
       CreatedAt()},
      {"id"},
      {Unique("idx_memory_embeddings_owner_model", {"owner_type", "owner_id", "model"})}};
  return table;
}

// The subject index is not unique, so several versions for one subject can coexist. Readers must
// choose by status, version or superseded_at.
const RecordTable& DistilledMemoriesTable() {
  static const RecordTable table{
      "distilled_memories",
      {Id(), NotNullText("user_id"), Text("universe_id"), Text("project_id"),
       Short("scope", "NOT NULL"), Short("subject_type", "NOT NULL DEFAULT ''"),
       EmptyText("subject_id"), NotNullText("summary"), Json("facts", "[]"),
       Int("version", "NOT NULL DEFAULT 1"), State("status", "active"), CreatedAt(), UpdatedAt(),
       Time("superseded_at")},
      {"id"},
      {Index("idx_distilled_memories_subject",
             {"user_id", "scope", "subject_type", "subject_id"})}};
  return table;
}

// A row can cite a knowledge unit, an event or both, since neither reference is mandatory.
const RecordTable& MemoryEvidenceTable() {
  static const RecordTable table{
      "memory_evidence",
      {Id(), Parent("distilled_memory_id", "distilled_memories"), Text("knowledge_unit_id"),
       Text("memory_event_id"), Real("weight", "NOT NULL DEFAULT 1"), CreatedAt()},
      {"id"},
      {Index("idx_memory_evidence_memory", {"distilled_memory_id"})}};
  return table;
}

const RecordTable& GenerationMemoryContextsTable() {
  static const RecordTable table{
      "generation_memory_contexts",
      {Id(), NotNullText("user_id"), Text("generation_id"), Text("operation_id"),
       Text("universe_id"), Text("project_id"), Json("context"), Int("token_count"), CreatedAt()},
      {"id"},
      {Index("idx_generation_memory_contexts_generation", {"generation_id"})}};
  return table;
}

// memory_id is plain text with no parent table named, so memory_type has to be read with it to
// tell what the id refers to.
const RecordTable& GenerationMemoryProvenanceTable() {
  static const RecordTable table{
      "generation_memory_provenance",
      {Id(), Parent("context_id", "generation_memory_contexts"), Short("memory_type", "NOT NULL"),
       NotNullText("memory_id"), Int("rank"), Real("score"), CreatedAt()},
      {"id"},
      {Index("idx_generation_memory_provenance_context", {"context_id"})}};
  return table;
}

// The processor's name is the key, which gives each processor a single row whose cursor is updated
// in place.
const RecordTable& MemoryProcessingStateTable() {
  static const RecordTable table{"memory_processing_state",
                                 {{"processor", Varchar(128), "NOT NULL"},
                                  EmptyText("cursor"),
                                  Time("last_event_at"),
                                  Text("last_error"),
                                  UpdatedAt()},
                                 {"processor"},
                                 {}};
  return table;
}

// The index gives the 'queued' requests oldest first. Nothing in it is unique, so the same subject
// may be waiting more than once.
const RecordTable& MemoryDistillRequestsTable() {
  static const RecordTable table{
      "memory_distill_requests",
      {Id(),
       NotNullText("user_id"),
       Text("universe_id"),
       Text("project_id"),
       Short("scope", "NOT NULL"),
       Short("subject_type", "NOT NULL DEFAULT ''"),
       EmptyText("subject_id"),
       State("status", "queued"),
       {"requested_at", Of(Type::kTimestamp), "NOT NULL DEFAULT CURRENT_TIMESTAMP"},
       Time("started_at"),
       Time("completed_at"),
       Text("error")},
      {"id"},
      {Index("idx_memory_distill_requests_status", {"status", "requested_at"})}};
  return table;
}

}  // namespace dr::schema

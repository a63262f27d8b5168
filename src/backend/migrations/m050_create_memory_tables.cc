/*
 * Creates and drops the tables of the memory feature, and decides how embeddings are stored. On
 * PostgreSQL the embeddings table comes first: the server is asked whether it offers the vector
 * extension, and the answer picks the column type, its constraints and the statements to run
 * before and after the table is made. All the tables, embeddings included, then go through the
 * common sync, which is the whole job on other engines.
 */
#include <fmt/format.h>

#include "backend/migrations/internal/m050_114.h"
#include "backend/migrations/internal/tables.h"
#include "backend/migrations/memory_vectors.h"
#include "backend/schema/memory.h"

namespace dr::migrations {

// Both forms fix the length at n. vector(n) carries it in the type, while REAL[] accepts arrays of
// different lengths and needs the CHECK. Only the vector form brings extra statements, the
// extension and a cosine index.
EmbeddingColumn EmbeddingColumnFor(bool vector_available) {
  const int n = schema::kMemoryEmbeddingDimensions;
  if (vector_available) {
    return {fmt::format("vector({})", n),
            "NOT NULL",
            {"CREATE EXTENSION IF NOT EXISTS vector"},
            {"CREATE INDEX IF NOT EXISTS idx_memory_embeddings_vector ON memory_embeddings "
             "USING hnsw (embedding vector_cosine_ops)"}};
  }
  return {"REAL[]", fmt::format("NOT NULL CHECK (array_length(embedding, 1) = {})", n), {}, {}};
}

std::expected<bool, Error> VectorExtensionAvailable(const db::Handle& db) {
  // This view lists what the server could install, not what is installed, so a true answer still
  // needs CREATE EXTENSION.
  auto rows = db.Query("SELECT count(*) AS n FROM pg_available_extensions WHERE name = 'vector'");
  if (!rows) return Fail(rows.error());
  return !rows->empty() && rows->Int(0, "n").value_or(0) > 0;
}

namespace {

Status createEmbeddingsPostgres(const db::Handle& db) {
  auto available = VectorExtensionAvailable(db);
  if (!available) return Fail(available.error());
  const EmbeddingColumn column = EmbeddingColumnFor(*available);
  // The extension has to exist before a table can name the vector type.
  for (const auto& sql : column.before) {
    if (auto done = db.Exec(sql); !done) return Fail(done.error());
  }
  db::TableDef table = schema::RenderTable(schema::MemoryEmbeddingsTable(), db.engine());
  for (auto& def : table.columns) {
    if (def.name == "embedding") def = {def.name, column.type, column.constraints};
  }
  if (Status st = db::SyncTable(db, table); !st) return st;
  // The index needs the table and its embedding column, so it comes last.
  for (const auto& sql : column.after) {
    if (auto done = db.Exec(sql); !done) return Fail(done.error());
  }
  return {};
}

Status migrate(const db::Handle& db) {
  if (db.IsPostgres()) {
    if (Status st = createEmbeddingsPostgres(db); !st) return st;
  }
  return internal::SyncTables(
      db, {&schema::MemoryOutboxTable(), &schema::MemoryEventsTable(),
           &schema::KnowledgeUnitsTable(), &schema::MemoryEmbeddingsTable(),
           &schema::DistilledMemoriesTable(), &schema::MemoryEvidenceTable(),
           &schema::GenerationMemoryContextsTable(), &schema::GenerationMemoryProvenanceTable(),
           &schema::MemoryProcessingStateTable(), &schema::MemoryDistillRequestsTable()});
}

// The extension stays: other database objects may use it, and dropping it needs ownership.
Status rollback(const db::Handle& db) {
  // The exact reverse of the creation order, so a table that refers to an earlier one goes first.
  return internal::DropTables(
      db, {"memory_distill_requests", "memory_processing_state", "generation_memory_provenance",
           "generation_memory_contexts", "memory_evidence", "distilled_memories",
           "memory_embeddings", "knowledge_units", "memory_events", "memory_outbox"});
}

}  // namespace

Migration M050CreateMemoryTables() { return {"050_create_memory_tables", migrate, rollback}; }

}  // namespace dr::migrations

// The embedding column of memory_embeddings on PostgreSQL: the pgvector type vector(1536) with
// its approximate-nearest-neighbour index when the server offers the "vector" extension, and
// otherwise a real[] checked to hold exactly 1536 values, without any vector index. Migration
// 050 takes the fallback on servers without the extension, silently: a successful run prints
// only its progress, and the column's type shows which form a database has. Only the catalogue
// query can fail (the engine's error, unwrapped).
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "backend/db/db.h"
#include "base/error.h"

namespace dr::migrations {

struct EmbeddingColumn {
  std::string type;                 // "vector(1536)" or "REAL[]"
  std::string constraints;          // NOT NULL and, for real[], the length check
  std::vector<std::string> before;  // statements before the table (the extension)
  std::vector<std::string> after;   // statements after it (the vector index)
};

// The column and its statements for a server with (true) or without the extension.
EmbeddingColumn EmbeddingColumnFor(bool vector_available);

// Asks pg_available_extensions whether the server can install "vector"; never tries a CREATE
// that could fail and end the transaction.
[[nodiscard]] std::expected<bool, Error> VectorExtensionAvailable(const db::Handle& db);

}  // namespace dr::migrations

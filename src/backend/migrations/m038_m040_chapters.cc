// 038 creates the chapters of book projects; 040 makes sure a chapters table made before the
// context existed has it, with its GIN index (PostgreSQL only: SQLite has no GIN index).
#include <string>

#include "backend/migrations/catalog.h"
#include "backend/migrations/internal/migrations_023_049.h"
#include "backend/schema/add_columns.h"
#include "backend/schema/chapters.h"

namespace dr::migrations::internal {
namespace {

// Shared by 038 and 040 so that both mean the same index: whichever runs second finds the name
// taken and does nothing.
constexpr std::string_view kContextIndex =
    "CREATE INDEX IF NOT EXISTS idx_chapters_context ON chapters USING GIN (context)";

Status createChapters(const db::Handle& db) {
  if (db.IsSqlite()) return schema::Sync(db, schema::ChaptersTable());
  // ORDER is a reserved word in SQL, hence the quotes around that column here and in the index.
  // The default context is spliced between single quotes, so the constant must not contain one.
  const std::string create =
      std::string("CREATE TABLE IF NOT EXISTS chapters ("
      "id TEXT PRIMARY KEY, "
      "project_id TEXT NOT NULL, "
      "user_id TEXT NOT NULL, "
      "title TEXT NOT NULL DEFAULT '', "
      "description TEXT NOT NULL DEFAULT '', "
      "\"order\" INTEGER NOT NULL DEFAULT 0, "
      "context JSONB NOT NULL DEFAULT '") + schema::kEmptyChapterContext + "'::jsonb, "
      "pages JSONB NOT NULL DEFAULT '[]'::jsonb, "
      "created_at TIMESTAMPTZ NOT NULL DEFAULT CURRENT_TIMESTAMP, "
      "updated_at TIMESTAMPTZ NOT NULL DEFAULT CURRENT_TIMESTAMP, "
      "deleted_at TIMESTAMPTZ)";
  // The project index is partial: it leaves out rows with deleted_at set, so it helps only queries
  // that also ask for deleted_at IS NULL.
  return ExecAll(db, {create,
                      "CREATE INDEX IF NOT EXISTS idx_chapters_project_order "
                      "ON chapters (project_id, \"order\") WHERE deleted_at IS NULL",
                      "CREATE INDEX IF NOT EXISTS idx_chapters_owner ON chapters (user_id)",
                      kContextIndex});
}

Status dropChapters(const db::Handle& db) {
  return ExecAll(db, {"DROP TABLE IF EXISTS chapters"});
}

Status addChapterContext(const db::Handle& db) {
  // The column has to exist before the index that names it, so a failure here ends the migration
  // early. After 038 has made the table in full, there is nothing to add.
  if (Status st = schema::AddColumnsFromRecord(db, schema::ChaptersTable(), {"context"}); !st) {
    return st;
  }
  if (db.IsSqlite()) return {};
  return ExecAll(db, {kContextIndex});
}

// The column stays: it is part of the chapters table of 038.
Status dropChapterContextIndex(const db::Handle& db) {
  // SQLite never got the index, so its rollback succeeds without touching the database.
  if (db.IsSqlite()) return {};
  return ExecAll(db, {"DROP INDEX IF EXISTS idx_chapters_context"});
}

}  // namespace

Migration CreateChapters() {
  return {.ID = "038_create_chapters", .Migrate = createChapters, .Rollback = dropChapters};
}

Migration AddChapterContext() {
  return {.ID = "040_add_chapter_context",
          .Migrate = addChapterContext,
          .Rollback = dropChapterContextIndex};
}

}  // namespace dr::migrations::internal

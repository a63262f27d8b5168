/*
 * Imitates an older chapters table by running 038 and dropping its context column, then checks
 * that 040 restores the column, fills the existing row and indexes it on PostgreSQL.
 */
#include <gtest/gtest.h>

#include "backend/db/testing/engine_fixture.h"
#include "backend/migrations/catalog.h"
#include "backend/migrations/internal/migrations_023_049.h"
#include "backend/schema/chapters.h"

namespace dr::migrations::internal {
namespace {

class ChaptersTest : public db::testing::EngineTest {};

TEST_P(ChaptersTest, ContextIsAddedToAnOlderChaptersTable) {
  ASSERT_TRUE(CreateChapters().Migrate(db()));
  // PostgreSQL drops the GIN index along with its column, so the index found at the end was made
  // by 040.
  ASSERT_TRUE(db().Exec("ALTER TABLE chapters DROP COLUMN context"));
  ASSERT_TRUE(db().Exec("INSERT INTO chapters (id, project_id, user_id, \"order\") "
                        "VALUES ('ch1', 'p1', 'u1', 0)"));

  ASSERT_TRUE(AddChapterContext().Migrate(db()));
  auto rows = db().Query("SELECT context FROM chapters WHERE id = 'ch1'");
  ASSERT_TRUE(rows) << rows.error().message;
  const std::string context = rows->Text(0, "context").value_or("");
  // PostgreSQL prints jsonb in its own form, shorter keys first; SQLite returns the default text
  // unchanged.
  EXPECT_EQ(context, db().IsSqlite() ? schema::kEmptyChapterContext
                                     : R"({"items": [], "places": [], "characters": []})");
  EXPECT_EQ(*IndexExists(db(), "idx_chapters_context"), db().IsPostgres()) << "GIN index";
}

DR_INSTANTIATE_ENGINE_TESTS(ChaptersTest);

}  // namespace
}  // namespace dr::migrations::internal

/*
 * Checks the type names rendered for both engines, then runs Sync against a real database. The
 * sync test grows one declaration in steps and looks at the resulting table after each change has
 * been applied.
 */
#include "backend/schema/record_table.h"

#include <gtest/gtest.h>

#include "backend/db/testing/engine_fixture.h"

namespace dr::schema {
namespace {

// Each case is rendered twice, so a row pins both spellings of one type.
TEST(RenderTypeTest, PortableTypesPerEngine) {
  struct Case {
    ColumnType type;
    const char* postgres;
    const char* sqlite;
  };
  const Case cases[] = {
      {Of(Type::kText), "TEXT", "TEXT"},
      {Varchar(1024), "VARCHAR(1024)", "VARCHAR(1024)"},
      {Of(Type::kBigint), "BIGINT", "BIGINT"},
      {Of(Type::kDouble), "DOUBLE PRECISION", "REAL"},
      {Of(Type::kBoolean), "BOOLEAN", "BOOLEAN"},
      {Of(Type::kTimestamp), "TIMESTAMPTZ", "TIMESTAMP"},
      {Of(Type::kJson), "JSONB", "TEXT"},
      {Of(Type::kTextArray), "TEXT[]", "TEXT"},
      {Numeric(10, 3), "NUMERIC(10,3)", "NUMERIC(10,3)"},
      {Of(Type::kBytes), "BYTEA", "BLOB"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RenderType(c.type, db::Engine::kPostgres), c.postgres);
    EXPECT_EQ(RenderType(c.type, db::Engine::kSqlite), c.sqlite);
  }
}

// The fixture supplies db(), and the test body runs once per engine it is instantiated for.
class SyncTest : public db::testing::EngineTest {};

TEST_P(SyncTest, CreatesThenAddsMissingColumns) {
  RecordTable table{.name = "widgets",
                    .columns = {{"id", Of(Type::kText), "NOT NULL"},
                                {"tags", Of(Type::kTextArray), "DEFAULT '{}'"}},
                    .primary_key = {"id"},
                    .indexes = {}};
  ASSERT_TRUE(Sync(db(), table));
  // The new column is NOT NULL, so it needs a default to be addable to a table that may hold rows.
  table.columns.push_back({"meta", Of(Type::kJson), "NOT NULL DEFAULT '{}'"});
  table.indexes.push_back(
      {.name = "idx_widgets_meta", .columns = {"id"}, .unique = false, .where = ""});
  ASSERT_TRUE(Sync(db(), table));
  // The repeated call shows that syncing an up-to-date table succeeds.
  ASSERT_TRUE(Sync(db(), table));
  // The first check is that the lookup worked, the second that the column exists.
  auto has = db().HasColumn("widgets", "meta");
  ASSERT_TRUE(has);
  EXPECT_TRUE(*has);
  // Only id is given, so the '{}' read back below must come from the column default.
  ASSERT_TRUE(db().Exec("INSERT INTO widgets (id) VALUES (?)", {std::string("w1")}));
  auto rows = db().Query("SELECT meta FROM widgets");
  ASSERT_TRUE(rows);
  EXPECT_EQ(rows->Text(0, "meta"), "{}");
}

DR_INSTANTIATE_ENGINE_TESTS(SyncTest);

}  // namespace
}  // namespace dr::schema

#include "backend/schema/base_tables.h"

#include <gtest/gtest.h>

#include <set>

#include "backend/db/testing/engine_fixture.h"
#include "backend/schema/add_columns.h"

namespace dr::schema {
namespace {

TEST(BaseTablesTest, NamesAreUniqueAndEveryTableHasAKey) {
  std::set<std::string> names;
  for (const RecordTable* table : BaseTables()) {
    EXPECT_TRUE(names.insert(table->name).second) << table->name;
    EXPECT_FALSE(table->primary_key.empty()) << table->name;
    for (const auto& key : table->primary_key) EXPECT_NE(FindColumn(*table, key), nullptr);
  }
  // Dropped or converted away by migrations: never part of the current shape.
  EXPECT_EQ(FindColumn(UniversesTable(), "is_public"), nullptr);
  EXPECT_EQ(FindColumn(SocialAccountsTable(), "scopes")->type.type, Type::kJson);
}

class BaseSchemaTest : public db::testing::EngineTest {};

TEST_P(BaseSchemaTest, SyncCreatesEveryTableAndASecondSyncChangesNothing) {
  ASSERT_TRUE(SyncAll(db(), BaseTables()));
  ASSERT_TRUE(SyncAll(db(), BaseTables()));
  for (const RecordTable* table : BaseTables()) {
    for (const auto& column : table->columns) {
      auto has = db().HasColumn(table->name, column.name);
      ASSERT_TRUE(has) << has.error().message;
      EXPECT_TRUE(*has) << table->name << "." << column.name;
    }
  }
  // Focal points are range-checked.
  ASSERT_TRUE(
      db().Exec("INSERT INTO characters (id, user_id, focal_point_x) VALUES ('c', 'u', 100)"));
  EXPECT_FALSE(
      db().Exec("INSERT INTO characters (id, user_id, focal_point_x) VALUES ('d', 'u', 101)"));
}

TEST_P(BaseSchemaTest, AddColumnsFromRecordAddsOnlyMissingNamedColumns) {
  ASSERT_TRUE(db().Exec("CREATE TABLE users (id TEXT PRIMARY KEY)"));
  ASSERT_TRUE(db().Exec("INSERT INTO users (id) VALUES ('u1')"));
  ASSERT_TRUE(AddColumnsFromRecord(db(), UsersTable(), {"storage_plan", "created_at"}));
  ASSERT_TRUE(AddColumnsFromRecord(db(), UsersTable(), {"storage_plan", "created_at"}));
  auto rows = db().Query("SELECT storage_plan, created_at FROM users");
  ASSERT_TRUE(rows) << rows.error().message;
  EXPECT_EQ(rows->Text(0, "storage_plan"), "free");
  EXPECT_TRUE(rows->Time(0, "created_at").has_value());
  auto has = db().HasColumn("users", "storage_limit_bytes");
  ASSERT_TRUE(has);
  EXPECT_FALSE(*has);

  Status unknown = AddColumnsFromRecord(db(), UsersTable(), {"no_such_column"});
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message, "schema: users has no column no_such_column");
}

DR_INSTANTIATE_ENGINE_TESTS(BaseSchemaTest);

}  // namespace
}  // namespace dr::schema

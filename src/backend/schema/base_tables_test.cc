/*
 * Checks the base declarations on their own first, then runs them against real databases through a
 * fixture parameterised by engine. The database tests cover three starting points: no tables, a
 * users table made by hand with few columns, and older tables that already hold a row. The
 * hand-made tables are created with a plain CREATE TABLE, so those tests need a database in which
 * the tables do not exist yet. Syncs and column additions are repeated, because a second run must
 * succeed on what the first one left.
 */
#include "backend/schema/base_tables.h"

#include <gtest/gtest.h>

#include <set>

#include "backend/db/testing/engine_fixture.h"
#include "backend/schema/add_columns.h"
#include "backend/schema/mcp_oauth.h"

namespace dr::schema {
namespace {

TEST(BaseTablesTest, NamesAreUniqueAndEveryTableHasAKey) {
  std::set<std::string> names;
  for (const RecordTable* table : BaseTables()) {
    // insert() gives false in second when the name is already in the set, so a table listed twice
    // fails here.
    EXPECT_TRUE(names.insert(table->name).second) << table->name;
    EXPECT_FALSE(table->primary_key.empty()) << table->name;
    // Each part of a key must also be a declared column, composite keys included.
    for (const auto& key : table->primary_key) EXPECT_NE(FindColumn(*table, key), nullptr);
  }
  // Dropped or converted away by migrations: never part of the current shape.
  EXPECT_EQ(FindColumn(UniversesTable(), "is_public"), nullptr);
  EXPECT_EQ(FindColumn(SocialAccountsTable(), "scopes")->type.type, Type::kJson);
}

class BaseSchemaTest : public db::testing::EngineTest {};

TEST_P(BaseSchemaTest, SyncCreatesEveryTableAndASecondSyncChangesNothing) {
  ASSERT_TRUE(SyncAll(db(), BaseTables()));
  // This run meets the tables made by the one above and must still succeed; the loop then looks up
  // each declared column in the database.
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
  // The bounds are inclusive, so 100 was accepted above and 101 breaks the CHECK. focal_point_y is
  // left out of both inserts and stays null, which its own check permits.
  EXPECT_FALSE(
      db().Exec("INSERT INTO characters (id, user_id, focal_point_x) VALUES ('d', 'u', 101)"));
}

TEST_P(BaseSchemaTest, AddColumnsFromRecordAddsOnlyMissingNamedColumns) {
  ASSERT_TRUE(db().Exec("CREATE TABLE users (id TEXT PRIMARY KEY)"));
  // A row must exist before the columns are added, so that the test can see what the addition does
  // to old data: the row should read the plan's default and a creation time.
  ASSERT_TRUE(db().Exec("INSERT INTO users (id) VALUES ('u1')"));
  ASSERT_TRUE(AddColumnsFromRecord(db(), UsersTable(), {"storage_plan", "created_at"}));
  ASSERT_TRUE(AddColumnsFromRecord(db(), UsersTable(), {"storage_plan", "created_at"}));
  auto rows = db().Query("SELECT storage_plan, created_at FROM users");
  ASSERT_TRUE(rows) << rows.error().message;
  EXPECT_EQ(rows->Text(0, "storage_plan"), "free");
  EXPECT_TRUE(rows->Time(0, "created_at").has_value());
  auto has = db().HasColumn("users", "storage_limit_bytes");
  ASSERT_TRUE(has);
  // This column was not named in the calls above, so it must still be absent.
  EXPECT_FALSE(*has);

  Status unknown = AddColumnsFromRecord(db(), UsersTable(), {"no_such_column"});
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message, "schema: users has no column no_such_column");
}

// Tables made by an older release lack columns whose default is the current time; the sync
// adds them (SQLite cannot add that default) and stamps the rows already there.
TEST_P(BaseSchemaTest, SyncAddsCurrentTimeColumnsToLegacyTablesAndStampsTheirRows) {
  struct Case {
    const RecordTable* table;
    const char* legacy;  // the table as an older release made it
    const char* row;
  };
  const Case cases[] = {
      {&UsersTable(), "CREATE TABLE users (id TEXT PRIMARY KEY, email TEXT NOT NULL DEFAULT '')",
       "INSERT INTO users (id, email) VALUES ('u1', 'a@example.com')"},
      {&OauthClientsTable(), "CREATE TABLE oauth_clients (id TEXT PRIMARY KEY, name TEXT NOT NULL)",
       "INSERT INTO oauth_clients (id, name) VALUES ('c1', 'tool')"},
      {&OauthConnectionsTable(),
       "CREATE TABLE oauth_connections (id TEXT PRIMARY KEY, user_id TEXT NOT NULL, "
       "client_id TEXT NOT NULL, status TEXT NOT NULL DEFAULT 'active')",
       "INSERT INTO oauth_connections (id, user_id, client_id) VALUES ('k1', 'u1', 'c1')"},
  };
  for (const Case& c : cases) {
    const std::string& name = c.table->name;
    ASSERT_TRUE(db().Exec(c.legacy)) << name;
    ASSERT_TRUE(db().Exec(c.row)) << name;
    // Run 0 adds the missing columns; run 1 finds them present and must succeed as well.
    for (int run = 0; run < 2; ++run) {
      Status synced = Sync(db(), *c.table);
      ASSERT_TRUE(synced) << name << " run " << run << ": " << synced.error().message;
    }
    for (const auto& column : c.table->columns) {
      EXPECT_TRUE(*db().HasColumn(name, column.name)) << name << "." << column.name;
    }
    auto rows = db().Query("SELECT created_at, updated_at FROM " + name);
    ASSERT_TRUE(rows) << rows.error().message;
    // This stops the test unless the one legacy row survived, since the checks below read row 0.
    ASSERT_EQ(rows->size(), 1u) << name;
    EXPECT_TRUE(rows->Time(0, "created_at").has_value()) << name;
    EXPECT_TRUE(rows->Time(0, "updated_at").has_value()) << name;
  }
  // The base schema as a whole over the legacy users table.
  ASSERT_TRUE(SyncAll(db(), BaseTables()));
}

// GoogleTest runs TEST_P bodies only for a suite that has been instantiated.
DR_INSTANTIATE_ENGINE_TESTS(BaseSchemaTest);

}  // namespace
}  // namespace dr::schema

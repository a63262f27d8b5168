/*
 * Runs table synchronisation against real engines through the shared fixture. Each test starts
 * from the same small declaration, syncs it and then looks at the outcome with plain SQL: defaults
 * on old rows, the unique index's condition, and a refused name.
 */
#include "backend/db/schema.h"

#include <gtest/gtest.h>

#include "backend/db/testing/engine_fixture.h"

namespace dr::db {
namespace {

class SchemaTest : public testing::EngineTest {
 protected:
  TableDef storyboards() const {
    return TableDef{
        .name = "storyboards",
        .columns = {{"id", "TEXT", "NOT NULL"},
                    {"scene_id", "TEXT", ""},
                    {"status", "TEXT", "NOT NULL DEFAULT 'draft'"}},
        .primary_key = {"id"},
        .indexes = {IndexDef{.name = "idx_storyboards_scene",
                             .columns = {"scene_id"},
                             .unique = true,
                             .where = "status <> 'deleted'"}},
    };
  }
};

// The row goes in before the table grows, so it shows that an added column's default reaches
// existing rows.
TEST_P(SchemaTest, CreatesThenAddsOnlyWhatIsMissing) {
  ASSERT_TRUE(SyncTable(db(), storyboards()));
  ASSERT_TRUE(db().Exec("INSERT INTO storyboards (id, scene_id) VALUES ('a', 's')"));
  TableDef grown = storyboards();
  grown.columns.push_back({"cutover_state", "TEXT", "NOT NULL DEFAULT 'shadow'"});
  // The second run finds the column present and must skip it, as adding it again would be an
  // error.
  for (int run = 0; run < 2; ++run) {
    Status st = SyncTable(db(), grown);
    ASSERT_TRUE(st) << "run " << run << ": " << st.error().message;
  }
  auto rows = db().Query("SELECT status, cutover_state FROM storyboards");
  ASSERT_TRUE(rows) << rows.error().message;
  EXPECT_EQ(*rows->Get(0, "status"), ColumnValue(std::string("draft")));
  EXPECT_EQ(*rows->Get(0, "cutover_state"), ColumnValue(std::string("shadow")));
}

TEST_P(SchemaTest, IndexesAreCreatedWithTheirCondition) {
  ASSERT_TRUE(SyncTable(db(), storyboards()));
  ASSERT_TRUE(db().Exec("INSERT INTO storyboards (id, scene_id) VALUES ('a', 's')"));
  auto twice = db().Exec("INSERT INTO storyboards (id, scene_id) VALUES ('b', 's')");
  ASSERT_FALSE(twice);
  EXPECT_TRUE(Is(twice.error(), kUniqueViolation)) << twice.error().message;
  // Shares scene 's' with row 'a', yet is accepted: a deleted row falls outside the index's
  // condition.
  EXPECT_TRUE(db().Exec("INSERT INTO storyboards (id, scene_id, status) VALUES ('c', 's', 'deleted')"));
}

TEST_P(SchemaTest, RefusesNamesThatAreNotIdentifiers) {
  TableDef bad = storyboards();
  // The quote would end the identifier early if the name were pasted in unchecked.
  bad.columns.push_back({"x\"; DROP TABLE storyboards; --", "TEXT", ""});
  Status st = SyncTable(db(), bad);
  ASSERT_FALSE(st);
  // rfind() from position 0 matches only at the start, so this tests the prefix.
  EXPECT_EQ(st.error().message.rfind("sync storyboards: ", 0), 0u) << st.error().message;
  auto exists = db().HasTable("storyboards");
  ASSERT_TRUE(exists);
  // The bad name stops the statement while it is being built, so not even the valid columns were
  // created.
  EXPECT_FALSE(*exists);
}

DR_INSTANTIATE_ENGINE_TESTS(SchemaTest);

}  // namespace
}  // namespace dr::db

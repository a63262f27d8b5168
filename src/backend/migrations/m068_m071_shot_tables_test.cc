/*
 * Runs the migrations 068 to 071 on each engine the suite is instantiated for and checks the
 * schema and the row rules they leave behind. The tests first bring the database to a known point
 * through the registry helpers, then compare text dumps of the schema, read back column names, or
 * insert rows and see which ones the database refuses. Most of them start from applyAll; the
 * idempotence test walks the ids itself because it needs the schema between the steps. Rows go in
 * parents first, from users down to shots, because of the foreign keys.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "backend/db/testing/engine_fixture.h"
#include "backend/migrations/testing/apply.h"
#include "backend/migrations/testing/schema_dump.h"
#include "backend/schema/shots.h"

namespace dr::migrations {
namespace {

// The order is the order of application, and positions count: applyAll stops the registry just
// before entry 0, and the cutover test takes entry 3 to be 071. Each text must equal the id its
// migration returns.
constexpr std::string_view kShotTableMigrations[] = {
    "068_add_direct_shot_foundation", "069_add_shot_migration_audit",
    "070_add_shot_approved_take_constraints", "071_add_cutover_state_and_generation_preferences"};

// The lines that only one of two dumps has, marked - and +; empty when they are equal.
std::string lineDiff(const std::string& want, const std::string& got) {
  // The lines go into a set, so the comparison ignores their order and repeats: "a\nb" and
  // "b\na\na" give no difference.
  const auto split = [](const std::string& text) {
    std::set<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
      const std::size_t end = text.find('\n', start);
      // On a last line without a newline, end is npos and the count is huge; substr cuts it at the
      // end of the text, so the line is taken whole.
      lines.insert(text.substr(start, end - start));
      // npos + 1 wraps round to 0, so without this break the loop would start again from the first
      // line and never end.
      if (end == std::string::npos) break;
      start = end + 1;
    }
    return lines;
  };
  const std::set<std::string> a = split(want), b = split(got);
  std::string out;
  // For want "a\nb" and got "b\nc" the two loops give "- a" and then "+ c".
  for (const std::string& line : a) {
    if (!b.contains(line)) out += "- " + line + "\n";
  }
  for (const std::string& line : b) {
    if (!a.contains(line)) out += "+ " + line + "\n";
  }
  return out;
}

class ShotTablesTest : public db::testing::EngineTest {
 protected:
  // A failed dump marks the test as failed and yields an empty text, so the caller goes on with a
  // value it can compare.
  std::string schemaDump() {
    auto dump = testing::DumpSchema(db());
    EXPECT_TRUE(dump) << (dump ? "" : dump.error().message);
    return dump.value_or("");
  }

  // Returns void because ASSERT_ macros need that. A failed ASSERT leaves just this helper: the
  // test counts as failed, but its body carries on after the call.
  void applyAll() {
    ASSERT_TRUE(testing::ApplyRegistryBefore(db(), kShotTableMigrations[0]));
    for (std::string_view id : kShotTableMigrations) {
      auto st = testing::ApplyMigration(db(), id);
      ASSERT_TRUE(st) << id << ": " << st.error().message;
    }
  }

  std::vector<std::string> columnsOf(const std::string& table) {
    auto rows = db().IsSqlite()
                    ? db().Query("SELECT name FROM pragma_table_info(?) ORDER BY cid", {table})
                    : db().Query("SELECT column_name AS name FROM information_schema.columns "
                                 "WHERE table_schema = current_schema() AND table_name = ? "
                                 "ORDER BY ordinal_position",
                                 {table});
    EXPECT_TRUE(rows) << (rows ? "" : rows.error().message);
    std::vector<std::string> names;
    // The EXPECT above does not stop the function, so the loop tests rows again before it reads
    // from a failed query.
    for (std::size_t r = 0; rows && r < rows->size(); ++r) {
      names.push_back(rows->Text(r, "name").value_or(""));
    }
    return names;
  }
};

// Each migration, applied on top of everything registered before it: a second run changes
// nothing, and a rollback brings back the schema it started from, every time.
TEST_P(ShotTablesTest, IdempotentAndUndone) {
  for (std::string_view id : kShotTableMigrations) {
    SCOPED_TRACE(std::string(id));
    ASSERT_TRUE(testing::ApplyRegistryBefore(db(), id));
    const std::string before = schemaDump();
    ASSERT_TRUE(testing::ApplyMigration(db(), id));
    const std::string once = schemaDump();
    ASSERT_TRUE(testing::ApplyMigration(db(), id));
    EXPECT_EQ(lineDiff(once, schemaDump()), "");
    auto undone = testing::RollbackMigration(db(), id);
    ASSERT_TRUE(undone) << undone.error().message;
    EXPECT_EQ(lineDiff(before, schemaDump()), "");
    // A second round after the rollback: an apply that works just once, or a rollback that leaves
    // something in its way, shows up here.
    ASSERT_TRUE(testing::ApplyMigration(db(), id));
    ASSERT_TRUE(testing::RollbackMigration(db(), id));
    EXPECT_EQ(lineDiff(before, schemaDump()), "");
    ASSERT_TRUE(testing::ApplyMigration(db(), id));  // the next one builds on it
  }
}

// Both engines end with the record declarations' columns, in their order.
TEST_P(ShotTablesTest, TablesHaveTheDeclaredColumns) {
  applyAll();
  // StoryboardsTable is the full declaration, cutover_state included, so 071 must have run.
  // PostgreSQL puts an added column last, so the declaration has to list cutover_state after the
  // columns of 068.
  for (const schema::RecordTable* table :
       {&schema::DirectingIntentsTable(), &schema::StoryboardsTable(), &schema::ShotsTable(),
        &schema::StoryboardShotsTable(), &schema::ShotMediaTable(),
        &schema::ShotEntityReferencesTable(), &schema::ShotPerformanceIntentsTable(),
        &schema::ShotMigrationAuditsTable(), &schema::ShotGenerationPreferencesTable()}) {
    std::vector<std::string> declared;
    for (const schema::Column& c : table->columns) declared.push_back(c.name);
    EXPECT_EQ(columnsOf(table->name), declared) << table->name;
  }
}

// 071 adds the cutover state to a storyboards table that predates it; existing rows read
// "shadow" and the state admits only its two words.
TEST_P(ShotTablesTest, CutoverStateOnALegacyStoryboardsTable) {
  applyAll();
  // Undoing 071 alone gives the storyboards table as 070 left it, so the row below is written
  // before the column exists.
  ASSERT_TRUE(testing::RollbackMigration(db(), kShotTableMigrations[3]));
  ASSERT_TRUE(db().Exec("INSERT INTO users (id) VALUES ('u1')"));
  ASSERT_TRUE(db().Exec("INSERT INTO projects (id, user_id) VALUES ('p1', 'u1')"));
  ASSERT_TRUE(db().Exec("INSERT INTO scenes (id, project_id, user_id) VALUES ('s1', 'p1', 'u1')"));
  ASSERT_TRUE(db().Exec(
      "INSERT INTO storyboards (id, scene_id, project_id, user_id) VALUES ('b1', 's1', 'p1', 'u1')"));
  ASSERT_TRUE(testing::ApplyMigration(db(), kShotTableMigrations[3]));
  auto rows = db().Query("SELECT cutover_state FROM storyboards WHERE id = 'b1'");
  ASSERT_TRUE(rows);
  EXPECT_EQ(rows->Text(0, "cutover_state"), "shadow");
  // The row b1 matters here: an UPDATE that matches no row would succeed with any word, and the
  // refusal below would not show.
  EXPECT_TRUE(db().Exec("UPDATE storyboards SET cutover_state = 'canonical'"));
  EXPECT_FALSE(db().Exec("UPDATE storyboards SET cutover_state = 'live'"));
}

// 070: one approved take per shot and role, one performance intent per shot and entity and
// one without an entity per shot.
TEST_P(ShotTablesTest, ApprovedTakeAndPerformanceUniqueness) {
  applyAll();
  for (const char* sql :
       {"INSERT INTO users (id) VALUES ('u1')",
        "INSERT INTO projects (id, user_id) VALUES ('p1', 'u1')",
        "INSERT INTO scenes (id, project_id, user_id) VALUES ('s1', 'p1', 'u1')",
        "INSERT INTO directing_intents (id, scene_id, project_id, user_id) "
        "VALUES ('d1', 's1', 'p1', 'u1')",
        "INSERT INTO shots (id, scene_id, project_id, user_id, directing_intent_id) "
        "VALUES ('t1', 's1', 'p1', 'u1', 'd1')"}) {
    ASSERT_TRUE(db().Exec(sql)) << sql;
  }
  // Tells whether the database took the row. The shot and the asset are the same on each call, so
  // the outcome depends on the id, role and status.
  const auto media = [this](const char* id, const char* role, const char* status) {
    return db()
        .Exec("INSERT INTO shot_media (id, shot_id, media_asset_id, role, status) "
              "VALUES (?, 't1', 'm', ?, ?)",
              {std::string(id), std::string(role), std::string(status)})
        .has_value();
  };
  // Row a takes the approved place for t1 and end_frame. Row b has the same role but is a
  // candidate, outside the partial index, and c has another role. Row d is a second approved
  // end_frame and is refused.
  EXPECT_TRUE(media("a", "end_frame", "approved"));
  EXPECT_TRUE(media("b", "end_frame", "candidate"));
  EXPECT_TRUE(media("c", "start_frame", "approved"));
  EXPECT_FALSE(media("d", "end_frame", "approved"));
  // This one fails on the status check and not on the index, which looks at approved rows alone.
  EXPECT_FALSE(media("e", "end_frame", "rejected_typo"));
  const auto intent = [this](const char* id, const ColumnValue& entity) {
    return db()
        .Exec("INSERT INTO shot_performance_intents (id, shot_id, entity_id) VALUES (?, 't1', ?)",
              {std::string(id), entity})
        .has_value();
  };
  // p1 fills the one place without an entity and p2 collides with it. p3 and p4 name different
  // entities, so both fit, and p5 repeats the pair t1 and c1.
  EXPECT_TRUE(intent("p1", ColumnNull{}));
  EXPECT_FALSE(intent("p2", ColumnNull{}));
  EXPECT_TRUE(intent("p3", std::string("c1")));
  EXPECT_TRUE(intent("p4", std::string("c2")));
  EXPECT_FALSE(intent("p5", std::string("c1")));
}

// TEST_P bodies run only for a suite that is instantiated with parameters.
DR_INSTANTIATE_ENGINE_TESTS(ShotTablesTest);

}  // namespace
}  // namespace dr::migrations

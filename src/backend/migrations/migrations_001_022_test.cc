// The data steps and rules of migrations 001 to 022 on real rows, on both engines. Each case
// starts from the schema those migrations find (the base schema and every entry registered
// before them) and, where it needs the legacy shape, runs the migration's rollback first.
#include <gtest/gtest.h>

#include "backend/db/testing/engine_fixture.h"
#include "backend/migrations/catalog.h"
#include "backend/migrations/testing/apply.h"
#include "backend/migrations/testing/schema_dump.h"
#include "backend/schema/payment_events.h"
#include "backend/schema/social_shares.h"
#include "backend/schema/workflows.h"

namespace dr::migrations {
namespace {

using testing::ApplyMigration;
using testing::RollbackMigration;

// Puts the database into the state that 001 finds. Because 001 to 022 are registered last, that
// state already includes the entries of 023 to 114. The helpers are void functions with fatal
// assertions: a failure ends the helper and marks the test failed, but the test body itself goes
// on with its next line.
class Migrations001To022Test : public db::testing::EngineTest {
 protected:
  // The base SetUp may skip the test, for instance when an engine is not configured. A skip only
  // returns from the function that raised it, so this override has to check for it before it
  // touches the database.
  void SetUp() override {
    EngineTest::SetUp();
    if (IsSkipped()) return;
    Status st = testing::ApplyRegistryBefore(db(), "001_add_focal_point_to_characters");
    ASSERT_TRUE(st) << st.error().message;
  }
  void exec(const std::string& sql, const db::Args& args = {}) {
    auto done = db().Exec(sql, args);
    ASSERT_TRUE(done) << sql << ": " << done.error().message;
  }
  void apply(std::string_view id) {
    Status st = ApplyMigration(db(), id);
    ASSERT_TRUE(st) << id << ": " << st.error().message;
  }
  void rollBack(std::string_view id) {
    Status st = RollbackMigration(db(), id);
    ASSERT_TRUE(st) << id << " rollback: " << st.error().message;
  }
  std::string text(const std::string& sql, const db::Args& args = {}) {
    auto rows = db().Query(sql, args);
    EXPECT_TRUE(rows) << sql << ": " << (rows ? "" : rows.error().message);
    if (!rows || rows->empty()) return "<none>";
    return rows->Text(0, rows->columns[0]).value_or("<null>");
  }
  // Joins both coordinates into one string such as "10,50" or "null,null", so that one comparison
  // checks the pair. The table name is concatenated because a placeholder can stand only for a
  // value, as it does for the id.
  std::string focalPoint(std::string_view table, std::string_view id) {
    auto rows = db().Query(
        "SELECT focal_point_x, focal_point_y FROM " + std::string(table) + " WHERE id = ?",
        {std::string(id)});
    EXPECT_TRUE(rows) << (rows ? "" : rows.error().message);
    if (!rows || rows->empty()) return "<none>";
    // The cast to int drops the fraction, so a stored 50.0 reads as "50" on both engines.
    auto coordinate = [&](std::string_view column) {
      auto value = rows->Number(0, column);
      return value ? std::to_string(static_cast<int>(*value)) : std::string("null");
    };
    return coordinate("focal_point_x") + "," + coordinate("focal_point_y");
  }
};

// Five rows per table cover the combinations the data step has to tell apart: both coordinates
// missing, one missing, both set, deleted, and already at the centre.
TEST_P(Migrations001To022Test, DefaultFocalPointsFillLiveRowsAndTheRollbackClearsTheCentre) {
  for (std::string_view table :
       {"characters", "universes", "items", "places", "projects", "users"}) {
    SCOPED_TRACE(table);
    const std::string t(table);
    // A row of users is itself the owner and gets no user_id; the other five tables get one. Both
    // strings carry their leading comma so that they can be empty.
    const std::string owner = t == "users" ? "" : ", user_id";
    const std::string owner_value = t == "users" ? "" : ", 'u1'";
    // x and y are pasted in as SQL text, which lets a caller pass NULL as well as a number.
    auto insert = [&](const std::string& id, const std::string& x, const std::string& y,
                      bool deleted) {
      exec("INSERT INTO " + t + " (id" + owner + ", focal_point_x, focal_point_y, deleted_at) " +
           "VALUES ('" + id + "'" + owner_value + ", " + x + ", " + y + ", " +
           (deleted ? "CURRENT_TIMESTAMP" : "NULL") + ")");
    };
    insert("missing", "NULL", "NULL", false);
    insert("half", "10", "NULL", false);
    insert("set", "20", "30", false);
    insert("deleted", "NULL", "NULL", true);
    insert("centre", "50", "50", false);

    apply("008_set_default_focal_points");
    EXPECT_EQ(focalPoint(t, "missing"), "50,50");
    // The coordinates are filled separately: x keeps its 10 and only the missing y becomes 50.
    EXPECT_EQ(focalPoint(t, "half"), "10,50");
    EXPECT_EQ(focalPoint(t, "set"), "20,30");
    // A row with deleted_at set is passed over, so its coordinates stay NULL.
    EXPECT_EQ(focalPoint(t, "deleted"), "null,null");

    rollBack("008_set_default_focal_points");
    EXPECT_EQ(focalPoint(t, "missing"), "null,null");
    // The rollback knows a default only by its value, the pair 50,50. A centre that was stored
    // before the migration is therefore cleared together with the filled ones.
    EXPECT_EQ(focalPoint(t, "centre"), "null,null");
    // The 50 that the migration put into y stays, because the pair 10,50 is not the centre.
    EXPECT_EQ(focalPoint(t, "half"), "10,50");
    EXPECT_EQ(focalPoint(t, "set"), "20,30");
  }
}

TEST_P(Migrations001To022Test, FocalPointColumnsAddedToALegacyTableAreRangeChecked) {
  // The schema already holds the columns at this point, so the migrations would find nothing to
  // add. Rolling them back first gives the legacy tables on which the range checks have to be
  // created.
  rollBack("001_add_focal_point_to_characters");
  rollBack("007_add_focal_point_to_all_entities");
  rollBack("012_add_scene_focal_point");
  // Falling back to true makes a failed catalogue query fail the assertion too, instead of passing
  // for a missing column.
  ASSERT_FALSE(db().HasColumn("characters", "focal_point_x").value_or(true));
  apply("001_add_focal_point_to_characters");
  apply("007_add_focal_point_to_all_entities");
  apply("012_add_scene_focal_point");
  struct Case {
    std::string table;
    std::string columns;
    std::string values;
  };
  // One table of migration 001, two of 007 and one of 012, each with the columns an insert has to
  // name besides the focal point.
  const Case cases[] = {
      {"characters", "id, user_id", "'c', 'u'"},
      {"users", "id", "'u'"},
      {"projects", "id, user_id", "'p', 'u'"},
      {"scenes", "id, project_id, user_id", "'s', 'p', 'u'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.table);
    const std::string prefix =
        "INSERT INTO " + c.table + " (" + c.columns + ", focal_point_x, focal_point_y) VALUES (";
    EXPECT_FALSE(db().Exec(prefix + c.values + ", 101, 50)")) << "x above 100";
    EXPECT_FALSE(db().Exec(prefix + c.values + ", 50, -1)")) << "y below 0";
    // Both ends of the range are valid: 0 and 100 are accepted where -1 and 101 were not. The id
    // can be the same in the three inserts because the first two left no row behind.
    EXPECT_TRUE(db().Exec(prefix + c.values + ", 0, 100)"));
  }
}

// Runs the same rows through 017 and 018, which differ only in their source and target columns.
// The source holds a PostgreSQL array literal and the target a JSON list of lists, one inner list
// per panel.
TEST_P(Migrations001To022Test, StoryboardCandidatesGetOneListPerPanelAndEmptyForAnEmptyUrl) {
  struct Column {
    std::string id;
    std::string source;
    std::string target;
  };
  const Column columns[] = {
      {"017_add_scene_storyboard_image_urls", "storyboard_urls", "storyboard_image_urls"},
      {"018_add_scene_storyboard_video_urls", "storyboard_videos", "storyboard_video_urls"},
  };
  for (const auto& c : columns) {
    SCOPED_TRACE(c.id);
    // The second pass uses the same scene ids, so the rows of the first have to go.
    exec("DELETE FROM scenes");
    // Takes the target column away, so that the following apply has to create and fill it.
    rollBack(c.id);
    auto scene = [&](const std::string& id, const std::string& urls) {
      exec("INSERT INTO scenes (id, project_id, user_id, " + c.source + ") VALUES (?, 'p', 'u', ?)",
           {id, urls});
    };
    // The middle element is an empty URL. Its panel must remain as an empty list, or the third URL
    // would move to the second panel.
    scene("three", R"({"a.png","","http://x/b c.png"})");
    scene("none", "{}");
    scene("quoted", R"({"say \"hi\"","back\\slash"})");
    // Elements without quotes are valid in an array literal, and an unquoted NULL is a null
    // element, not the text "NULL". It counts as a panel without candidates.
    scene("bare", "{a.png,NULL}");
    // SQLite keeps any text; PostgreSQL's text[] column holds no such value.
    if (db().IsSqlite()) scene("broken", "not a list");
    ::testing::internal::CaptureStderr();
    apply(c.id);
    const std::string log = ::testing::internal::GetCapturedStderr();
    const std::string select = "SELECT " + c.target + " FROM scenes WHERE id = ?";
    // The values are equal but their text is not: PostgreSQL prints jsonb with a space after each
    // comma, while the SQLite column holds the compact form.
    EXPECT_EQ(text(select, {std::string("three")}),
              db().IsSqlite() ? R"([["a.png"],[],["http://x/b c.png"]])"
                              : R"([["a.png"], [], ["http://x/b c.png"]])");
    EXPECT_EQ(text(select, {std::string("none")}), "[]");
    EXPECT_EQ(text(select, {std::string("quoted")}), db().IsSqlite()
                                                         ? R"([["say \"hi\""],["back\\slash"]])"
                                                         : R"([["say \"hi\""], ["back\\slash"]])");
    EXPECT_EQ(text(select, {std::string("bare")}),
              db().IsSqlite() ? R"([["a.png"],[]])" : R"([["a.png"], []])");
    if (db().IsSqlite()) {
      // An unreadable source does not stop the migration. The row gets an empty list, and stderr
      // names its table, column and id.
      EXPECT_EQ(text(select, {std::string("broken")}), "[]");
      EXPECT_TRUE(log.starts_with(c.id + ": skipped 1 unreadable row: scenes." + c.source +
                                  " row broken; first: "))
          << log;
    } else {
      EXPECT_EQ(log, "");
    }

    // Candidates chosen since are kept by a second run.
    exec("UPDATE scenes SET " + c.target + " = '[[\"chosen\"]]' WHERE id = 'three'");
    ::testing::internal::CaptureStderr();
    apply(c.id);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(text(select, {std::string("three")}), R"([["chosen"]])");
  }
}

// Follows one column from array to JSON list and back. The scope with a space and inner quotes
// shows that escaping survives both directions.
TEST_P(Migrations001To022Test, ScopesStillAnArrayBecomeAJsonList) {
  rollBack("002_convert_scopes_to_jsonb");
  // Row a is bound as an array literal with two elements; row b holds the empty array, which must
  // become an empty list and not NULL.
  exec(
      "INSERT INTO social_accounts (id, user_id, provider, provider_account_id, scopes) "
      "VALUES ('a', 'u', 'x', '1', ?), ('b', 'u', 'x', '2', '{}')",
      {std::string(R"({"read","write \"all\""})")});
  apply("002_convert_scopes_to_jsonb");
  const char* select = "SELECT scopes FROM social_accounts WHERE id = ?";
  EXPECT_EQ(text(select, {std::string("a")}),
            db().IsSqlite() ? R"(["read","write \"all\""])" : R"(["read", "write \"all\""])");
  EXPECT_EQ(text(select, {std::string("b")}), "[]");
  // A JSON column is left alone by a second run; new rows get the empty list.
  apply("002_convert_scopes_to_jsonb");
  exec(
      "INSERT INTO social_accounts (id, user_id, provider, provider_account_id) "
      "VALUES ('c', 'u', 'x', '3')");
  EXPECT_EQ(text(select, {std::string("c")}), "[]");

  rollBack("002_convert_scopes_to_jsonb");
  // PostgreSQL prints quotes only around elements that need them, so read stands bare while the
  // element with a space and quotes keeps its own. The SQLite rollback writes quotes around both.
  EXPECT_EQ(text(select, {std::string("a")}),
            db().IsSqlite() ? R"({"read","write \"all\""})" : R"({read,"write \"all\""})");

  if (db().IsSqlite()) {
    // A list that is no list of text cannot go back into an array literal: the rollback names it.
    apply("002_convert_scopes_to_jsonb");
    // Valid JSON, but its elements are numbers, which the SQLite rollback refuses to turn into
    // text.
    exec("UPDATE social_accounts SET scopes = '[1, 2]' WHERE id = 'c'");
    Status undone = RollbackMigration(db(), "002_convert_scopes_to_jsonb");
    ASSERT_FALSE(undone);
    EXPECT_TRUE(undone.error().message.starts_with("social_accounts.scopes row c: "))
        << undone.error().message;
  }
}

TEST_P(Migrations001To022Test, IsPublicGoesWithItsIndex) {
  rollBack("011_remove_universes_is_public");
  ASSERT_TRUE(IndexExists(db(), "idx_universes_is_public").value_or(false));
  // Names no is_public, so the row takes the column's default, which the next check reads.
  exec("INSERT INTO universes (id, user_id) VALUES ('w', 'u')");
  // The cast makes the value readable as text on both engines: SQLite stores a boolean as the
  // number 0, PostgreSQL prints false.
  EXPECT_EQ(text("SELECT CAST(is_public AS TEXT) FROM universes"), db().IsSqlite() ? "0" : "false");
  apply("011_remove_universes_is_public");
  EXPECT_FALSE(db().HasColumn("universes", "is_public").value_or(true));
  EXPECT_FALSE(IndexExists(db(), "idx_universes_is_public").value_or(true));
  // The row itself must outlive the removal of the column.
  EXPECT_EQ(text("SELECT id FROM universes"), "w");
}

TEST_P(Migrations001To022Test, CreditBalanceKeepsThreeDecimalsAndTheRollbackTwo) {
  if (db().IsSqlite()) GTEST_SKIP() << "SQLite keeps numbers by affinity, not by precision";
  // Reads the scale from the catalogue, so the declared type is checked as well as the rounding of
  // stored values.
  const char* scale =
      "SELECT CAST(numeric_scale AS TEXT) FROM information_schema.columns "
      "WHERE table_schema = current_schema() AND table_name = 'users' "
      "AND column_name = 'credit_balance'";
  exec("INSERT INTO users (id, credit_balance) VALUES ('u', 12.345)");
  rollBack("013_update_credit_balance_precision");
  EXPECT_EQ(text(scale), "2");
  // Going down to two decimals rounds the stored 12.345 to 12.35. The third digit is lost, and
  // applying the migration again does not bring it back.
  EXPECT_EQ(text("SELECT CAST(credit_balance AS TEXT) FROM users"), "12.35");
  apply("013_update_credit_balance_precision");
  EXPECT_EQ(text(scale), "3");
  // With a scale of two this would be stored as 0.13, so the exact value proves that the third
  // decimal is kept.
  exec("UPDATE users SET credit_balance = 0.125");
  EXPECT_EQ(text("SELECT CAST(credit_balance AS TEXT) FROM users"), "0.125");
}

TEST_P(Migrations001To022Test, StoragePlanOfExistingUsersIsFreeAndPaymentEventsAreUnique) {
  // The user must exist before the rollback and the new run, so that the plan and the limit reach
  // a row that had neither.
  exec("INSERT INTO users (id) VALUES ('old')");
  rollBack("014_add_storage_subscriptions");
  EXPECT_FALSE(db().HasTable("payment_events").value_or(true));
  apply("014_add_storage_subscriptions");
  EXPECT_EQ(text("SELECT storage_plan FROM users WHERE id = 'old'"), "free");
  // 52428800 is 50 * 1024 * 1024 bytes, that is 50 MiB.
  EXPECT_EQ(text("SELECT CAST(storage_limit_bytes AS TEXT) FROM users WHERE id = 'old'"),
            "52428800");
  exec("INSERT INTO payment_events (id, provider_event_id, type) VALUES ('1', 'evt', 'paid')");
  // The ids differ and only provider_event_id repeats, so the refusal comes from that column's
  // uniqueness and not from the primary key.
  EXPECT_FALSE(db().Exec(
      "INSERT INTO payment_events (id, provider_event_id, type) VALUES ('2', 'evt', 'paid')"))
      << "one row per provider event";
}

TEST_P(Migrations001To022Test, SocialSharesStampUpdatedAtOnUpdate) {
  apply("003_add_social_shares_table");
  // Stores the epoch as updated_at. The update below does not name the column, so a later time can
  // only come from the database itself.
  exec(
      "INSERT INTO social_shares (id, final_cut_id, user_id, platform, updated_at) "
      "VALUES ('s', 'f', 'u', 'youtube', ?)",
      {Timestamp{}});
  exec("UPDATE social_shares SET status = 'posted' WHERE id = 's'");
  auto rows = db().Query("SELECT updated_at FROM social_shares WHERE id = 's'");
  ASSERT_TRUE(rows) << rows.error().message;
  auto stamped = rows->Time(0, "updated_at");
  ASSERT_TRUE(stamped.has_value());
  EXPECT_GT(stamped->utc.time_since_epoch().count(), 0) << "updated_at was not stamped";
}

TEST_P(Migrations001To022Test, WorkflowTitleDefaultsToWorkflow) {
  apply("019_add_generation_workflows");
  exec(
      "INSERT INTO generation_workflows (id, user_id, entity_type, entity_id) "
      "VALUES ('w', 'u', 'character', 'c')");
  EXPECT_EQ(text("SELECT title FROM generation_workflows"), "Workflow");
}

// Compares schema dumps around an up and a down. The three migrations run on one database, so each
// has to clean up completely before the next one takes its own starting dump.
TEST_P(Migrations001To022Test, UpAndDownOfATableMigrationRestoresTheSchemaBeforeIt) {
  for (std::string_view id : {"003_add_social_shares_table", "019_add_generation_workflows",
                              "020_add_workflow_templates"}) {
    SCOPED_TRACE(id);
    auto before = testing::DumpSchema(db());
    ASSERT_TRUE(before);
    apply(id);
    rollBack(id);
    EXPECT_EQ(testing::DumpSchema(db()).value_or(""), *before);
  }
}

// The tables are described twice, in the migrations and in the record declarations. Syncing the
// declarations over the migrated tables must leave the dump unchanged; a column or index that only
// a declaration has would show up as a difference.
TEST_P(Migrations001To022Test, CreatedTablesMatchTheirRecordDeclarations) {
  for (std::string_view id : {"003_add_social_shares_table", "014_add_storage_subscriptions",
                              "019_add_generation_workflows", "020_add_workflow_templates"}) {
    apply(id);
  }
  auto created = testing::DumpSchema(db());
  ASSERT_TRUE(created);
  const schema::RecordTable* records[] = {
      &schema::SocialSharesTable(), &schema::PaymentEventsTable(),
      &schema::GenerationWorkflowsTable(), &schema::WorkflowTemplatesTable()};
  ASSERT_TRUE(schema::SyncAll(db(), records));
  EXPECT_EQ(testing::DumpSchema(db()).value_or(""), *created)
      << "syncing a declaration added what the migration did not create";
}

// Cases written with TEST_P run only once their suite is instantiated with parameters, here the
// engines.
DR_INSTANTIATE_ENGINE_TESTS(Migrations001To022Test);

}  // namespace
}  // namespace dr::migrations

// The defaults that 025, 033 and 035 give rows that predate their columns (the columns are
// rolled back first, as on an older database), and give again to a status left empty, while
// a status that was set stays.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backend/migrations/testing/base_schema_fixture.h"

namespace dr::migrations {
namespace {

// Checks, on each engine, which defaults a migration writes into rows that were there before its
// columns. A table of cases drives one test: it rolls a migration back, inserts bare rows, applies
// it and compares each listed column. It then applies the migration a second time over status
// values that were emptied or set by hand. A new migration with fills needs only a new case,
// provided its tables accept a row with just id and user_id.
struct Filled {
  const char* table;
  const char* column;
  const char* want;
  bool status;  // a text status: also refilled when empty, kept when set
};

// One migration, by its registry ID, with the columns to check after it; a case may span several
// tables, as 033 does with items and places.
struct Case {
  const char* migration;
  std::vector<Filled> filled;
};

const Case kCases[] = {
    {"025_add_character_params",
     {{"characters", "status", "active", true},
      {"characters", "canon_status", "canon", true},
      {"characters", "traits", "[]", false},
      {"characters", "visual_identity", "{}", false},
      {"characters", "ai_profile", "{}", false},
      {"characters", "relationships", "[]", false}}},
    {"033_add_item_place_params",
     {{"items", "status", "intact", true}, {"places", "status", "active", true}}},
    {"035_add_project_params", {{"projects", "status", "idea", true}}},
};

class DefaultFillsTest : public testing::BaseSchemaTest {
 protected:
  // Table and column names cannot be bound as parameters, so they are joined into the SQL from the
  // constants above. A null value comes back as the text "NULL", which keeps it apart from an
  // empty string in a failure message.
  std::string value(const Filled& f, const std::string& id) {
    auto rows = db().Query(std::string("SELECT ") + f.column + " AS v FROM " + f.table +
                               " WHERE id = ?",
                           {id});
    EXPECT_TRUE(rows) << rows.error().message;
    return rows ? rows->Text(0, "v").value_or("NULL") : "";
  }
  // A failed ASSERT_TRUE leaves only this helper; the test itself goes on, already marked as
  // failed.
  void set(const Filled& f, const std::string& id, const std::string& v) {
    ASSERT_TRUE(db().Exec(std::string("UPDATE ") + f.table + " SET " + f.column +
                              " = ? WHERE id = ?",
                          {v, id}));
  }
};

TEST_P(DefaultFillsTest, RowsGetTheDefaults) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.migration);
    ASSERT_TRUE(testing::ApplyRegistryBefore(db(), c.migration));
    // Removes the columns, so that the rows inserted next really predate them.
    ASSERT_TRUE(testing::RollbackMigration(db(), c.migration));
    for (const Filled& f : c.filled) {
      // A table is visited once per listed column: characters has six entries but gets one 'old'
      // row, because the later inserts hit the conflict and do nothing.
      ASSERT_TRUE(db().Exec(std::string("INSERT INTO ") + f.table +
                                " (id, user_id) VALUES ('old', 'u1') ON CONFLICT DO NOTHING"));
    }
    ASSERT_TRUE(testing::ApplyMigration(db(), c.migration));
    for (const Filled& f : c.filled) {
      EXPECT_EQ(value(f, "old"), f.want) << f.table << "." << f.column;
    }

    for (const Filled& f : c.filled) {
      if (!f.status) continue;
      // These rows are inserted with the columns present, then given their values explicitly, so a
      // column default cannot decide the outcome.
      ASSERT_TRUE(db().Exec(std::string("INSERT INTO ") + f.table +
                                " (id, user_id) VALUES ('empty', 'u1'), ('set', 'u1') "
                                "ON CONFLICT DO NOTHING"));
      set(f, "empty", "");
      set(f, "set", "custom");
    }
    // Runs with the columns already in place, so only the fills can change anything: '' becomes
    // the default again, for example 'intact' for items, while 'custom' must survive.
    ASSERT_TRUE(testing::ApplyMigration(db(), c.migration));
    for (const Filled& f : c.filled) {
      if (!f.status) continue;
      EXPECT_EQ(value(f, "empty"), f.want) << f.table << "." << f.column << " left empty";
      EXPECT_EQ(value(f, "set"), "custom") << f.table << "." << f.column << " set";
    }
  }
}

DR_INSTANTIATE_ENGINE_TESTS(DefaultFillsTest);

}  // namespace
}  // namespace dr::migrations

// 115 on both engines: a table from before it gains the attempt count, existing jobs read 0,
// and a second run changes nothing.
#include <gtest/gtest.h>

#include "backend/db/testing/engine_fixture.h"
#include "backend/migrations/catalog.h"
#include "backend/migrations/migration.h"
#include "backend/migrations/testing/schema_dump.h"
#include "backend/schema/base_tables.h"
#include "backend/schema/record_table.h"

namespace dr::migrations {
namespace {

// Rebuilds the older table shape by hand, runs the registered migration directly through its
// Migrate function, and then compares schema dumps around a second run.
class M115CutExportAttemptsTest : public db::testing::EngineTest {};

const Migration& m115() {
  for (const Migration& m : Registry()) {
    if (m.ID == "115_cut_export_attempts") return m;
  }
  ADD_FAILURE() << "115_cut_export_attempts is not registered";
  // ADD_FAILURE does not end the function, so a reference must still be returned; the static
  // object outlives the call.
  static const Migration kNone{};
  return kNone;
}

TEST_P(M115CutExportAttemptsTest, AddsTheCountOnceAndExistingJobsReadZero) {
  ASSERT_TRUE(schema::Sync(db(), schema::CutExportJobsTable()));
  // Sync builds the table from the current record, which already has the column, so it is dropped
  // to give the migration something to add.
  ASSERT_TRUE(db().Exec("ALTER TABLE cut_export_jobs DROP COLUMN attempts"));
  // Inserted before migrating, so the 0 read below comes from the added column and not from an
  // insert.
  ASSERT_TRUE(
      db().Exec("INSERT INTO cut_export_jobs (id, cut_id, user_id) VALUES ('j', 'c', 'u')"));

  ASSERT_TRUE(m115().Migrate(db()));
  EXPECT_TRUE(*ColumnExists(db(), "cut_export_jobs", "attempts"));
  auto rows = db().Query("SELECT attempts FROM cut_export_jobs WHERE id = 'j'");
  ASSERT_TRUE(rows) << rows.error().message;
  EXPECT_EQ(rows->Int(0, "attempts"), 0);

  const auto once = testing::DumpSchema(db());
  ASSERT_TRUE(once);
  ASSERT_TRUE(m115().Migrate(db()));
  EXPECT_EQ(*testing::DumpSchema(db()), *once);
}

DR_INSTANTIATE_ENGINE_TESTS(M115CutExportAttemptsTest);

}  // namespace
}  // namespace dr::migrations

// The tables that 063, 073, 074, 075 and 089 create on PostgreSQL through their own DDL have
// exactly the columns of their record-type declarations (names, types, nullability,
// defaults), which SQLite gets by syncing the declarations.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "backend/migrations/testing/apply.h"
#include "backend/migrations/testing/base_schema_fixture.h"
#include "backend/migrations/testing/postgres_columns.h"
#include "backend/schema/book_versions.h"
#include "backend/schema/generation_evidence.h"
#include "backend/schema/narrative_anchors.h"
#include "backend/schema/scene_scripts.h"

namespace dr::migrations::internal {
namespace {

// Columns that 091 and 092 add to the table 089 creates, and 077 to a generation evidence table.
const std::set<std::string> kAddedLater = {
    "book_versions.book_design", "book_versions.book_pages",
    "generation_constraint_deliveries.realization_mode",
    "generation_constraint_deliveries.resolution_route"};

// The filter key is built from `record`, not `table`, so one exclusion serves both sides of the
// comparison. For table "synced_book_versions" with record "book_versions", the column book_pages
// gives "book_versions.book_pages", which is in kAddedLater and is dropped.
std::set<std::string> columnLines(const db::Handle& db, const std::string& table,
                                  const std::string& record) {
  // A query error is recorded as a non-fatal failure, so the test fails even if both sides then
  // compare equal.
  return testing::PostgresColumnLines(
      db, table, [&](std::string_view name) { return kAddedLater.contains(record + "." + std::string(name)); },
      [](const Error& e) { ADD_FAILURE() << e.message; });
}

class ConversionRecordTablesTest : public testing::BaseSchemaTest {};

TEST_P(ConversionRecordTablesTest, PostgresDdlMatchesTheDeclarations) {
  if (!db().IsPostgres()) GTEST_SKIP() << "SQLite syncs the declarations themselves";
  // The migrations run in ascending order, as in the registry, and the first one that fails ends
  // the test before any table is compared.
  for (const char* id : {"063_scene_script_revisions", "073_add_scene_script_block_identity",
                         "074_add_narrative_anchors_and_shot_coverage",
                         "075_add_generation_evidence", "089_book_versions"}) {
    ASSERT_TRUE(testing::ApplyMigration(db(), id)) << id;
  }
  std::vector<const schema::RecordTable*> tables = {
      &schema::SceneScriptDraftsTable(),         &schema::SceneScriptRevisionsTable(),
      &schema::SceneScriptBlockIdentitiesTable(), &schema::SceneScriptRevisionBlocksTable(),
      &schema::NarrativeAnchorsTable(),           &schema::ShotCoveragesTable(),
      &schema::BookVersionsTable()};
  for (const schema::RecordTable* table : schema::GenerationEvidenceTables()) tables.push_back(table);
  for (const schema::RecordTable* table : tables) {
    // Work on a copy, since the declaration is reached through a shared const pointer and must
    // keep its name and indexes.
    schema::RecordTable synced = *table;
    synced.name = "synced_" + table->name;
    // PostgreSQL index names are unique within a schema, so the copy must not bring the original's
    // names along; only columns are compared.
    synced.indexes.clear();
    ASSERT_TRUE(schema::Sync(db(), synced)) << synced.name;
    // Both sides are read back from the same database, so types and defaults are compared in the
    // server's own spelling.
    EXPECT_EQ(columnLines(db(), table->name, table->name),
              columnLines(db(), synced.name, table->name))
        << table->name;
  }
}

DR_INSTANTIATE_ENGINE_TESTS(ConversionRecordTablesTest);

}  // namespace
}  // namespace dr::migrations::internal

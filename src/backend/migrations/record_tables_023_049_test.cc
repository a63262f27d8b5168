// The tables 023 to 044 create on PostgreSQL through their own DDL have exactly the columns of
// their record-type declarations (names, types, nullability, defaults), which SQLite gets by
// syncing the declarations.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "backend/migrations/internal/migrations_023_049.h"
#include "backend/migrations/testing/base_schema_fixture.h"
#include "backend/migrations/testing/postgres_columns.h"
#include "backend/schema/chapters.h"
#include "backend/schema/collections.h"
#include "backend/schema/feedback_tickets.h"
#include "backend/schema/mcp_oauth.h"
#include "backend/schema/media_ai_labels.h"
#include "backend/schema/media_assets.h"
#include "backend/schema/media_export_jobs.h"
#include "backend/schema/media_tags.h"

namespace dr::migrations::internal {
namespace {

// Columns a later migration adds to a table of this group.
const std::set<std::string> kAddedLater = {
    "chapters.panel_images", "studio_operations.production_run_id",
    "studio_operations.production_task_id", "studio_operations.agent_role"};

// The columns of `table` as "name type [not null] default" lines, without those that a later
// migration adds to `record`.
std::set<std::string> columnLines(const db::Handle& db, const std::string& table,
                                  const std::string& record) {
  return testing::PostgresColumnLines(
      db, table,
      [&](std::string_view name) { return kAddedLater.contains(record + "." + std::string(name)); },
      [](const Error& e) { ADD_FAILURE() << e.message; });
}

class RecordTablesTest : public testing::BaseSchemaTest {};

TEST_P(RecordTablesTest, PostgresDdlMatchesTheDeclarations) {
  if (!db().IsPostgres()) GTEST_SKIP() << "SQLite syncs the declarations themselves";
  for (const Migration& m : {CreateMediaAssets(), CreateMediaTags(), CreateCollections(),
                             CreateMediaAiLabels(), CreateChapters(), CreateFeedbackTickets(),
                             CreateMediaExportJobs(), McpOauth()}) {
    ASSERT_TRUE(m.Migrate(db())) << m.ID;
  }
  const schema::RecordTable* tables[] = {
      &schema::MediaAssetsTable(),        &schema::MediaVariantIndexTable(),
      &schema::MediaAssetEntityLinksTable(), &schema::MediaAssetTagsTable(),
      &schema::UniverseTagsTable(),       &schema::CollectionsTable(),
      &schema::CollectionMembershipsTable(), &schema::MediaAssetAiLabelsTable(),
      &schema::ChaptersTable(),           &schema::FeedbackTicketsTable(),
      &schema::MediaExportJobsTable(),    &schema::OauthClientsTable(),
      &schema::OauthConnectionsTable(),   &schema::OauthRefreshTokensTable(),
      &schema::OauthAccessJtisTable(),    &schema::GenerationQuotesTable(),
      &schema::StudioOperationsTable(),   &schema::ApiAccessLogsTable()};
  for (const schema::RecordTable* table : tables) {
    schema::RecordTable synced = *table;
    synced.name = "synced_" + table->name;
    synced.indexes.clear();
    ASSERT_TRUE(schema::Sync(db(), synced)) << synced.name;
    EXPECT_EQ(columnLines(db(), table->name, table->name),
              columnLines(db(), synced.name, table->name))
        << table->name;
  }
}

DR_INSTANTIATE_ENGINE_TESTS(RecordTablesTest);

}  // namespace
}  // namespace dr::migrations::internal

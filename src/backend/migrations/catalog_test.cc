#include "backend/migrations/catalog.h"

#include <gtest/gtest.h>

#include <set>

#include <boost/uuid/uuid_io.hpp>

#include "backend/db/testing/engine_fixture.h"
#include "backend/migrations/migration.h"
#include "backend/migrations/testing/schema_dump.h"

namespace dr::migrations {
namespace {

class CatalogTest : public db::testing::EngineTest {};

TEST_P(CatalogTest, ProbesSeeWhatExists) {
  ASSERT_TRUE(TableExists(db(), "things"));
  EXPECT_FALSE(*TableExists(db(), "things"));
  ASSERT_TRUE(ExecAll(db(), {"CREATE TABLE IF NOT EXISTS things (id TEXT PRIMARY KEY, n INTEGER)",
                             "CREATE INDEX IF NOT EXISTS idx_things_n ON things (n)"}));
  EXPECT_TRUE(*TableExists(db(), "things"));
  EXPECT_TRUE(*ColumnExists(db(), "things", "n"));
  EXPECT_FALSE(*ColumnExists(db(), "things", "m"));
  EXPECT_TRUE(*IndexExists(db(), "idx_things_n"));
  EXPECT_FALSE(*IndexExists(db(), "idx_things_m"));

  ASSERT_TRUE(AddColumnIfMissing(db(), "things", "m", "TEXT"));
  ASSERT_TRUE(AddColumnIfMissing(db(), "things", "m", "TEXT"));
  EXPECT_TRUE(*ColumnExists(db(), "things", "m"));

  ASSERT_TRUE(AddConstraintIfMissing(db(), "things", "things_n_check", "CHECK (n >= 0)"));
  ASSERT_TRUE(AddConstraintIfMissing(db(), "things", "things_n_check", "CHECK (n >= 0)"));
  EXPECT_EQ(*ConstraintExists(db(), "things", "things_n_check"), db().IsPostgres());
}

TEST_P(CatalogTest, ExecAllStopsAtTheFirstError) {
  auto st = ExecAll(db(), {"CREATE TABLE a (id TEXT)", "CREATE TABLE a (id TEXT)",
                           "CREATE TABLE b (id TEXT)"});
  ASSERT_FALSE(st);
  EXPECT_NE(st.error().message.find("a"), std::string::npos);
  EXPECT_FALSE(*TableExists(db(), "b"));
}

TEST_P(CatalogTest, SchemaDumpSeesAnAddedIndex) {
  ASSERT_TRUE(ExecAll(db(), {"CREATE TABLE t (id TEXT PRIMARY KEY, n INTEGER NOT NULL DEFAULT 0)"}));
  auto before = testing::DumpSchema(db());
  ASSERT_TRUE(before) << before.error().message;
  ASSERT_TRUE(ExecAll(db(), {"CREATE INDEX idx_t_n ON t (n)"}));
  auto after = testing::DumpSchema(db());
  ASSERT_TRUE(after);
  EXPECT_NE(*before, *after);
  ASSERT_TRUE(ExecAll(db(), {"DROP INDEX idx_t_n"}));
  EXPECT_EQ(*testing::DumpSchema(db()), *before);
}

DR_INSTANTIATE_ENGINE_TESTS(CatalogTest);

TEST(RegistryTest, OrderHoldsEveryIdOnce) {
  auto order = RegistrationOrder();
  ASSERT_EQ(order.size(), 113u);
  EXPECT_EQ(order.front(), "023_create_media_assets");
  EXPECT_EQ(order.back(), "022_add_scene_stage_data");
  std::set<std::string_view> seen(order.begin(), order.end());
  EXPECT_EQ(seen.size(), order.size());
}

TEST(RegistryTest, BodiesFollowRegistrationOrder) {
  auto order = RegistrationOrder();
  std::size_t next = 0;
  for (const Migration& m : Registry()) {
    while (next < order.size() && order[next] != m.ID) ++next;
    ASSERT_LT(next, order.size()) << m.ID << " is out of order or not registered";
    EXPECT_TRUE(m.Migrate) << m.ID;
    ++next;
  }
}

TEST(RegistryTest, NamespacesParse) {
  EXPECT_EQ(boost::uuids::to_string(LegacySceneBlockNamespace()),
            "5fc88611-5bb7-4ac9-a49a-849df7d7af73");
  EXPECT_EQ(boost::uuids::to_string(BoundaryAnchorNamespace()),
            "471a6187-0f48-4c33-9854-28a7ee41891a");
}

}  // namespace
}  // namespace dr::migrations
